#include "app/found_house_list.hpp"

namespace qv::muster {

FoundHouseList FoundHouseList::load(std::filesystem::path file) {
  FoundHouseList list;
  list.houses = load_found_houses(file);
  list.file = std::move(file);
  return list;
}

bool FoundHouseList::add(const HouseRecord& house, std::chrono::system_clock::time_point now) {
  if (!add_found_house(houses, found_house_of(house, now))) return false;
  selected.reset();
  save_found_houses(file, houses);
  return true;
}

void FoundHouseList::clear() {
  houses.clear();
  selected.reset();
  save_found_houses(file, houses);
}

}  // namespace qv::muster
