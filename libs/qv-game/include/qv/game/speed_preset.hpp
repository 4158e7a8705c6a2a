// The pace of map-chunk requests, shared by the house search and the player
// scan: how many chunk ids go in one request and the pause after each one.
// Plain values; any thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <string_view>

namespace qv::game {

struct SpeedPreset {
  std::uint64_t chunk_ids = 25;  // 0 counts as 1
  std::chrono::milliseconds pause{400};

  bool operator==(const SpeedPreset&) const = default;
};

// The preset of a pace text, compared exactly: "Fast" 40 ids / 150 ms,
// "Careful" 15 / 900 ms, anything else (the choice "Normal" included)
// 25 / 400 ms.
inline SpeedPreset speed_preset(std::string_view pace) {
  using std::chrono::milliseconds;
  if (pace == "Fast") return {40, milliseconds(150)};
  if (pace == "Careful") return {15, milliseconds(900)};
  return {25, milliseconds(400)};
}

}  // namespace qv::game
