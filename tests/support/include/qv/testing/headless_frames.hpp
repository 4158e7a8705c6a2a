// Toolkit frames without a window, for tests of widgets and panels.
//
// One HeadlessFrames owns a toolkit context of its own (current while it
// lives) with the suite's visuals and the default font (or the suite's
// system fonts), and draws each frame of a test's body inside one window
// that covers the whole display, or bare for bodies that open windows of
// their own. The
// pointer helpers feed the toolkit's input the way a person's hand would:
// move, press, release, each over separate frames, so hover and click
// states settle as they do on screen. Header-only; the test links the
// toolkit and qv-ui.
#pragma once
#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qv/ui/fonts.hpp"
#include "qv/ui/visuals.hpp"

namespace qv::testing {

class HeadlessFrames {
 public:
  using Body = std::function<void()>;

  enum class Fonts { Default, System };

  explicit HeadlessFrames(ImVec2 display = ImVec2(400, 300), Fonts fonts = Fonts::Default)
      : context_(ImGui::CreateContext()), display_(display) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = display_;
    io.DeltaTime = 1.0f / 60.0f;
    // No platform backend maps keys here: the toolkit's own key numbers
    // stand for themselves.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
    if (fonts == Fonts::System) qv::ui::install_system_fonts(*io.Fonts);
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    qv::ui::apply_visuals(ImGui::GetStyle());
  }
  ~HeadlessFrames() { ImGui::DestroyContext(context_); }
  HeadlessFrames(const HeadlessFrames&) = delete;
  HeadlessFrames& operator=(const HeadlessFrames&) = delete;

  // Draws one frame of `body` inside a window covering the display, or
  // bare when the body opens its own windows.
  void frame(const Body& body) {
    if (bare_) {
      ImGui::NewFrame();
      body();
      ImGui::Render();
      return;
    }
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display_);
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    body();
    ImGui::End();
    ImGui::Render();
  }

  void set_bare(bool bare) { bare_ = bare; }

  // Moves the pointer to `at` and draws a frame there.
  void move(ImVec2 at, const Body& body) {
    ImGui::GetIO().MousePos = at;
    frame(body);
  }

  // A press and release of `button` at `at`, a frame for each step.
  void click(ImVec2 at, const Body& body, ImGuiMouseButton button = ImGuiMouseButton_Left) {
    move(at, body);
    press(button, true, body);
    press(button, false, body);
    frame(body);
  }

  // Two clicks within the toolkit's double-click time.
  void double_click(ImVec2 at, const Body& body) {
    move(at, body);
    for (int i = 0; i < 2; ++i) {
      press(ImGuiMouseButton_Left, true, body);
      press(ImGuiMouseButton_Left, false, body);
    }
    frame(body);
  }

  // Types `text` into the focused field, then presses `key` if given
  // (ImGuiKey_Enter, ImGuiKey_Tab ...), a frame for each step.
  void type(std::string_view text, const Body& body, std::optional<ImGuiKey> key = std::nullopt) {
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
    frame(body);
    if (key) {
      ImGui::GetIO().KeysDown[*key] = true;
      frame(body);
      ImGui::GetIO().KeysDown[*key] = false;
      frame(body);
    }
  }

  // Turns the wheel at `at` by `notches` (positive scrolls up).
  void wheel(ImVec2 at, float notches, const Body& body) {
    move(at, body);
    ImGui::GetIO().MouseWheel = notches;
    frame(body);
    frame(body);
  }

 private:
  void press(ImGuiMouseButton button, bool down, const Body& body) {
    ImGui::GetIO().MouseDown[button] = down;
    frame(body);
  }

  ImGuiContext* context_;
  ImVec2 display_;
  bool bare_ = false;
};

}  // namespace qv::testing
