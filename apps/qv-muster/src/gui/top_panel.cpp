#include <imgui.h>

#include "app/app_state.hpp"
#include "gui/panels.hpp"
#include "qv/ui/visuals.hpp"

namespace qv::muster {
namespace {
constexpr float kMargin = 8.0f;
}  // namespace

void top_panel(AppState& app) {
  const ImGuiViewport* view = ImGui::GetMainViewport();
  const float height = ImGui::GetTextLineHeight() + 2 * kMargin;
  ImGui::SetNextWindowPos(view->WorkPos);
  ImGui::SetNextWindowSize(ImVec2(view->WorkSize.x, height));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::to_vec4(ui::palette::kSunkenFill));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kMargin, kMargin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::Begin("##top_panel", nullptr, kFlags);
  ImGui::TextColored(ui::to_vec4(ui::palette::kLiveProgress), "%s", app.shell.app_name.c_str());
  ImGui::SameLine();
  ImGui::TextDisabled("v%s", app.shell.app_version.c_str());
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
}

}  // namespace qv::muster
