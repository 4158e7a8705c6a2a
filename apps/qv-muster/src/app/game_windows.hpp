// The game windows of the application: the callbacks through which a
// window reports to the GUI, and the worker jobs that open, connect and
// watch the windows and learn realm hosts from the capture logs.
//
// Every job here runs on a worker thread, holds its own copy of the event
// sink and shared handles of the windows, and reports only by UiEvents.
// The callbacks run on the windows' own threads (several sweep request
// threads at once); they touch only their copies, the shared set of houses
// already reported (one short lock per house) and the channel.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "app/ui_event.hpp"
#include "qv/base/clock.hpp"
#include "qv/game/realm_hosts.hpp"

namespace qv::muster {

// What a window reports, each called on the window's own threads.
struct WindowCallbacks {
  game::MessageSink session_log;
  PageBridgeHandler page_bridge;
  RealmProgressCallback sweep_results;
};

// The houses the windows have reported, shared by every window's sweep
// callback so that a house reaches the GUI once however many windows or
// snapshots contain it. Emptied only when the user clears the list.
struct SeenHouses {
  std::mutex mutex;
  std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> houses;  // Guarded by mutex.
};

struct WindowJobTimings {
  Millis watch_delay{800};      // before the watcher tests the ports
  Millis after_launch{1500};    // after a browser was started
  Millis learn_delay{1500};     // before the realm hosts are learned
};

// "K{}  {}/{} chunks · {} house(s) · {:.0}s" for a window sweeping
// `realm`, "idle" without one.
std::string sweep_progress_text(std::optional<std::int64_t> realm, const SweepProgress& progress);

// The log line of one page bridge call, or none for the calls that are
// only noise (the shop warning comes first, whatever the method).
std::optional<std::string> page_bridge_line(const std::string& label, const std::string& method,
                                            const nlohmann::json& params);

// The three callbacks of the window labelled `label`.
WindowCallbacks window_callbacks(std::string label, UiEventSink sink, std::shared_ptr<SeenHouses> seen);

// A window for `account` reporting through `sink`, with its recording
// switch set; nothing is opened.
std::shared_ptr<AccountWindow> make_game_window(config::Account account, const config::Json& settings, UiEventSink sink,
                                                std::shared_ptr<SeenHouses> seen, bool record_traffic,
                                                AccountWindowOptions options = {});

// Worker bodies.
// Starts each window's browser unless its port already answers, then
// reports every window given as WindowsChanged.
void open_windows_task(const UiEventSink& sink, const WindowList& windows, Clock& clock,
                       const WindowJobTimings& timings = {});
// Opens every window at once (one thread each) and reports the ready
// flags by label as ConnectFinished.
void connect_task(const UiEventSink& sink, const WindowList& windows);
// After a short wait, reports the windows whose DevTools port answers.
void window_watch_task(const UiEventSink& sink, const WindowList& windows, Clock& clock,
                       const WindowJobTimings& timings = {});
// Scans the capture logs of `logs_folder` on a copy of the realm hosts and
// merges what the scan added or changed into the shared map (saved), so
// that hosts learned meanwhile by another job stay.
// Puts into `hosts` what a scan changed from `before` to `after` (hosts
// added or replaced), under its mutex, saves the merged map and returns the
// number of realms with a host. A failed save leaves its text in
// `save_error` when given.
std::size_t merge_learned_hosts(game::SharedRealmHosts& hosts, const std::map<std::int64_t, std::string>& before,
                                const std::map<std::int64_t, std::string>& after, std::string* save_error = nullptr);
void learn_realm_hosts_task(const std::shared_ptr<game::SharedRealmHosts>& hosts, const UiEventSink& sink,
                            Clock& clock, const std::filesystem::path& logs_folder,
                            const WindowJobTimings& timings = {});

}  // namespace qv::muster
