// The manual search: a typed list of realms swept once by every ready game
// window in parallel, houses only listed, nothing posted.
//
// The worker shares one RealmQueue between one thread per window; each
// realm's outcome goes to the GUI as UiEvent::RealmState and log lines, the
// houses through each window's own sweep callback, and the end as
// UiEvent::ManualSearchFinished with the run's number. The run's own
// stop flag ends it: the windows take no further realm, the sweeps in
// progress end after their requests in flight, the realms never taken are
// reported "cancelled".
//
// Threads: manual_search_task runs on its worker thread, never touches the
// application state and reports only through the sink.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "app/search_runs.hpp"
#include "app/ui_event.hpp"
#include "qv/base/clock.hpp"
#include "search/realm_list.hpp"
#include "search/search_routes.hpp"

namespace qv::muster {

struct ManualSearchJob {
  UiEventSink sink;
  std::uint64_t run = 0;                 // the run's number, echoed in its end event
  std::vector<std::int64_t> realms;      // in order, no repeats
  std::vector<std::shared_ptr<SearchWindow>> windows;  // the ready windows, in window order
  Millis pause{400};
  SearchRuns::RunStop stop;              // this run's own stop flag
  std::shared_ptr<RealmDirectory> directory;  // realm hosts and blocked realms
  std::uint64_t ids_per_request = 25;
  std::uint64_t parallel = 1;
};

// The worker body: holds the keep-awake counter for its whole run and
// always ends with ManualSearchFinished, whatever a window threw.
void manual_search_task(const ManualSearchJob& job);

// One window's loop over the shared queue until the run's stop flag is set.
void scan_one_realm(SearchWindow& window, RealmQueue& queue, const ManualSearchJob& job);

}  // namespace qv::muster
