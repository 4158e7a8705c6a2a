#include <imgui.h>

#include "app/app_state.hpp"
#include "gui/panels.hpp"

namespace qv::muster {
namespace {
constexpr float kMargin = 8.0f;
}  // namespace

void central_panel(AppState& app) {
  const ImGuiViewport* view = ImGui::GetMainViewport();
  const float top = ImGui::GetTextLineHeight() + 2 * kMargin;
  ImGui::SetNextWindowPos(ImVec2(view->WorkPos.x, view->WorkPos.y + top));
  ImGui::SetNextWindowSize(ImVec2(view->WorkSize.x, view->WorkSize.y - top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kMargin, kMargin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::Begin("##central_panel", nullptr, kFlags);
  ImGui::TextUnformatted("Log");
  ImGui::Separator();
  ImGui::BeginChild("##log", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
  const auto& lines = app.log_lines.lines();
  ImGuiListClipper clipper;
  clipper.Begin(int(lines.size()));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) ImGui::TextUnformatted(lines[std::size_t(i)].c_str());
  }
  // Follow new lines while the view is at the bottom.
  if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
  ImGui::EndChild();
  ImGui::End();
  ImGui::PopStyleVar(2);
}

}  // namespace qv::muster
