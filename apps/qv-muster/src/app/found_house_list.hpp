// The houses table's list in the application state: the houses found,
// newest first, the selected row, and the file that keeps them
// (found_houses.hpp). GUI thread only.
#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/found_houses.hpp"

namespace qv::muster {

struct FoundHouseList {
  std::filesystem::path file;
  std::vector<FoundHouse> houses;
  std::optional<std::size_t> selected;

  // The list of `file` as the last run left it.
  static FoundHouseList load(std::filesystem::path file);

  // Lists `house` as found at `now` unless it is listed; when it is, the
  // selection goes (the rows moved) and the list is saved. True when added.
  bool add(const HouseRecord& house, std::chrono::system_clock::time_point now);
  // Empties the list and the selection and saves it.
  void clear();
};

}  // namespace qv::muster
