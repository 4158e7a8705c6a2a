// What the GUI thread does with the game windows: the "Open windows" and
// Connect / Disconnect buttons, the first frame's watcher and the lists of
// open windows that the jobs report.
#include <fmt/format.h>

#include <algorithm>

#include "app/app_state.hpp"
#include "qv/ui/dialogs.hpp"

namespace qv::muster {

void AppState::open_windows() {
  spawn_worker("open windows", [sink = events.event_sink, windows = game.windows, timings = start.job_timings] {
    open_windows_task(sink, windows, system_clock(), timings);
  });
}

void AppState::spawn_connect(WindowList windows) {
  game.connecting = true;
  spawn_worker("connect", [sink = events.event_sink, windows = std::move(windows)] { connect_task(sink, windows); });
}

void AppState::spawn_window_watcher() {
  spawn_worker("window watcher", [sink = events.event_sink, windows = game.windows, timings = start.job_timings] {
    window_watch_task(sink, windows, system_clock(), timings);
  });
}

void AppState::on_windows_changed(const WindowList& list) {
  if (list.empty()) {
    log("No game window open: click Open windows, then Connect.");
    return;
  }
  if (game.connecting) {
    game.pending_windows = list;
    return;
  }
  // A list from before a settings reload may name windows that were
  // replaced since: only windows still in the list of the state connect.
  WindowList waiting;
  for (const auto& window : list) {
    const bool current = std::find(game.windows.begin(), game.windows.end(), window) != game.windows.end();
    if (current && !window->is_ready()) waiting.push_back(window);
  }
  if (waiting.empty()) return;
  log(fmt::format("{} open window(s) not connected: connecting automatically...", waiting.size()));
  game.auto_connect = true;
  spawn_connect(std::move(waiting));
}

void AppState::toggle_connection() {
  if (game.connecting) return;
  const bool any_ready = std::any_of(game.windows.begin(), game.windows.end(), [](const auto& w) { return w->is_ready(); });
  if (any_ready) {
    for (const auto& window : game.windows) window->close();
    log("Disconnected from all windows.");
    return;
  }
  if (game.windows.empty()) {
    ui::info_box("Connect", "Set up at least one account in Settings (button at the top right of this window).");
    return;
  }
  spawn_connect(game.windows);
}

}  // namespace qv::muster
