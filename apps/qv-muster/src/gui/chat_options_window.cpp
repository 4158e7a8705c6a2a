#include "gui/chat_options_window.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "app/start_settings.hpp"
#include "qv/config/text.hpp"
#include "qv/players/player_names.hpp"
#include "qv/ui/fill_button.hpp"
#include "qv/ui/styled_text.hpp"
#include "qv/ui/table.hpp"
#include "qv/ui/visuals.hpp"
#include "qv/ui/widget_probe.hpp"
#include "qv/ui/text_box.hpp"

namespace qv::muster {
namespace {

constexpr ui::TextStyle kStrong{13, true};
constexpr ui::TextStyle kSmall{11};
constexpr ui::TextStyle kNote{10.5f};
constexpr ui::TextStyle kTiny{10};

bool blank(const std::string& text) { return config::trim_space(text).empty(); }

void note(const char* text, ui::Rgba colour = colours::kGrey) {
  ImGui::PushTextWrapPos(0);
  ui::styled_text(text, colour, kNote);
  ImGui::PopTextWrapPos();
}

void separator() {
  ImGui::Dummy(ImVec2(0, 3));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 3));
}

// A one-line box `width` wide (-1: the rest of the row), probed as `label`.
bool line_box(const char* id, const char* label, std::string& text, float width, const char* hint = "") {
  ImGui::SetNextItemWidth(width);
  const bool changed = ui::input_text_with_hint(id, hint, text);
  ui::probe_item(label, text, ui::palette::kText);
  return changed;
}

bool many_line_box(const char* id, const char* label, std::string& text, int rows) {
  const float height = ImGui::GetTextLineHeight() * float(rows) + ImGui::GetStyle().FramePadding.y * 2;
  const bool changed = ui::input_text_multiline(id, text, ImVec2(-1, height));
  ui::probe_item(label, text, ui::palette::kText);
  return changed;
}

bool check_box(const char* label, bool& value) {
  const bool changed = ImGui::Checkbox(label, &value);
  ui::probe_item(label, value ? "on" : "off", ui::palette::kText);
  return changed;
}

bool button(const char* label, ui::Rgba fill, bool enabled, const char* hover = nullptr) {
  const bool clicked = ui::fill_button(label, fill, enabled);
  if (hover && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::wrapped_tooltip(hover);
  return clicked;
}

const char* chars_name(ChatChars chars) {
  switch (chars) {
    case ChatChars::Letters: return "letters";
    case ChatChars::Digits: return "numbers";
    case ChatChars::Both: break;
  }
  return "letters and numbers";
}

void chat_section(ChatOptionsFields& fields, const ChatOptionsView& view, std::vector<ChatOptionsAction>& actions) {
  const ChatOptionsState& state = view.state;
  const ChatOptionsSummary& summary = view.summary;
  bool apply = false;

  ui::styled_text("Chat that receives the houses", ui::palette::kText, kStrong);
  ImGui::AlignTextToFramePadding();
  ui::styled_text("Chat", ui::palette::kText, {}, "Chat##label");
  ImGui::SameLine();
  apply |= line_box("##chat_name", "Chat name box", fields.chat_name, 220, "generate one or type an existing chat");
  ImGui::SameLine();
  const StatusLine word = chat_name_status(fields.chat_name, fields.options);
  ui::styled_text(word.text, word.colour, kSmall, "chat status word");
  ImGui::SameLine();
  if (button("Copy name", ui::palette::kNeutral, !blank(fields.chat_name))) actions.push_back(chat_action::CopyName{});
  note("Only one chat: without reading text from the screen, the chat is found by its position in the game's chat list.");

  if (button("Generate chat", ui::palette::kSetUp, !state.chat_work_busy,
             "Creates a new chat with a random name and makes it the chat above")) {
    actions.push_back(chat_action::GenerateChat{});
  }
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  ui::styled_text("name:", ui::palette::kText);
  ImGui::SameLine();
  bool name_changed = line_box("##prefix", "Prefix box", fields.options.prefix, 110);
  ImGui::SameLine();
  ui::styled_text("+", ui::palette::kText, {}, "+##label");
  ImGui::SameLine();
  name_changed |= line_box("##length", "Length box", fields.length_text, 32);
  ImGui::SameLine();
  ui::styled_text("random", ui::palette::kText);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(140);
  if (ImGui::BeginCombo("##chat_chars", chars_name(fields.options.chars))) {
    for (const ChatChars chars : {ChatChars::Both, ChatChars::Letters, ChatChars::Digits}) {
      if (ImGui::Selectable(chars_name(chars), chars == fields.options.chars) && chars != fields.options.chars) {
        fields.options.chars = chars;
        name_changed = true;
      }
    }
    ImGui::EndCombo();
  }
  ui::probe_item("chat_chars", chars_name(fields.options.chars), ui::palette::kText);
  ImGui::SameLine();
  ui::styled_text(fmt::format("e.g. {}", chat_name_example(fields.options.prefix, fields.length_text)), colours::kGrey,
                  kSmall, "name example");
  apply |= name_changed;
  apply |= check_box("delete the previous generated chat when generating a new one", fields.options.delete_previous);
  separator();

  ui::styled_text("Welcome message", ui::palette::kText, kStrong);
  {
    const float height = ImGui::GetTextLineHeight() * 3 + ImGui::GetStyle().FramePadding.y * 2;
    apply |= ui::input_text_multiline("##welcome", fields.options.welcome, ImVec2(-1, height));
    if (fields.options.welcome.empty() && !ImGui::IsItemActive()) {
      const ImVec2 at = ImGui::GetItemRectMin();
      ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 4, at.y + 3), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                                          "leave blank to post nothing");
    }
    ui::probe_item("Welcome box", fields.options.welcome, ui::palette::kText);
  }
  note("Posted in the chat every time the auto search starts, also in a chat that already exists. Blank: nothing is "
       "posted. It goes through the network, from the posting account.");
  separator();

  ui::styled_text("How the houses go to the chat", ui::palette::kText, kStrong);
  ui::styled_text(fmt::format("Posting accounts: {}", summary.posting_accounts.empty()
                                                          ? std::string("none")
                                                          : fmt::format("{}", fmt::join(summary.posting_accounts, ", "))),
                  ui::palette::kText, kSmall, "posting accounts");
  note("Which accounts post and the method of each one (Screen or WebSocket) are set in Settings → Mustergate.");
  if (button("Calibration...", ui::palette::kMainAction, true)) actions.push_back(chat_action::Calibration{});
  if (summary.old_install_found) {
    ImGui::SameLine();
    if (button("Import from the old Mustergate", ui::palette::kNeutral, true)) {
      actions.push_back(chat_action::ImportOldCalibration{});
    }
  }
  ImGui::SameLine();
  if (button("Import file...", ui::palette::kNeutral, true)) actions.push_back(chat_action::ImportCalibrationFile{});
  if (!summary.missing_steps.empty()) {
    // The list of missing steps is longer than the window: it wraps.
    ImGui::PushTextWrapPos(0);
    ui::styled_text(fmt::format("Calibration: {} of {} steps — missing: {}", summary.calibration_done,
                                kCalibrationStepCount, fmt::join(summary.missing_steps, ", ")),
                    colours::kAmber, kSmall, "calibration summary");
    ImGui::PopTextWrapPos();
  } else {
    ui::styled_text(fmt::format("Calibration complete: {} of {} steps, game window {}x{}.", summary.calibration_done,
                                kCalibrationStepCount, summary.window_width, summary.window_height),
                    colours::kGreen, kSmall, "calibration summary");
  }
  if (!summary.calibration_status.text.empty()) {
    ui::styled_text(summary.calibration_status.text, summary.calibration_status.colour, kSmall, "calibration status");
  }
  note("In the posting account's window the app goes to the house, copies the coordinates and pastes them in the "
       "chat. The game window must keep the size it had when calibrated.");
  note("⚠ Posting through WebSocket can get the account muted by the game.", colours::kAmber);
  note("WebSocket posts on the game's own chat connection, exactly as the game posts. If it is closed the app waits "
       "for it, then reloads the game once (F5); if it still does not come back, the house goes to the screen as a "
       "backup (needs the calibration).");
  note("Generating the chat, inviting and removing players always go through the network, from the posting account.");
  separator();

  apply |= check_box("Remove from the chat anyone who is not on the list and not in a listed clan",
                     fields.options.cleanup);
  apply |= check_box("Only the app posts: delete any message from another account and remove whoever posted it",
                     fields.options.only_app_messages);
  note("Applies even to players on the list or in a listed clan: they stay out for 24 h and are not invited back in "
       "that time. The app's own accounts are never removed. Checked every 20 s during the auto search.");
  note("Removing works like the game's own 'remove': the player cannot rejoin for 24 h. It needs the posting account "
       "to be the chat's creator. The list is checked every 90 s during the auto search.");
  if (button("Apply to chat now", ui::palette::kMainAction, !state.chat_work_busy)) {
    actions.push_back(chat_action::ApplyListToChat{});
  }
  ImGui::SameLine();
  ui::styled_text(state.chat_options_status.text, state.chat_options_status.colour, kSmall, "chat options status");
  if (apply) actions.insert(actions.begin(), chat_action::Apply{});
}

std::string realm_text(std::optional<std::int64_t> realm) { return realm ? fmt::format("K{}", *realm) : std::string(); }

// Draws a table in an area `height` high and follows its clicks.
ui::TableOutcome table_in(const char* id, const std::vector<ui::TableColumn>& columns, std::size_t rows,
                          std::optional<std::size_t>& selection, const ui::CellText& cell, float height) {
  ui::TableOutcome outcome;
  if (ImGui::BeginChild(fmt::format("##{}_area", id).c_str(), ImVec2(-1, height))) {
    outcome = ui::show_table(id, columns, rows, selection, cell, {});
  }
  ImGui::EndChild();
  if (outcome.clicked_row) selection = outcome.clicked_row;
  return outcome;
}

}  // namespace

StatusLine chat_name_status(const std::string& chat_name, const ChatOptions& options) {
  if (names_generated_chat(chat_name, options)) return {"generated", colours::kGreen};
  if (!blank(chat_name)) return {"typed: it must already exist", colours::kGrey};
  return {"no chat", colours::kAmber};
}

ChatOptionsFields chat_options_fields(ChatOptionsState& state, std::string& chat_name) {
  return ChatOptionsFields{chat_name,
                           state.chat_options,
                           state.length_text,
                           state.hand_added_text,
                           state.scan_realms_text,
                           state.filter_text,
                           state.roster_clan_selection,
                           state.roster_player_selection,
                           state.found_clan_selection,
                           state.found_player_selection};
}

void roster_section(ChatOptionsFields& fields, const ChatOptionsView& view, std::vector<ChatOptionsAction>& actions) {
  const ChatOptionsState& state = view.state;
  const ChatOptions& options = fields.options;
  if (!ImGui::BeginTable("##roster_columns", 2, ImGuiTableFlags_SizingStretchSame)) return;
  ImGui::TableNextRow();

  // Left: who should be in the chat.
  ImGui::TableNextColumn();
  ui::styled_text(fmt::format("Who should be in the chat — {} clan(s), {} player(s)", options.clans.size(),
                              options.players.size()),
                  colours::kGreen, kStrong, "roster count");
  if (button("Remove clan", ui::palette::kDanger, fields.roster_clan_selection.has_value(),
             "Removes the selected clan and all its players from the list")) {
    actions.push_back(chat_action::RemoveClan{*fields.roster_clan_selection});
  }
  ImGui::SameLine();
  if (button("Remove player", ui::palette::kDanger, fields.roster_player_selection.has_value())) {
    actions.push_back(chat_action::RemovePlayer{*fields.roster_player_selection});
  }
  ImGui::SameLine();
  if (button("Clear list", ui::palette::kNeutral, !options.players.empty() || !options.clans.empty())) {
    actions.push_back(chat_action::ClearList{});
  }
  table_in("roster_clans", {{"Clan", 55}, {"Realm", 50}, {"Players", 55}, {"Name", 200}}, options.clans.size(),
           fields.roster_clan_selection,
           [&](std::size_t row, std::size_t column) -> std::string {
             const ChatClan& clan = options.clans[row];
             switch (column) {
               case 0: return clan.tag;
               case 1: return realm_text(clan.realm);
               case 2: return std::to_string(std::count_if(options.players.begin(), options.players.end(),
                                                           [&](const ChatMember& p) { return p.clan_id == clan.id; }));
               default: return clan.name;
             }
           },
           110);
  table_in("roster_players", {{"Player", 150}, {"Clan", 55}, {"Realm", 50}, {"Chat account", 150}},
           options.players.size(), fields.roster_player_selection,
           [&](std::size_t row, std::size_t column) -> std::string {
             const ChatMember& player = options.players[row];
             switch (column) {
               case 0: return player.name;
               case 1: return player.clan;
               case 2: return realm_text(player.realm);
               default: return player.account;
             }
           },
           190);
  ImGui::Dummy(ImVec2(0, 4));
  ui::styled_text("Add by hand, one per line:", ui::palette::kText, {11, true});
  ui::styled_text("player ID, chat account (qv:123456) or the name of a player found by a scan", colours::kGrey, kTiny);
  many_line_box("##hand_added", "Add by hand box", fields.hand_added_text, 3);
  if (button("Add to list", ui::palette::kMainAction, !state.chat_work_busy && !blank(fields.hand_added_text))) {
    actions.push_back(chat_action::AddByHand{});
  }

  // Right: the realm scan and what it found.
  ImGui::TableNextColumn();
  ui::styled_text("Scan realms for players and clans", colours::kBlueText, kStrong);
  ImGui::AlignTextToFramePadding();
  ui::styled_text("Realms", ui::palette::kText, {}, "Realms##label");
  ImGui::SameLine();
  line_box("##scan_realms", "Realms box", fields.scan_realms_text, 150, "282, 237, 12");
  ImGui::SameLine();
  if (state.chat_scan_running) {
    if (button("Stop##scan", ui::palette::kDanger, true)) actions.push_back(chat_action::StopScan{});
  } else if (button("Scan", ui::palette::kMainAction, true)) {
    actions.push_back(chat_action::ScanRealms{});
  }
  ImGui::SameLine();
  if (button("Clear##found", ui::palette::kNeutral, !state.chat_scan_running && !state.found_players.empty())) {
    actions.push_back(chat_action::ClearFound{});
  }
  line_box("##filter", "Filter box", fields.filter_text, -1, "filter by player name or clan tag");

  const std::string query = players::normalize_player_name(fields.filter_text);
  std::vector<const FoundClan*> clans;
  for (const auto& clan : state.found_clans) {
    if (clan_matches_filter(query, clan, state.clan_names)) clans.push_back(&clan);
  }
  std::vector<const players::PlayerProfile*> shown;
  for (const auto& player : state.found_players) {
    if (player_matches_filter(query, player)) shown.push_back(&player);
  }
  const bool clan_picked = fields.found_clan_selection && *fields.found_clan_selection < clans.size();
  const bool player_picked = fields.found_player_selection && *fields.found_player_selection < shown.size();
  if (button("Add whole clan", ui::palette::kSetUp, clan_picked)) {
    actions.push_back(chat_action::AddClan{clans[*fields.found_clan_selection]->id});
  }
  ImGui::SameLine();
  if (button("Add player", ui::palette::kSetUp, player_picked)) {
    actions.push_back(chat_action::AddPlayer{shown[*fields.found_player_selection]->account});
  }
  ui::styled_text(fmt::format("{} clan(s), {} player(s) found — select a row and click Add, or double-click it",
                              clans.size(), shown.size()),
                  colours::kGrey, kSmall, "found count");
  const auto clan_click = table_in(
      "found_clans", {{"Clan", 55}, {"Realm", 50}, {"Players", 55}, {"Name", 200}}, clans.size(),
      fields.found_clan_selection,
      [&](std::size_t row, std::size_t column) -> std::string {
        const FoundClan& clan = *clans[row];
        switch (column) {
          case 0: return clan.tag;
          case 1: return fmt::format("K{}", clan.realm);
          case 2: return std::to_string(clan.players);
          default: {
            const auto name = state.clan_names.find(clan.id);
            return name != state.clan_names.end() ? name->second : std::string();
          }
        }
      },
      130);
  if (clan_click.double_clicked_row) actions.push_back(chat_action::AddClan{clans[*clan_click.double_clicked_row]->id});
  const auto player_click = table_in(
      "found_players", {{"Player", 150}, {"Clan", 55}, {"Realm", 50}, {"Might", 70}}, shown.size(),
      fields.found_player_selection,
      [&](std::size_t row, std::size_t column) -> std::string {
        const players::PlayerProfile& player = *shown[row];
        switch (column) {
          case 0: return player.name;
          case 1: return player.clan;
          case 2: return fmt::format("K{}", player.realm);
          default: return players::compact_number(player.might);
        }
      },
      210);
  if (player_click.double_clicked_row) {
    actions.push_back(chat_action::AddPlayer{shown[*player_click.double_clicked_row]->account});
  }
  ImGui::EndTable();
}

std::vector<ChatOptionsAction> chat_options_window(ChatOptionsFields& fields, const ChatOptionsView& view) {
  std::vector<ChatOptionsAction> actions;
  chat_section(fields, view, actions);
  separator();
  // The list follows in the same scrolling window, so one scroll reaches
  // every part of it.
  roster_section(fields, view, actions);
  return actions;
}

}  // namespace qv::muster
