// The searches of the application state: what the central and side panels
// show of them, and which run. GUI thread only; a run's context is shared
// with its workers.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/search_runs.hpp"
#include "app/status_line.hpp"
#include "search/search_context.hpp"

namespace qv::muster {

// The search's status as the central panel shows it.
struct SearchStatus {
  std::string progress_text = "stopped";
  StatusLine search_status{"stopped", colours::kGrey};
  std::map<std::string, std::string> progress_lines;  // window label to its last progress text
  float progress_fraction = 0.0f;
  std::map<std::int64_t, std::string> realm_states;  // "found", "cancelled", the manual search's texts
};

// The searches that run and what they sweep. A search counts as running
// from its start until its worker's end event (runs). GUI thread only.
struct SearchRunState {
  SearchRuns runs;
  std::vector<std::int64_t> queue_realms;      // the realms under "Queue progress"
  std::shared_ptr<SearchContext> auto_search;  // the last auto search's context

  // A search starts over `realms`: they are the queue, every one "queued"
  // in `status`, the states of earlier realms forgotten.
  void show_queue(std::vector<std::int64_t> realms, SearchStatus& status);
  // A click on the auto-search button while a search runs: the auto search
  // is asked to stop after its current batch (and says so in `status`).
  // True when no search may start now.
  bool stop_auto(SearchStatus& status);
};

}  // namespace qv::muster
