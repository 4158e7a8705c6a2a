// The panel along the left edge: a scroll area for the search controls.
#include <imgui.h>

#include "app/app_state.hpp"
#include "gui/panel_window.hpp"
#include "gui/panels.hpp"
#include "qv/ui/visuals.hpp"

namespace qv::muster {
namespace {
constexpr float kWidth = 290.0f;
constexpr float kMargin = 8.0f;
}  // namespace

void side_panel(AppState& app) {
  (void)app;
  const ImGuiViewport* view = ImGui::GetMainViewport();
  const float top = panel_layout().toolbar_bottom;
  const ImVec2 pos(view->WorkPos.x, top);
  const ImVec2 size(kWidth, view->WorkPos.y + view->WorkSize.y - top);
  {
    PanelWindow panel("##side_panel", pos, size, ui::palette::kWindowFill, kMargin);
    ImGui::BeginChild("##search_controls", ImVec2(0, 0), false);
    ImGui::EndChild();
  }
  panel_separator_right(pos, size);
}

}  // namespace qv::muster
