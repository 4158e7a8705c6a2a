#include "gui/search_panel.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "qv/ui/fill_button.hpp"
#include "qv/ui/styled_text.hpp"
#include "qv/ui/text_box.hpp"
#include "qv/ui/visuals.hpp"
#include "qv/ui/widget_probe.hpp"

namespace qv::muster {
namespace {

constexpr ui::Rgba kPurple{163, 113, 247};
constexpr ui::Rgba kDimGrey{110, 118, 129};
constexpr float kSmallBoxWidth = 58;
constexpr float kSmallBoxHeight = 20;

constexpr ui::TextStyle kTitle{11, true};
constexpr ui::TextStyle kLabel{11};
constexpr ui::TextStyle kHint{10};

// A one-line box of 58 by 20, probed under `label`.
bool small_box(const char* id, const char* label, std::string& text) {
  ImGui::SetNextItemWidth(kSmallBoxWidth);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, (kSmallBoxHeight - ImGui::GetFontSize()) / 2));
  const bool changed = ui::input_text(id, text);
  ImGui::PopStyleVar();
  ui::probe_item(label, text, ui::palette::kText);
  return changed;
}

// A box of two lines as wide as the panel.
void wide_box(const char* id, const char* label, std::string& text) {
  const float height = ImGui::GetTextLineHeight() * 2 + ImGui::GetStyle().FramePadding.y * 2;
  ui::input_text_multiline(id, text, ImVec2(-1, height));
  ui::probe_item(label, text, ui::palette::kText);
}

// A button as wide as the panel, `height` high, bold white label.
bool wide_button(const char* id, const char* text, ui::Rgba fill, float height, bool enabled) {
  ui::ScopedFont bold(ui::TextStyle{13, true});
  ImGui::PushStyleColor(ImGuiCol_Button, ui::to_vec4(fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui::to_vec4(fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui::to_vec4(fill));
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_vec4(ui::palette::kWhite));
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::Button(fmt::format("{}##{}", text, id).c_str(), ImVec2(-1, height));
  if (!enabled) ImGui::EndDisabled();
  ImGui::PopStyleColor(4);
  ui::probe_item(fmt::format("{}##{}", text, id), text, fill);
  return clicked && enabled;
}

void auto_search_fields_grid(SearchPanelFields& fields) {
  struct Row {
    const char* label;
    const char* id;
    std::string& text;
    const char* hint;
  };
  const Row rows[] = {
      {"Base realm", "##base_realm", fields.base_realm_text, "not swept"},
      {"No. of realms", "##realm_count", fields.realm_count_text, "neighbors"},
      {"Max marches", "##max_marches", fields.max_marches_text, "0 = empty only"},
      {"No. of cycles", "##cycles", fields.cycles_text, "0 = nonstop"},
      {"Wait (min)", "##wait", fields.wait_text, "to restart"},
  };
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(3, 1.5f));
  if (ImGui::BeginTable("##auto_search_fields", 3, ImGuiTableFlags_SizingFixedFit)) {
    for (const Row& row : rows) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ui::styled_text(row.label, ui::palette::kText, kLabel, fmt::format("{}##label", row.label));
      ImGui::TableNextColumn();
      small_box(row.id, row.label, row.text);
      ImGui::TableNextColumn();
      ui::styled_text(row.hint, colours::kGrey, kHint);
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void pace_row(SearchPanelFields& fields) {
  ImGui::AlignTextToFramePadding();
  ui::styled_text("Speed:", ui::palette::kText, kLabel);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(90);
  if (ImGui::BeginCombo("##pace", fields.pace_text.c_str())) {
    for (const auto& choice : kPaceChoices) {
      if (ImGui::Selectable(choice.c_str(), choice == fields.pace_text)) fields.pace_text = choice;
    }
    ImGui::EndCombo();
  }
  ui::probe_item("Speed", fields.pace_text, ui::palette::kText);
}

void parallel_row(SearchPanelFields& fields) {
  ImGui::AlignTextToFramePadding();
  ui::styled_text("Parallel:", ui::palette::kText, kLabel);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(50);
  const std::string current = std::to_string(fields.parallel_requests);
  if (ImGui::BeginCombo("##parallel", current.c_str())) {
    for (const std::uint64_t choice : kParallelChoices) {
      if (ImGui::Selectable(std::to_string(choice).c_str(), choice == fields.parallel_requests)) {
        fields.parallel_requests = choice;
      }
    }
    ImGui::EndCombo();
  }
  ui::probe_item("Parallel", current, ui::palette::kText);
  ImGui::SameLine();
  ui::styled_text("requests per window", colours::kGrey, kHint);
}

}  // namespace

ui::Rgba realm_state_colour(const std::string& state) {
  if (state == "found") return colours::kGreen;
  if (state == "error" || state == "no server") return colours::kRed;
  if (state == "searching") return colours::kAmber;
  if (state == "blocked") return kPurple;
  if (state == "no house") return kDimGrey;
  return colours::kGrey;
}

SearchPanelActions search_panel(SearchPanelFields& fields, const SearchPanelView& view) {
  SearchPanelActions actions;

  ui::styled_text("Auto search", colours::kGreen, ui::TextStyle{13, true}, "Auto search##title");
  ui::styled_text("Sweeps neighbors alternating below/above and posts to chat.", colours::kGrey, kHint);
  ImGui::Dummy(ImVec2(0, 4));
  auto_search_fields_grid(fields);
  ImGui::Dummy(ImVec2(0, 4));
  pace_row(fields);
  parallel_row(fields);
  ImGui::Dummy(ImVec2(0, 4));

  // A click while the auto search runs stops it; a manual search holds the
  // windows' sweeps, so no auto search starts meanwhile.
  actions.auto_button = view.auto_on ? wide_button("auto", "Stop", ui::palette::kDanger, 30, true)
                                     : wide_button("auto", "Auto search", ui::palette::kSetUp, 30, !view.manual_on);
  ui::styled_text(view.search_status.text, view.search_status.colour, kHint, "search status");
  ImGui::Dummy(ImVec2(0, 6));

  ui::styled_text("Fixed realms", colours::kAmber, kTitle);
  wide_box("##fixed_realms", "Fixed realms box", fields.fixed_realms_text);
  ImGui::AlignTextToFramePadding();
  ui::styled_text("Wait (min)", ui::palette::kText, kHint, "Wait (min)##fixed label");
  ImGui::SameLine();
  small_box("##fixed_wait", "Wait (min) for fixed realms", fields.fixed_wait_text);
  ImGui::SameLine();
  ui::styled_text("to repeat (0 = once per cycle)", colours::kGrey, kHint);
  ImGui::Dummy(ImVec2(0, 6));

  ui::styled_text("Blocked realms", kPurple, kTitle);
  wide_box("##blocked_realms", "Blocked realms box", fields.blocked_realms_text);
  actions.blocked_left = ImGui::IsItemDeactivated();
  ui::styled_text(view.blocked_count > 0 ? fmt::format("{} blocked realm(s)", view.blocked_count) : std::string("no blocks"),
                  colours::kGrey, kHint, "blocked count");
  ImGui::Dummy(ImVec2(0, 6));

  ui::styled_text("Manual search", colours::kBlueText, kTitle);
  wide_box("##manual_realms", "Manual search box", fields.manual_realms_text);
  actions.manual_button = view.manual_on ? wide_button("manual", "Stop", ui::palette::kDanger, 28, true)
                                         : wide_button("manual", "Search", ui::palette::kSetUp, 28, !view.auto_on);
  ImGui::Dummy(ImVec2(0, 6));

  ui::styled_text("Queue progress", colours::kBlueText, kTitle);
  for (const std::int64_t realm : view.queue_realms) {
    const auto state = view.realm_states.find(realm);
    const std::string& text = state != view.realm_states.end() ? state->second : std::string("queued");
    const std::string line = fmt::format("K{}  —  {}", realm, text);
    ui::styled_text(line, realm_state_colour(text), kHint, fmt::format("queue K{}", realm));
  }
  return actions;
}

}  // namespace qv::muster
