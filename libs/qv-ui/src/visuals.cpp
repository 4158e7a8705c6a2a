#include "qv/ui/visuals.hpp"

#include <imgui.h>

namespace qv::ui {

ImVec4 to_vec4(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

void apply_visuals(ImGuiStyle& style) {
  ImGui::StyleColorsDark(&style);
  ImVec4* colours = style.Colors;
  // Windows, floating windows and panels share one fill.
  colours[ImGuiCol_WindowBg] = to_vec4(palette::kWindowFill);
  colours[ImGuiCol_PopupBg] = to_vec4(palette::kWindowFill);
  colours[ImGuiCol_ChildBg] = to_vec4(palette::kWindowFill);
  // The deepest background: sunken fields such as text boxes.
  colours[ImGuiCol_FrameBg] = to_vec4(palette::kSunkenFill);
  colours[ImGuiCol_Text] = to_vec4(palette::kText);
  // Selections: selected text and selected rows or entries.
  colours[ImGuiCol_TextSelectedBg] = to_vec4(palette::kSelection);
  colours[ImGuiCol_Header] = to_vec4(palette::kSelection);
}

}  // namespace qv::ui
