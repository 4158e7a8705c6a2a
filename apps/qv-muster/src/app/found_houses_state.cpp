// The houses list of the state: what a reported house and "Clear" change.
#include "app/app_state.hpp"

namespace qv::muster {

void AppState::add_found_house(const HouseRecord& house) {
  found.add(house, start.clock->wall_now());
}

void AppState::clear_found_houses() {
  found.clear();
  {
    // A house found again is reported, listed and posted again.
    std::lock_guard lock(shared.seen_houses->mutex);
    shared.seen_houses->houses.clear();
  }
  shared.post_history->clear();
}

}  // namespace qv::muster
