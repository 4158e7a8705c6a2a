#include "app/game_windows.hpp"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <thread>
#include <vector>

#include "qv/config/text.hpp"
#include "qv/base/thread.hpp"
#include "qv/config/json_values.hpp"

namespace qv::muster {

std::string sweep_progress_text(std::optional<std::int64_t> realm, const SweepProgress& progress) {
  if (!realm) return "idle";
  const std::uint64_t done = progress.answered + progress.failed;
  const std::uint64_t total = progress.total == 0 ? 1 : progress.total;
  return fmt::format("K{}  {}/{} chunks · {} house(s) · {:.0f}s", *realm, done, total, progress.houses.size(),
                     progress.elapsed_s);
}

std::optional<std::string> page_bridge_line(const std::string& label, const std::string& method,
                                            const nlohmann::json& params) {
  const std::string text = params.is_string() ? params.get<std::string>()
                                              : params.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  for (const char* shop : {"startBankPreloader", "bankOpened", "storageOpened"}) {
    if (text.find(shop) != std::string::npos) {
      return fmt::format("⚠ [{}] the game opened the SHOP — it will be closed before posting", label);
    }
  }
  if (method == "setPreloaderProgress" || method == "analyticsEvent" || method == "dontKillMePls") return std::nullopt;
  return fmt::format("bridge ← [{}]: {}  {}", label, method, config::first_chars(text, 200));
}

WindowCallbacks window_callbacks(std::string label, UiEventSink sink, std::shared_ptr<SeenHouses> seen) {
  WindowCallbacks callbacks;
  callbacks.session_log = [label, sink](const std::string& message) {
    send_ui_event(sink, UiEvent::Log{fmt::format("[{}] {}", label, message)});
  };
  callbacks.page_bridge = [label, sink](const std::string& method, const nlohmann::json& params) {
    if (auto line = page_bridge_line(label, method, params)) send_ui_event(sink, UiEvent::Log{std::move(*line)});
  };
  callbacks.sweep_results = [label, sink, seen = std::move(seen)](std::optional<std::int64_t> realm,
                                                                  const SweepProgress& progress) {
    for (const auto& house : progress.houses) {
      bool fresh = false;
      {
        std::lock_guard lock(seen->mutex);
        fresh = seen->houses.emplace(house.k, house.x, house.y).second;
      }
      if (fresh) send_ui_event(sink, UiEvent::HouseFound{house});
    }
    const std::uint64_t done = progress.answered + progress.failed;
    const std::uint64_t total = progress.total == 0 ? 1 : progress.total;
    send_ui_event(sink, UiEvent::Progress{label, sweep_progress_text(realm, progress), float(double(done) / double(total))});
  };
  return callbacks;
}

std::shared_ptr<AccountWindow> make_game_window(config::Account account, const config::Json& settings, UiEventSink sink,
                                                std::shared_ptr<SeenHouses> seen, bool record_traffic,
                                                AccountWindowOptions options) {
  const std::string label = config::account_label(account);
  auto callbacks = window_callbacks(label, std::move(sink), std::move(seen));
  auto window = AccountWindow::create(std::move(account), settings, std::move(callbacks.session_log),
                                      std::move(callbacks.page_bridge), std::move(callbacks.sweep_results),
                                      std::move(options));
  window->game_window()->set_record_traffic(record_traffic);
  return window;
}

void open_windows_task(const UiEventSink& sink, const WindowList& windows, Clock& clock,
                       const WindowJobTimings& timings) {
  for (const auto& window : windows) {
    const auto& browser = window->game_window()->devtools_browser();
    const auto port = window->game_window()->devtools_port();
    if (browser->is_port_open()) {
      send_ui_event(sink, UiEvent::Log{fmt::format("[{}] there was already a window on port {}.", window->label(), port)});
    } else if (browser->launch()) {
      clock.sleep_for(timings.after_launch);
      send_ui_event(sink, UiEvent::Log{fmt::format("[{}] window opened on port {}.", window->label(), port)});
    } else {
      send_ui_event(sink, UiEvent::Log{fmt::format("[{}] could not open the window.", window->label())});
    }
  }
  send_ui_event(sink, UiEvent::WindowsChanged{windows});
}

void connect_task(const UiEventSink& sink, const WindowList& windows) {
  std::mutex mutex;
  std::map<std::string, bool> ready;  // Guarded by mutex.
  {
    std::vector<std::jthread> threads;
    threads.reserve(windows.size());
    for (const auto& window : windows) {
      // Each window connects on its own thread; a fault in one becomes a
      // crash report instead of ending the process unexplained.
      threads.push_back(start_scoped_thread("connect " + window->label(), [&mutex, &ready, window] {
        const bool opened = window->game_window()->open();
        std::lock_guard lock(mutex);
        ready[window->label()] = opened;
      }));
    }
  }
  send_ui_event(sink, UiEvent::ConnectFinished{std::move(ready)});
}

void window_watch_task(const UiEventSink& sink, const WindowList& windows, Clock& clock,
                       const WindowJobTimings& timings) {
  clock.sleep_for(timings.watch_delay);
  WindowList open;
  for (const auto& window : windows) {
    if (window->game_window()->devtools_browser()->is_port_open()) open.push_back(window);
  }
  send_ui_event(sink, UiEvent::WindowsChanged{std::move(open)});
}

std::size_t merge_learned_hosts(game::SharedRealmHosts& hosts, const std::map<std::int64_t, std::string>& before,
                                const std::map<std::int64_t, std::string>& after, std::string* save_error) {
  std::lock_guard lock(hosts.mutex);
  for (const auto& [realm, host] : after) {
    const auto it = before.find(realm);
    if (it == before.end() || it->second != host) hosts.hosts.insert_url(realm, host);
  }
  if (auto saved = hosts.hosts.save(); !saved && save_error) *save_error = saved.error();
  return hosts.hosts.realms().size();
}

void learn_realm_hosts_task(const std::shared_ptr<game::SharedRealmHosts>& hosts, const UiEventSink& sink,
                            Clock& clock, const std::filesystem::path& logs_folder,
                            const WindowJobTimings& timings) {
  clock.sleep_for(timings.learn_delay);
  game::RealmHosts copy;
  {
    std::lock_guard lock(hosts->mutex);
    copy = hosts->hosts;
  }
  const auto before = copy.hosts();
  const std::uint64_t learned = game::scan_logs_for_realms(copy, logs_folder);
  if (learned == 0) return;
  std::string save_error;
  const std::size_t known = merge_learned_hosts(*hosts, before, copy.hosts(), &save_error);
  send_ui_event(sink, UiEvent::Log{fmt::format("{} realm address(es) learned from the logs ({} known realms).", learned, known)});
  if (!save_error.empty()) send_ui_event(sink, UiEvent::Log{fmt::format("Realm addresses not saved: {}", save_error)});
}

}  // namespace qv::muster
