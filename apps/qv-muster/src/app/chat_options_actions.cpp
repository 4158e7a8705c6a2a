// The Chat options window's actions and its jobs' reports, carried out on
// the GUI thread.
#include "app/chat_options_actions.hpp"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/chat_jobs.hpp"
#include "search/search_fields.hpp"
#include "publishing/screen/calibration_steps.hpp"
#include "qv/config/text.hpp"
#include "qv/platform/folders.hpp"
#include "qv/players/player_names.hpp"
#include "qv/ui/dialogs.hpp"

namespace qv::muster {
namespace {

constexpr const char* kTitle = "Chat options";

// Removes one line equal to each of `entries` (trimmed) from `text`; the
// other lines stay as typed.
std::string without_entries(const std::string& text, std::vector<std::string> entries) {
  std::vector<std::string> kept;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = config::trim_space(line);
    const auto hit = std::find(entries.begin(), entries.end(), trimmed);
    if (hit != entries.end()) {
      entries.erase(hit);
    } else if (!trimmed.empty()) {
      kept.push_back(line);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return fmt::format("{}", fmt::join(kept, "\n"));
}

}  // namespace

std::shared_ptr<ChatWorkWindow> AppState::chat_work_window(const std::shared_ptr<AccountWindow>& window) const {
  if (!window) return nullptr;
  return start.chat_work_window ? start.chat_work_window(window) : std::shared_ptr<ChatWorkWindow>(window);
}

void AppState::apply_chat_options() {
  auto saved = save_chat_name();
  chat.chat_options.mode = names_generated_chat(side.chat_name, chat.chat_options) ? ChatMode::Auto : ChatMode::Fixed;
  refresh_calibration_status();
  chat.chat_options.length = parse_length_text(chat.length_text);
  {
    std::lock_guard lock(chat.shared_chat_options->mutex);
    chat.shared_chat_options->options = chat.chat_options.clone();
  }
  auto options_saved = save_search_key(kChatOptionsKey, chat_options_to_json(chat.chat_options));
  if (saved) saved = std::move(options_saved);
  // The workers have the options already; a file that did not take them
  // would lose them at the next start, so the user is told.
  if (!saved) chat.chat_options_status = {fmt::format("could not save the options: {}", saved.error()), colours::kRed};
}

std::shared_ptr<ChatWorkWindow> AppState::posting_window_or_warn() {
  const auto windows = game.posting_windows();
  auto candidate = windows.empty() ? nullptr : chat_work_window(windows.front());
  if (candidate && candidate->is_ready()) return candidate;
  ui::info_box(kTitle, "Connect to the game first: the account that posts to chat must be ready.");
  return nullptr;
}

std::vector<std::string> AppState::sync_own_chat_accounts() {
  std::vector<std::string> seen;
  for (const auto& window : game.windows) {
    auto work = chat_work_window(window);
    if (!work->is_ready()) continue;
    if (auto user = work->chat_user_of_window()) seen.push_back(std::move(*user));
  }
  if (chat.chat_options.merge_app_accounts(seen)) apply_chat_options();
  std::vector<std::string> own;
  const auto posting = game.posting_windows();
  for (std::size_t i = 1; i < posting.size(); ++i) {
    if (auto user = chat_work_window(posting[i])->chat_user_of_window()) own.push_back(std::move(*user));
  }
  return own;
}

ChatOptionsSummary chat_options_summary(const AppState& app) {
  ChatOptionsSummary summary;
  for (const auto& window : app.game.posting_windows()) {
    summary.posting_accounts.push_back(app.game.method_label(*window, MethodLabelForm::Dash));
  }
  {
    std::lock_guard lock(app.calibration.shared_calibration->mutex);
    const Calibration& store = app.calibration.shared_calibration->calibration;
    for (const auto& step : calibration_step_table()) summary.calibration_done += store.has_step(std::string(step.key));
    summary.window_width = store.viewport.width;
    summary.window_height = store.viewport.height;
  }
  {
    std::lock_guard lock(app.calibration.shared_calibration->mutex);
    summary.missing_steps = missing_calibration_steps(app.calibration.shared_calibration->calibration);
  }
  if (!app.calibration.wizard_open) summary.calibration_status = app.calibration.calibration_status;
  if (const auto folder = platform::old_install_config_folder()) {
    std::error_code ignored;
    summary.old_install_found = std::filesystem::exists(*folder / "calibration.json", ignored);
  }
  return summary;
}

void AppState::carry_out_chat_options(const std::vector<ChatOptionsAction>& actions) {
  for (const auto& action : actions) {
    std::visit(
        [this](const auto& a) {
          using A = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<A, chat_action::Apply>) {
            apply_chat_options();
          } else if constexpr (std::is_same_v<A, chat_action::CopyName>) {
            const std::string name = first_nonblank_line(side.chat_name);
            if (name.empty()) return;
            ImGui::SetClipboardText(name.c_str());
            chat.chat_options_status = {fmt::format("'{}' copied.", name), colours::kGreen};
          } else if constexpr (std::is_same_v<A, chat_action::GenerateChat>) {
            if (chat.chat_work_busy) return;
            auto window = posting_window_or_warn();
            if (!window) return;
            apply_chat_options();
            chat.chat_work_busy = true;
            chat.chat_options_status = {"creating the chat...", colours::kAmber};
            GenerateChatJob job{events.event_sink, sync_own_chat_accounts(), chat.chat_work_lock, window,
                                chat.shared_chat_options, start.clock};
            spawn_worker("generate chat", [job = std::move(job)] { generate_chat_task(job); });
          } else if constexpr (std::is_same_v<A, chat_action::ApplyListToChat>) {
            if (chat.chat_work_busy) return;
            auto window = posting_window_or_warn();
            if (!window) return;
            // The own accounts first: one seen for the first time is then in
            // the copy's "app_accounts" and never removed from the chat.
            auto own = sync_own_chat_accounts();
            apply_chat_options();
            ChatOptions snapshot = chat.chat_options.clone();
            auto names = chat_name_list(side.chat_name);
            if (snapshot.mode == ChatMode::Fixed && names.empty()) {
              ui::info_box(kTitle, "Generate a chat or type the name of an existing one first.");
              return;
            }
            if (snapshot.players.empty() && snapshot.clans.empty() && own.empty() && !snapshot.only_app_messages) {
              ui::info_box(kTitle, "The list is empty: add players or clans first.");
              return;
            }
            chat.chat_work_busy = true;
            chat.chat_options_status = {"applying the list to the chat...", colours::kAmber};
            ApplyRosterJob job{events.event_sink, std::move(snapshot), std::move(names), std::move(own),
                               chat.chat_work_lock, window, start.clock};
            spawn_worker("apply chat list", [job = std::move(job)] { apply_roster_task(job); });
          } else if constexpr (std::is_same_v<A, chat_action::Calibration>) {
            start_calibration();
          } else if constexpr (std::is_same_v<A, chat_action::ImportOldCalibration>) {
            if (const auto folder = platform::old_install_config_folder()) {
              calibration.import_old_calibration(*folder);
              refresh_calibration_status();
            }
          } else if constexpr (std::is_same_v<A, chat_action::ImportCalibrationFile>) {
            const auto file = ui::pick_file("calibration.json of the old Mustergate");
            if (file && file->has_parent_path()) {
              calibration.import_old_calibration(file->parent_path());
              refresh_calibration_status();
            }
          } else if constexpr (std::is_same_v<A, chat_action::RemoveClan>) {
            if (a.row >= chat.chat_options.clans.size()) return;
            chat.chat_options.remove_clan(chat.chat_options.clans[a.row].id);
            chat.roster_clan_selection.reset();
            chat.roster_player_selection.reset();
            apply_chat_options();
          } else if constexpr (std::is_same_v<A, chat_action::RemovePlayer>) {
            if (a.row >= chat.chat_options.players.size()) return;
            chat.chat_options.remove_player(chat.chat_options.players[a.row].account);
            chat.roster_player_selection.reset();
            apply_chat_options();
          } else if constexpr (std::is_same_v<A, chat_action::ClearList>) {
            if (!ui::confirm_yes_no("Clear list", "Remove every player and clan from the list?\n\nNobody is removed from "
                                                  "the chat until you apply the list.")) {
              return;
            }
            chat.chat_options.players.clear();
            chat.chat_options.clans.clear();
            chat.roster_clan_selection.reset();
            chat.roster_player_selection.reset();
            apply_chat_options();
          } else if constexpr (std::is_same_v<A, chat_action::AddClan>) {
            const auto clan = std::find_if(chat.found_clans.begin(), chat.found_clans.end(),
                                           [&](const FoundClan& c) { return c.id == a.clan_id; });
            if (clan == chat.found_clans.end()) return;
            const auto name = chat.clan_names.find(clan->id);
            const std::string tag = clan->tag;
            const auto added = chat.chat_options.add_clan_with_members(
                ChatClan{clan->id, clan->tag, name != chat.clan_names.end() ? name->second : "", clan->realm},
                members_of_clan(chat.found_players, a.clan_id));
            chat.chat_options_status = {fmt::format("Clan [{}] added with {} new player(s).", tag, added), colours::kGreen};
            apply_chat_options();
          } else if constexpr (std::is_same_v<A, chat_action::AddPlayer>) {
            const auto player = std::find_if(chat.found_players.begin(), chat.found_players.end(),
                                             [&](const players::PlayerProfile& p) { return p.account == a.account; });
            if (player == chat.found_players.end()) return;
            const std::string name = player->name;
            const bool added = chat.chat_options.add_player(profile_to_member(*player));
            chat.chat_options_status = {
                added ? fmt::format("{} added to the list.", name) : fmt::format("{} was already on the list.", name),
                colours::kGreen};
            apply_chat_options();
          } else if constexpr (std::is_same_v<A, chat_action::ClearFound>) {
            chat.found_players.clear();
            chat.merge_scan_results({});
          } else if constexpr (std::is_same_v<A, chat_action::ScanRealms>) {
            if (chat.chat_scan_running) return;
            if (searches.runs.auto_on() || searches.runs.manual_on()) {
              ui::info_box("Scan realms", "Stop the house search first: both read the realm through the same window.");
              return;
            }
            auto realms = parse_realm_numbers(chat.scan_realms_text);
            if (realms.empty()) {
              ui::info_box("Scan realms", "Enter at least one realm number.");
              return;
            }
            auto window = posting_window_or_warn();
            if (!window) return;
            save_search_key("chat_scan_realms", config::trim_space(chat.scan_realms_text));
            chat.chat_scan_running = true;
            chat.scan_stop->store(false);
            ScanPlayersJob job{events.event_sink,     std::move(realms),   window,
                               speed_preset(side.pace), side.parallel_requests, chat.scan_stop,
                               chat.running_scanner,  shared.realm_hosts,  start.clock};
            spawn_worker("chat scan", [job = std::move(job)] { scan_players_task(job); });
          } else if constexpr (std::is_same_v<A, chat_action::StopScan>) {
            stop_chat_scan();
          } else if constexpr (std::is_same_v<A, chat_action::AddByHand>) {
            auto entries = hand_added_entries(chat.hand_added_text);
            if (entries.empty() || chat.chat_work_busy) return;
            // The task's own rule of a player id: an id that no found player
            // has (as typed) is asked of the page.
            const bool needs_page = std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
              if (entry.find(':') != std::string::npos || !player_id_entry(entry)) return false;
              return std::none_of(chat.found_players.begin(), chat.found_players.end(),
                                  [&](const players::PlayerProfile& p) { return std::to_string(p.id) == entry; });
            });
            std::shared_ptr<ChatWorkWindow> window;
            if (needs_page) {
              window = posting_window_or_warn();
              if (!window) return;
            }
            chat.chat_work_busy = true;
            AddByHandJob job{events.event_sink, std::move(entries), std::move(window), chat.found_players};
            spawn_worker("add players", [job = std::move(job)] { add_by_hand_task(job); });
          }
        },
        action);
  }
}

void AppState::on_chat_options_event(ChatOptionsEvent event) {
  std::visit(
      [this](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ChatOptionsEvent::Status>) {
          chat.chat_options_status = {std::move(e.text), e.colour};
        } else if constexpr (std::is_same_v<E, ChatOptionsEvent::ScanResults>) {
          chat.merge_scan_results(std::move(e.profiles));
        } else if constexpr (std::is_same_v<E, ChatOptionsEvent::ClanNames>) {
          for (auto& [id, name] : e.names) chat.clan_names[id] = std::move(name);
        } else if constexpr (std::is_same_v<E, ChatOptionsEvent::ScanDone>) {
          chat.chat_scan_running = false;
        } else if constexpr (std::is_same_v<E, ChatOptionsEvent::ChatWorkDone>) {
          chat.chat_work_busy = false;
        } else if constexpr (std::is_same_v<E, ChatOptionsEvent::ChatGenerated>) {
          side.chat_name = e.name;
          chat.chat_options.current = GeneratedChat{e.name, e.url};
          apply_chat_options();
        } else if constexpr (std::is_same_v<E, ChatOptionsEvent::HandAdded>) {
          std::size_t added = 0;
          for (auto& member : e.members) added += chat.chat_options.add_player(std::move(member)) ? 1 : 0;
          apply_chat_options();
          chat.chat_work_busy = false;
          // Only the lines the job resolved leave the box: what was typed
          // while it ran stays.
          chat.hand_added_text = without_entries(chat.hand_added_text, e.found_entries);
          if (!e.not_found.empty()) {
            chat.chat_options_status = {
                fmt::format("{} added; {} not found (left in the box). Names only match players from a scan.", added,
                            e.not_found.size()),
                colours::kAmber};
          } else {
            chat.chat_options_status = {fmt::format("{} player(s) added to the list.", added), colours::kGreen};
          }
        }
      },
      event.kind);
}

}  // namespace qv::muster
