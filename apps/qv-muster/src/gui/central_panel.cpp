// The central panel: "Houses found" with Copy and Clear, the houses table
// (gui/houses_table.cpp), and the status block docked at the bottom.
#include <imgui.h>

#include <algorithm>
#include <ctime>

#include "app/app_state.hpp"
#include "gui/houses_table.hpp"
#include "gui/panels.hpp"
#include "gui/status_block.hpp"
#include "qv/ui/fill_button.hpp"
#include "qv/ui/panel_window.hpp"
#include "qv/ui/styled_text.hpp"
#include "qv/ui/table.hpp"
#include "qv/ui/visuals.hpp"

namespace qv::muster {
namespace {

constexpr float kSideWidth = 290.0f;
constexpr float kMargin = 8.0f;

void top_row(CentralActions& actions) {
  const float y = ImGui::GetCursorPosY();
  ImGui::SetCursorPosY(y + (ui::kFillButtonMinHeight - ImGui::GetTextLineHeight()) / 2);
  ui::styled_text("Houses found", colours::kGreen, {13, true});
  // From the right edge leftwards: "Copy", then "Clear".
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  float right = ImGui::GetWindowContentRegionMax().x - ui::fill_button_width("Copy");
  ImGui::SetCursorPos(ImVec2(right, y));
  if (ui::fill_button("Copy", ui::palette::kNeutral)) actions.copy_houses = true;
  right -= spacing + ui::fill_button_width("Clear");
  ImGui::SetCursorPos(ImVec2(right, y));
  if (ui::fill_button("Clear", ui::palette::kNeutral)) actions.clear_houses = true;
}

double unix_now(const Clock& clock) {
  return std::chrono::duration<double>(clock.wall_now().time_since_epoch()).count();
}

}  // namespace

CentralActions central_panel(const AppState& app) {
  CentralActions actions;
  const ImGuiViewport* view = ImGui::GetMainViewport();
  const float top = app.layout.toolbar_bottom;
  const ImVec2 pos(view->WorkPos.x + kSideWidth, top);
  const ImVec2 size(view->WorkSize.x - kSideWidth, view->WorkPos.y + view->WorkSize.y - top);
  ui::PanelWindow panel("##central_panel", pos, size, ui::palette::kWindowFill, ImVec2(kMargin, kMargin));
  top_row(actions);

  // The status block keeps the height it had last frame; the table takes
  // what is left above it.
  const float status_height = app.layout.status_height;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const float table_height = std::max(ImGui::GetContentRegionAvail().y - status_height - spacing, 2 * ui::kTableRowHeight);
  ImGui::BeginChild("##houses_area", ImVec2(0, table_height), false, ImGuiWindowFlags_NoScrollbar);
  actions.clicked_house = houses_table(app.found.houses, app.found.selected, unix_now(*app.start.clock));
  ImGui::EndChild();

  const float before = ImGui::GetCursorPosY();
  ImGui::Separator();
  status_block(app, actions);
  actions.status_height = ImGui::GetCursorPosY() - before;
  return actions;
}

}  // namespace qv::muster
