// The blocked list and the manual search as the side panel drives them.
#include <fmt/format.h>

#include <chrono>
#include <mutex>

#include "app/app_state.hpp"
#include "app/auto_search_events.hpp"
#include "app/manual_search.hpp"
#include "app/realm_directory.hpp"
#include "app/search_plan.hpp"
#include "search/search_fields.hpp"
#include "qv/ui/dialogs.hpp"

namespace qv::muster {

void AppState::apply_blocked_realms() {
  const auto realms = parse_realm_numbers(side.blocked);
  if (shared.blocked_realms->replace(realms)) {
    log(fmt::format("blocked realms: {}", realms.empty() ? std::string("none") : join_comma(realms)));
  }
}

void AppState::manual_search_button() {
  if (searches.runs.manual_on()) {
    // Stop: the run's flag goes off at once; every window's sweep ends after
    // its requests in flight. The button reads "Stop" until the run's end.
    if (searches.runs.stop_manual()) {
      for (const auto& window : game.windows) window->request_stop();
      log("Stopping after the current batch...");
    }
    return;
  }
  if (searches.runs.auto_on()) return;  // the auto search holds the windows' sweeps

  std::vector<std::shared_ptr<SearchWindow>> ready;
  std::vector<std::string> labels;
  for (const auto& window : game.windows) {
    if (!window->is_ready()) continue;
    ready.push_back(window);
    labels.push_back(window->label());
  }
  if (ready.empty()) {
    ui::info_box("Warning", "Connect to the game before searching.");
    return;
  }
  apply_blocked_realms();
  const auto realms = parse_realm_numbers(side.manual_realms_text);
  if (realms.empty()) {
    ui::info_box("Warning", "Enter at least one realm number.");
    return;
  }
  const bool all_blocked = std::all_of(realms.begin(), realms.end(),
                                       [&](std::int64_t realm) { return shared.blocked_realms->contains(realm); });
  if (all_blocked) {
    ui::info_box("Warning", "All realms in this list are blocked.\n\nRemove them from the blocked list or pick others.");
    return;
  }
  const SpeedPreset preset = speed_preset(side.pace);
  if (!ui::confirm_yes_no("Start the search?",
                          manual_search_question(realms.size(), labels, preset, side.parallel_requests))) {
    return;
  }

  show_search_queue(realms);
  const auto run = searches.runs.start_manual();
  log(fmt::format("MANUAL SEARCH STARTED at {} ({} realm(s) in {} window(s))...", time_of_day(start.clock->wall_now()),
                  realms.size(), ready.size()));

  ManualSearchJob job;
  job.sink = events.event_sink;
  job.run = run.id;
  job.realms = realms;
  job.windows = std::move(ready);
  job.pause = preset.pause;
  job.stop = run.stop;
  job.directory = std::make_shared<AppRealmDirectory>(shared.realm_hosts, shared.blocked_realms);
  job.ids_per_request = preset.chunk_ids;
  job.parallel = side.parallel_requests;
  spawn_worker("manual search", [job = std::move(job)] { manual_search_task(job); });
}

}  // namespace qv::muster
