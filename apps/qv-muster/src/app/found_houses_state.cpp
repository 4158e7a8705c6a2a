// The houses list of the state: what a reported house and "Clear" change.
#include "app/app_state.hpp"

namespace qv::muster {

void AppState::add_found_house(const HouseRecord& house) {
  if (!muster::add_found_house(found_houses, found_house_of(house, start.clock->wall_now()))) return;
  selected_house.reset();
  save_found_houses(kFoundHousesFile, found_houses);
}

void AppState::clear_found_houses() {
  found_houses.clear();
  selected_house.reset();
  save_found_houses(kFoundHousesFile, found_houses);
  {
    // A house found again is reported, listed and posted again.
    std::lock_guard lock(shared.seen_houses->mutex);
    shared.seen_houses->houses.clear();
  }
  shared.post_history->clear();
}

}  // namespace qv::muster
