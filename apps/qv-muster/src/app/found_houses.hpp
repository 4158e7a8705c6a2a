// The list of houses the game windows found: the houses table's rows and
// logs/casas_mercenarios.json.
//
// One row per (k, x, y), newest first. The list is rewritten whole to the
// file after every change (atomically: a write cut short must not leave a
// truncated list that the next start reads as empty) and read back at
// start. GUI thread only.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "search/sweeper.hpp"

namespace qv::muster {

struct FoundHouse {
  std::int64_t k = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t marchas = 0;    // marches heading to it when found
  std::int64_t jogadores = 0;  // distinct players among them (unnamed ones count as one)
  std::int64_t unidades = 0;   // sum of the known unit counts, saturated at the 64-bit limits
  std::optional<double> primeira_chegada;  // earliest arrival, Unix seconds; none without marches
  std::string quando;                      // local time when listed, "%Y-%m-%dT%H:%M:%S"

  bool operator==(const FoundHouse&) const = default;
};

inline constexpr const char* kFoundHousesFile = "logs/casas_mercenarios.json";
// The list's size bound: some 200 bytes a house, so about 300,000 houses,
// three times the table's design load.
inline constexpr std::uint64_t kMaxFoundHousesFileBytes = 64ull << 20;

// The row for `house`, listed at `now` (its "quando").
FoundHouse found_house_of(const HouseRecord& house, std::chrono::system_clock::time_point now);

// Puts `house` at the front unless a row with its k, x and y exists. True
// when it was added.
bool add_found_house(std::vector<FoundHouse>& list, const FoundHouse& house);

nlohmann::ordered_json found_house_to_json(const FoundHouse& house);
// None when `value` is no valid entry ("k", "x" and "y" must be JSON
// integers in the signed 64-bit range; the other keys fall back).
std::optional<FoundHouse> found_house_from_json(const nlohmann::ordered_json& value);

// Writes `list` to `path` as a two-space-indented array (the folder is made
// when missing). Failures are ignored: the list in memory is what counts.
void save_found_houses(const std::filesystem::path& path, const std::vector<FoundHouse>& list);
// The valid entries of `path`, newest "quando" first (stable), a repeated
// (k, x, y) kept once; empty when the file is missing or no array (a file
// that is there but no array is copied aside first, since the next save
// replaces it).
std::vector<FoundHouse> load_found_houses(const std::filesystem::path& path);

}  // namespace qv::muster
