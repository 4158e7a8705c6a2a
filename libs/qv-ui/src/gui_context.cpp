#include "qv/ui/gui_context.hpp"

#include <imgui.h>

namespace qv::ui {

struct GuiContext::State {
  // Constant after construction.
  Repaint repaint;
  ImFontAtlas* fonts = nullptr;
  // GUI thread only.
  std::optional<TimePoint> next_frame;
  bool close = false;
};

GuiContext GuiContext::headless(ImFontAtlas* fonts) { return GuiContext(Repaint(), fonts); }

GuiContext::GuiContext(Repaint repaint, ImFontAtlas* fonts) : state_(std::make_shared<State>()) {
  state_->repaint = std::move(repaint);
  state_->fonts = fonts;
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
