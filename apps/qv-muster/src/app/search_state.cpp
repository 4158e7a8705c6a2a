#include "app/search_state.hpp"

#include "app/auto_search_events.hpp"

namespace qv::muster {

void SearchRunState::show_queue(std::vector<std::int64_t> realms, SearchStatus& status) {
  queue_realms = std::move(realms);
  status.realm_states.clear();
  mark_realms_queued(queue_realms, status.realm_states);
}

bool SearchRunState::stop_auto(SearchStatus& status) {
  // A click while a run is on (welcome post and run's end included) stops
  // it; it never starts a second run.
  if (runs.auto_on()) {
    if (auto_search) auto_search->stop();
    status.search_status = {"stopping after the current batch...", colours::kAmber};
    return true;
  }
  return runs.manual_on();  // the manual search holds the windows' sweeps
}

}  // namespace qv::muster
