// The application's toolbar, below the suite's top bar.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "app/app_state.hpp"
#include "gui/panels.hpp"
#include "qv/ui/fill_button.hpp"
#include "qv/ui/panel_window.hpp"
#include "qv/ui/styled_text.hpp"
#include "qv/ui/visuals.hpp"
#include "search/sweeper.hpp"

namespace qv::muster {
namespace {

constexpr float kMargin = 8.0f;
constexpr ui::TextStyle kTitle{14, true};
constexpr ui::TextStyle kSubtitle{10};
constexpr ui::TextStyle kDot{11, true};

struct Connection {
  std::string dot;
  ui::Rgba dot_colour;
  const char* button;
  ui::Rgba fill;
  bool enabled = true;
};

Connection connection_of(const AppState& app) {
  const auto& windows = app.game.windows;
  const auto capturing = std::count_if(windows.begin(), windows.end(), [](const auto& w) { return w->game_window()->traffic_capture()->is_active(); });
  const bool any_ready = std::any_of(windows.begin(), windows.end(), [](const auto& w) { return w->is_ready(); });
  Connection c;
  if (app.game.connecting) {
    c.dot = "● connecting...";
    c.dot_colour = colours::kAmber;
  } else if (capturing == 0) {
    c.dot = "● disconnected";
    c.dot_colour = colours::kRed;
  } else {
    c.dot = fmt::format("● {}/{} window(s)", capturing, windows.size());
    c.dot_colour = colours::kGreen;
  }
  if (app.game.connecting) {
    c = {c.dot, c.dot_colour, "connecting...##connect", ui::palette::kMainAction, false};
  } else if (any_ready) {
    c = {c.dot, c.dot_colour, "Disconnect##connect", ui::palette::kDanger, true};
  } else {
    c = {c.dot, c.dot_colour, "Connect to Game##connect", ui::palette::kMainAction, true};
  }
  return c;
}

}  // namespace

ToolbarActions top_panel(const AppState& app) {
  ToolbarActions actions;
  const ImGuiViewport* view = ImGui::GetMainViewport();
  const ImVec2 pos(view->WorkPos.x, app.layout.strip_bottom);
  const float title_height = [] {
    float h = 0;
    {
      ui::ScopedFont f(kTitle);
      h += ImGui::GetTextLineHeight();
    }
    {
      ui::ScopedFont f(kSubtitle);
      h += ImGui::GetTextLineHeight();
    }
    return h + ImGui::GetStyle().ItemSpacing.y;
  }();
  const float inner = std::max({20.0f, title_height, ui::kFillButtonMinHeight});
  const ImVec2 size(view->WorkSize.x, inner + 2 * kMargin);
  {
    ui::PanelWindow panel("##toolbar", pos, size, ui::palette::kSunkenFill, ImVec2(kMargin, kMargin));
    const ImVec2 origin = ImGui::GetCursorPos();
    ImGui::BeginGroup();
    ui::styled_text("MUSTERGATE", ui::palette::kText, kTitle);
    ui::styled_text(fmt::format("Mercenary House Sweep ({} chunks/realm)", kRealmChunks), colours::kGrey, kSubtitle);
    ImGui::EndGroup();

    // From the right edge leftwards: the dot, the connect button, "Open windows".
    const Connection c = connection_of(app);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float right = ImGui::GetWindowContentRegionMax().x;
    const float dot_w = ui::styled_text_width(c.dot, kDot);
    float dot_h = 0;
    {
      ui::ScopedFont f(kDot);
      dot_h = ImGui::GetTextLineHeight();
    }
    const float button_y = origin.y + (inner - ui::kFillButtonMinHeight) / 2;
    right -= dot_w;
    ImGui::SetCursorPos(ImVec2(right, origin.y + (inner - dot_h) / 2));
    ui::styled_text(c.dot, c.dot_colour, kDot, "connection_dot");
    right -= spacing + ui::fill_button_width(c.button);
    ImGui::SetCursorPos(ImVec2(right, button_y));
    if (ui::fill_button(c.button, c.fill, c.enabled)) actions.toggle_connection = true;
    right -= spacing + ui::fill_button_width("Open windows");
    ImGui::SetCursorPos(ImVec2(right, button_y));
    if (ui::fill_button("Open windows", ui::palette::kNeutral)) actions.open_windows = true;
    ui::panel_separator_bottom(pos, size);
  }
  actions.bottom = pos.y + size.y;
  return actions;
}

}  // namespace qv::muster
