#include "qv/ui/top_bar.hpp"

#include <imgui.h>

#include <algorithm>

#include "qv/ui/fill_button.hpp"
#include "qv/ui/visuals.hpp"

namespace qv::ui {

void top_bar_buttons(bool settings_open, std::optional<TopBarAction>& action) {
  constexpr const char* kSettings = "Settings##top_bar";
  const float width = ImGui::CalcTextSize(kSettings, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
  if (fill_button(kSettings, palette::kNeutral, !settings_open)) action = TopBarAction::Settings;
}

}  // namespace qv::ui
