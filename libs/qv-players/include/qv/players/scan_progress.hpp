// What a realm scan tells while it runs and when it ends.
//
// ScanProgress is the value record a scanner's progress callback receives
// after every finished request; ScanReport is what PlayerScanner::scan_realm
// returns, its first part being the final ScanProgress. Plain values; any
// thread may read one that no thread writes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qv/players/records.hpp"

namespace qv::players {

enum class ScanPhase { Map = 0, Profiles = 1, Done = 2 };

// "Map", "Profiles" or "Done".
std::string_view phase_text(ScanPhase phase);

inline constexpr std::uint64_t kMapChunkCount = 2500;

struct ScanProgress {
  std::int64_t realm = 0;
  std::vector<std::string> errors;   // in the order they were recorded
  std::uint64_t city_count = 0;      // owners found, set when the map phase ends
  std::uint64_t player_count = 0;    // profiles kept so far
  std::uint64_t map_total = kMapChunkCount;
  std::uint64_t map_done = 0;        // chunk ids answered or given up
  std::uint64_t map_failed = 0;      // chunk ids given up
  std::uint64_t profiles_total = 0;  // owner ids to ask, set when the map phase ends
  std::uint64_t profiles_done = 0;   // owner ids answered or given up
  std::uint64_t profiles_failed = 0; // owner ids given up
  std::uint64_t requests = 0;        // finished requests, answered or not
  std::uint64_t reply_bytes = 0;     // decoded size of the answers used
  double elapsed_secs = 0.0;         // since the scan started
  ScanPhase phase = ScanPhase::Map;

  bool operator==(const ScanProgress&) const = default;
};

struct ScanReport {
  ScanProgress progress;                // final; phase Done
  std::vector<PlayerProfile> profiles;  // the owners' profiles, in the order their answers came
  std::vector<CityRecord> cities;       // one per owner, ascending owner id
  bool stopped = false;                 // the scan was asked to stop
  bool failed = false;                  // the workers gave up on the page; never with stopped

  // One line: "K123 · map 480/2500 · 12s",
  // "K123 · 57 cities · profiles 50/57 · 1 failure(s) · 40s",
  // "K7 · done (55 players) · 41s".
  static std::string progress_text(const ScanProgress& progress);
};

}  // namespace qv::players
