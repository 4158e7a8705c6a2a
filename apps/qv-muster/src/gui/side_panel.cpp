// The panel along the left edge: a scroll area for the search controls.
#include <imgui.h>

#include "app/app_state.hpp"
#include "gui/panels.hpp"
#include "qv/ui/panel_window.hpp"
#include "qv/ui/visuals.hpp"

namespace qv::muster {
namespace {
constexpr float kWidth = 290.0f;
constexpr float kMargin = 8.0f;
}  // namespace

SearchPanelActions side_panel(const AppState& app) {
  SearchPanelActions actions;
  const ImGuiViewport* view = ImGui::GetMainViewport();
  const float top = app.layout.toolbar_bottom;
  const ImVec2 pos(view->WorkPos.x, top);
  const ImVec2 size(kWidth, view->WorkPos.y + view->WorkSize.y - top);
  {
    ui::PanelWindow panel("##side_panel", pos, size, ui::palette::kWindowFill, ImVec2(kMargin, kMargin));
    ImGui::BeginChild("##search_controls", ImVec2(0, 0), false);
    // The boxes edit a copy; a changed copy goes back with the actions.
    SearchFields side = app.side;
    SearchPanelFields fields{side.base,    side.realms, side.marches,    side.cycles,     side.wait,
                             side.pace,    side.parallel_requests,       side.fixed,      side.fixed_wait,
                             side.blocked, side.manual_realms_text};
    const SearchPanelView view{app.search.search_status,
                               app.searches.queue_realms,
                               app.search.realm_states,
                               app.shared.blocked_realms->sorted().size(),
                               app.searches.runs.auto_on(),
                               app.searches.runs.manual_on()};
    actions = search_panel(fields, view);
    if (side != app.side) actions.edited_fields = std::move(side);
    ImGui::EndChild();
    ui::panel_separator_right(pos, size);
  }
  return actions;
}

}  // namespace qv::muster
