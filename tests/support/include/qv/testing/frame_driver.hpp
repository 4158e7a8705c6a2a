// Drives a window's panels headless as a person would: by the labels they read.
//
// A FrameDriver draws frames of the main window's size (1040 x 640) with the
// suite's real fonts and the widget probe on, so a test can click a button or
// type into a field by its label and read any labelled widget's text, colour,
// rectangle and enabled state. Message boxes and Yes/No questions raised
// during a frame are answered from a script instead of a person, and
// recorded. Header-only; the test links the toolkit and qv-ui. One driver
// at a time (the probe and the box backend are process-wide).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/testing/box_recorder.hpp"
#include "qv/testing/headless_frames.hpp"
#include "qv/ui/widget_probe.hpp"

namespace qv::testing {

using ShownBox = RecordedBox;

class FrameDriver {
 public:
  using Body = HeadlessFrames::Body;

  // `body` draws the panels (it opens its own windows), once per frame.
  explicit FrameDriver(Body body, ImVec2 display = ImVec2(1040, 640))
      : frames_(display, HeadlessFrames::Fonts::System), body_(std::move(body)) {
    frames_.set_bare(true);
    qv::ui::set_widget_probe(true);
    frame();
  }
  ~FrameDriver() { qv::ui::set_widget_probe(false); }
  FrameDriver(const FrameDriver&) = delete;
  FrameDriver& operator=(const FrameDriver&) = delete;

  // Draws `count` frames.
  void frame(int count = 1) {
    for (int i = 0; i < count; ++i) frames_.frame(probed());
  }

  // The widget labelled (or showing) `label` in the last frame.
  std::optional<qv::ui::ProbedWidget> probe(std::string_view label) const { return qv::ui::find_probed(label); }

  // Clicks the widget labelled `label`; false when it is not drawn or is
  // disabled (nothing is clicked then).
  bool click(std::string_view label, ImGuiMouseButton button = ImGuiMouseButton_Left) {
    const auto widget = probe(label);
    if (!widget || !widget->enabled) return false;
    frames_.click(centre(*widget), probed(), button);
    return true;
  }

  // Clicks into the field labelled `label`, selects what it holds, types
  // `text` over it and, with `key`, presses that key (ImGuiKey_Enter).
  bool type(std::string_view label, std::string_view text, std::optional<ImGuiKey> key = std::nullopt) {
    if (!click(label)) return false;
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = true;
    io.KeysDown[ImGuiKey_A] = true;
    frame();
    io.KeysDown[ImGuiKey_A] = false;
    io.KeyCtrl = false;
    frame();
    frames_.type(text, probed(), key);
    return true;
  }

  // Clicks where no widget is, so the focused field loses focus.
  void click_away(ImVec2 at) { frames_.click(at, probed()); }

  // The answers the next questions get, in order (No once they run out).
  void answer_questions(std::vector<bool> answers) { boxes_.answer_questions(std::move(answers)); }

  // Every box and question shown so far, in order.
  std::vector<ShownBox> boxes() const { return boxes_.boxes(); }

  HeadlessFrames& frames() { return frames_; }

 private:
  static ImVec2 centre(const qv::ui::ProbedWidget& w) { return ImVec2(w.x + w.width / 2, w.y + w.height / 2); }

  Body probed() {
    return [this] {
      qv::ui::probe_begin_frame();
      body_();
      qv::ui::probe_end_frame();
    };
  }

  BoxRecorder boxes_;
  HeadlessFrames frames_;
  Body body_;
};

}  // namespace qv::testing
