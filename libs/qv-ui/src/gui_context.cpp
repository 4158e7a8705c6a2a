#include "qv/ui/gui_context.hpp"

#include <imgui.h>

namespace qv::ui {

struct GuiContext::State {
  // Constant after construction.
  Repaint repaint;
  ImFontAtlas* fonts = nullptr;
  ChildWindowHost* children = nullptr;
  // GUI thread only.
  std::optional<TimePoint> next_frame;
  bool close = false;
};

GuiContext GuiContext::headless(ImFontAtlas* fonts) { return GuiContext(Repaint(), fonts); }

GuiContext::GuiContext(Repaint repaint, ImFontAtlas* fonts, ChildWindowHost* children)
    : state_(std::make_shared<State>()) {
  state_->repaint = std::move(repaint);
  state_->fonts = fonts;
  state_->children = children;
}

bool GuiContext::show_child_window(std::string_view id, const ChildWindowOptions& options,
                                   const std::function<void()>& draw) {
  if (state_->children != nullptr) return state_->children->show(id, options, draw);
  const std::string name = options.title + "###" + std::string(id);
  bool open = true;
  ImGui::SetNextWindowSize(ImVec2(float(options.inner_size.width), float(options.inner_size.height)),
                           ImGuiCond_FirstUseEver);
  ImGui::Begin(name.c_str(), &open);
  draw();
  ImGui::End();
  return open;
}

Repaint GuiContext::repaint() const { return state_->repaint; }

ImFontAtlas* GuiContext::fonts() const { return state_->fonts; }

void GuiContext::request_repaint_after(std::chrono::milliseconds delay) {
  const TimePoint at = std::chrono::steady_clock::now() + delay;
  if (!state_->next_frame || at < *state_->next_frame) state_->next_frame = at;
}

void GuiContext::close_window() { state_->close = true; }

std::optional<GuiContext::TimePoint> GuiContext::take_next_frame() {
  auto at = state_->next_frame;
  state_->next_frame.reset();
  return at;
}

bool GuiContext::close_requested() const { return state_->close; }

ScopedContext::ScopedContext(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
  ImGui::SetCurrentContext(context);
}

ScopedContext::~ScopedContext() { ImGui::SetCurrentContext(previous_); }

}  // namespace qv::ui
