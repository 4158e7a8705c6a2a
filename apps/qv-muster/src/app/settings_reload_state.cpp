// The settings hot reload as the application state runs it.
#include <fmt/format.h>

#include "app/app_state.hpp"

namespace qv::muster {

void AppState::check_settings() {
  // A chat-options scan reads through a window that a reload may close.
  const bool busy = searches.runs.any_on() || game.connecting || chat.chat_scan_running;
  const auto step =
      settings_watch.check(start.clock->now(), [this] { return settings_file_stamps(config_paths); }, busy);
  if (step == SettingsWatch::Step::Announce) log(kSettingsChangedNotice);
  if (step == SettingsWatch::Step::Reload) reload_settings();
}

void AppState::reload_settings() {
  // Stamped before reading: a save landing while we read is seen next time.
  SettingsStamps stamps = settings_file_stamps(config_paths);
  // Read again, the file is checked again: what the next write would
  // replace is kept aside first.
  if (const auto damage = check_settings_file()) log(config::damaged_file_line(*damage));
  settings = load_app_settings(kConfigFile, config_paths.settings_file);
  bool wrote_accounts = false;
  const auto accounts = load_or_create_accounts(config_paths.accounts_file, &wrote_accounts);
  if (wrote_accounts) stamps.accounts = file_stamp(config_paths.accounts_file);  // our own "Account 1"
  game.posting_ports = posting_ports_of(accounts);
  game.record_traffic = record_traffic_setting(settings);

  WindowList kept_or_new;
  std::vector<bool> kept(game.windows.size(), false);
  std::vector<std::string> added;
  for (const auto& account : accounts) {
    std::shared_ptr<AccountWindow> window;
    for (std::size_t i = 0; i < game.windows.size() && !window; ++i) {
      // A window serves one account only, even when two accounts look alike.
      if (!kept[i] && same_window_account(game.windows[i]->game_window()->account(), account)) {
        kept[i] = true;
        window = game.windows[i];
        window->game_window()->set_record_traffic(game.record_traffic);
      }
    }
    if (!window) {
      window = make_game_window(account, settings, events.event_sink, shared.seen_houses, game.record_traffic,
                                start.window_options);
      added.push_back(window->label());
    }
    kept_or_new.push_back(std::move(window));
  }
  std::vector<std::string> disconnected;
  for (std::size_t i = 0; i < game.windows.size(); ++i) {
    if (kept[i]) continue;
    game.windows[i]->close();
    disconnected.push_back(game.windows[i]->label());
    search.progress_lines.erase(game.windows[i]->label());
  }
  game.windows = std::move(kept_or_new);

  std::vector<std::string> posting;
  for (const auto& window : game.posting_windows()) posting.push_back(window->label());
  log(settings_applied_line(game.windows.size(), added, disconnected, posting));
  if (!added.empty()) spawn_window_watcher();
  settings_watch.loaded(stamps);
}

}  // namespace qv::muster
