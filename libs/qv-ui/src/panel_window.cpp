#include "qv/ui/panel_window.hpp"

namespace qv::ui {

PanelWindow::PanelWindow(const char* id, ImVec2 pos, ImVec2 size, Rgba fill, ImVec2 padding) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_vec4(fill));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                      ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin(id, nullptr, kFlags);
}

PanelWindow::~PanelWindow() {
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
}

namespace {
// Drawn into the panel's own window, clipped to the panel's whole rectangle
// (its margin included), so a window opened over the panels covers the line.
void panel_line(ImVec2 pos, ImVec2 size, ImVec2 from, ImVec2 to) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PushClipRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), false);
  draw->AddLine(from, to, ImGui::GetColorU32(ImGuiCol_Separator));
  draw->PopClipRect();
}
}  // namespace

void panel_separator_bottom(ImVec2 pos, ImVec2 size) {
  panel_line(pos, size, ImVec2(pos.x, pos.y + size.y - 1), ImVec2(pos.x + size.x, pos.y + size.y - 1));
}

void panel_separator_right(ImVec2 pos, ImVec2 size) {
  panel_line(pos, size, ImVec2(pos.x + size.x - 1, pos.y), ImVec2(pos.x + size.x - 1, pos.y + size.y));
}

}  // namespace qv::ui
