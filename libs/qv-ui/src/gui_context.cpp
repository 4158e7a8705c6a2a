#include "qv/ui/gui_context.hpp"

#include <imgui.h>

namespace qv::ui {

struct GuiContext::State {
  // Constant after construction.
  Repaint repaint;
  ImFontAtlas* fonts = nullptr;
  ChildWindowHost* children = nullptr;
  TextureHost* textures = nullptr;
  // GUI thread only.
  std::map<std::string, TextureHandle, std::less<>> loaded;
  std::uintptr_t next_standin = 1;
  std::optional<TimePoint> next_frame;
  bool close = false;
};

GuiContext GuiContext::headless(ImFontAtlas* fonts) { return GuiContext(Repaint(), fonts); }

GuiContext::GuiContext(Repaint repaint, ImFontAtlas* fonts, ChildWindowHost* children, TextureHost* textures)
    : state_(std::make_shared<State>()) {
  state_->repaint = std::move(repaint);
  state_->fonts = fonts;
  state_->children = children;
  state_->textures = textures;
}

std::optional<TextureHandle> GuiContext::load_texture(std::string_view name, const std::vector<std::uint8_t>& rgba,
                                                      std::uint32_t width, std::uint32_t height) {
  auto it = state_->loaded.find(name);
  if (it != state_->loaded.end()) {
    if (state_->textures != nullptr) state_->textures->destroy(it->second.id);
    state_->loaded.erase(it);
  }
  if (width == 0 || height == 0 || rgba.size() != std::size_t(width) * height * 4) return std::nullopt;
  const std::uintptr_t id =
      state_->textures != nullptr ? state_->textures->create(rgba.data(), width, height) : state_->next_standin++;
  if (id == 0) return std::nullopt;
  const TextureHandle handle{id, width, height};
  state_->loaded.emplace(std::string(name), handle);
  return handle;
}

std::optional<TextureHandle> GuiContext::texture(std::string_view name) const {
  const auto it = state_->loaded.find(name);
  if (it == state_->loaded.end()) return std::nullopt;
  return it->second;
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
