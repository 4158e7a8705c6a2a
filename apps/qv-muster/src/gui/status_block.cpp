#include "gui/status_block.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "app/app_state.hpp"
#include "qv/ui/fill_button.hpp"
#include "qv/ui/styled_text.hpp"
#include "qv/ui/visuals.hpp"
#include "qv/ui/widget_probe.hpp"

namespace qv::muster {
namespace {

constexpr ui::TextStyle kStrong11{11, true};
constexpr ui::TextStyle kSmall{10};
constexpr ui::TextStyle kLine{11};
constexpr ui::TextStyle kLogText{10, false, true};
constexpr float kBoxMargin = 6.0f;
constexpr float kBoxRounding = 6.0f;
constexpr float kLogMaxHeight = 110.0f;
constexpr float kLogRowExtra = 13.0f;

void posting_status_line(const AppState& app) {
  ui::styled_text("Chat:", ui::palette::kText, kStrong11, "chat_label");
  ImGui::SameLine();
  const std::string name = first_nonblank_line(app.side.chat_name);
  if (!name.empty()) {
    ui::styled_text(name, colours::kGreen, kStrong11, "chat_name");
    const auto& current = app.chat.chat_options.current;
    if (current && current->name == name) {
      ImGui::SameLine();
      ui::styled_text("(generated)", colours::kGrey, kSmall, "chat_generated");
    }
  } else {
    ui::styled_text("none — generate or type one in Chat options", colours::kGrey, kLine, "chat_name");
  }
  ImGui::SameLine();
  std::vector<std::string> labels;
  for (const auto& window : app.game.posting_windows()) {
    labels.push_back(app.game.method_label(*window, MethodLabelForm::Colon));
  }
  const std::string who = labels.empty() ? "no account posts" : fmt::format("{}", fmt::join(labels, ", "));
  ui::styled_text(fmt::format("· {}", who), colours::kGrey, kSmall, "posting_windows");
}

void chat_toggle_row(const AppState& app, CentralActions& actions) {
  bool posting = app.shared.chat_posting->load();
  if (ImGui::Checkbox("Send to chat", &posting)) actions.chat_posting = posting;
  ui::probe_item("Send to chat", posting ? "Send to chat [on]" : "Send to chat [off]", ui::palette::kText);
  ImGui::SameLine();
  if (ui::fill_button("Chat options", ui::palette::kMainAction)) actions.open_chat_options = true;
  ImGui::SameLine();
  const auto enabled = enabled_destination_names(app.external.external_destinations);
  const std::string external = enabled.empty() ? "Discord / Telegram / WhatsApp##external"
                                               : fmt::format("External: {}##external", fmt::join(enabled, ", "));
  if (ui::fill_button(external, enabled.empty() ? ui::palette::kNeutral : ui::palette::kSetUp)) actions.open_external = true;
  ImGui::SameLine();
  std::vector<std::string> missing;
  {
    std::lock_guard lock(app.calibration.shared_calibration->mutex);
    missing = missing_calibration_steps(app.calibration.shared_calibration->calibration);
  }
  const bool complete = missing.empty();
  if (ui::fill_button(complete ? "Calibration##calibration" : "Calibration ⚠##calibration",
                      complete ? ui::palette::kSetUp : ui::palette::kNeutral)) {
    actions.start_calibration = true;
  }
  if (ImGui::IsItemHovered()) {
    ui::wrapped_tooltip(complete ? "Calibration of the game screen, for sending through the screen"
                                 : fmt::format("Missing: {}", fmt::join(missing, ", ")));
  }
}

// A framed box as wide as the panel around `body`.
template <class Body>
void framed_box(const char* id, float height, Body body) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::to_vec4(ui::palette::kSunkenFill));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, kBoxRounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kBoxMargin, kBoxMargin));
  ImGui::BeginChild(id, ImVec2(0, height + 2 * kBoxMargin), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
  body();
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
}

float line_height(const ui::TextStyle& style) {
  ui::ScopedFont font(style);
  return ImGui::GetTextLineHeight();
}

void window_state_lines(const AppState& app) {
  const auto posting = app.game.posting_windows();
  const bool searching = app.searches.runs.any_on();
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const float rows = float(std::max<std::size_t>(app.game.windows.size(), 1));
  framed_box("##window_states", rows * line_height(kLine) + (rows - 1) * spacing, [&] {
    for (const auto& window : app.game.windows) {
      const auto progress = app.search.progress_lines.find(window->label());
      std::string state;
      ui::Rgba colour = colours::kGrey;
      if (searching && progress != app.search.progress_lines.end()) {
        state = progress->second;
        colour = colours::kBlueText;
      } else {
        state = window->is_ready() ? "ready" : window->game_window()->traffic_capture()->is_active() ? "connected" : "disconnected";
        if (std::find(posting.begin(), posting.end(), window) != posting.end()) state += " · posts to chat";
        if (window->is_ready()) colour = colours::kGreen;
      }
      ui::styled_text(fmt::format("{}  —  {}", window->label(), state), colour, kLine, "window_state:" + window->label());
    }
  });
}

void log_view(const AppState& app) {
  const auto& lines = app.log_lines.lines();
  float row = 0;
  {
    ui::ScopedFont font(kLogText);
    row = ImGui::GetStyle().ItemSpacing.y + kLogRowExtra;
  }
  // A line wider than the view scrolls sideways. The scroll bar takes its
  // height from the rows, so the view grows by it while one is shown: the
  // toolkit's own memory of this window tells whether the last frame had one.
  ImGuiStorage& memory = *ImGui::GetStateStorage();
  const ImGuiID wide_id = ImGui::GetID("##log_wide");
  const float scrollbar = memory.GetBool(wide_id) ? ImGui::GetStyle().ScrollbarSize : 0.0f;
  const float height = std::min(kLogMaxHeight, float(lines.size()) * row) + scrollbar;
  framed_box("##log_box", height, [&] {
    ui::ScopedFont font(kLogText);
    ImGui::BeginChild("##log", ImVec2(0, height), false, ImGuiWindowFlags_HorizontalScrollbar);
    // Follow new lines while the view is at the bottom (the user has not
    // scrolled up).
    const bool at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f;
    ImGuiListClipper clipper;
    clipper.Begin(int(lines.size()), row);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        // Rows of one fixed height, so the clipper knows where each lies.
        const float y = ImGui::GetCursorPosY();
        const std::string& line = lines[std::size_t(i)];
        ImGui::TextUnformatted(line.c_str());
        ui::probe_item(fmt::format("log_line:{}", i), line, ui::palette::kText);
        ImGui::SetCursorPosY(y + row);
      }
    }
    if (at_bottom) ImGui::SetScrollHereY(1.0f);
    const bool wide = ImGui::GetScrollMaxX() > 0.0f;
    ImGui::EndChild();
    ui::probe_item("log_view", "", ui::palette::kText);
    memory.SetBool(wide_id, wide);
  });
}

}  // namespace

void status_block(const AppState& app, CentralActions& actions) {
  posting_status_line(app);
  chat_toggle_row(app, actions);
  window_state_lines(app);
  ImGui::PushStyleColor(ImGuiCol_PlotHistogram, ui::to_vec4(ui::palette::kSelection));
  ImGui::ProgressBar(std::clamp(app.search.progress_fraction, 0.0f, 1.0f), ImVec2(-1, 8), "");
  ImGui::PopStyleColor();
  ui::styled_text(app.search.progress_text, colours::kGrey, kSmall, "progress_text");
  log_view(app);
}

}  // namespace qv::muster
