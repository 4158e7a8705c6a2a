// The questions the two search starts ask, and the checks they share.
//
// Pure text builders: the start code gathers the values, these write the
// question the user answers. GUI thread or any other; no state.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gui/search_fields.hpp"
#include "publishing/screen/calibration.hpp"

namespace qv::muster {

// Map-chunk ids of one realm, as the questions count them.
inline constexpr std::uint64_t kChunksPerRealm = 2500;

// Everything the auto search's plan shows.
struct AutoSearchPlan {
  std::vector<std::string> ready_labels;    // the sweeping windows
  std::vector<std::string> posting_labels;  // posting windows as "{label} ({method})"
  std::vector<std::int64_t> usable_fixed;
  std::vector<std::int64_t> skipped_fixed;
  std::vector<std::int64_t> neighbours;
  double fixed_wait_min = 0.0;
  std::int64_t max_marches = 0;
  bool chat_posting = false;
  std::vector<std::string> chats;
  std::vector<std::string> enabled_destinations;  // "Discord", "Telegram", "WhatsApp"
  std::size_t socket_windows = 0;        // M: WebSocket posting windows
  std::size_t screen_route_windows = 0;  // N: windows posting through the screen
  std::uint32_t cycles = 0;
  double wait_min = 0.0;
  SpeedPreset preset;
  std::uint64_t parallel = 1;
};

// The text of "Start the auto search?".
std::string auto_search_plan_text(const AutoSearchPlan& plan);

// The lap estimate in minutes: pause x realms x (2500 / ids) / 60 / windows
// / parallel, with windows and parallel counted as at least 1.
double lap_minutes(const SpeedPreset& preset, std::size_t realms, std::size_t windows, std::uint64_t parallel);

// The text of "Start the search?" of the manual search.
std::string manual_search_question(std::size_t realms, const std::vector<std::string>& ready_labels,
                                   const SpeedPreset& preset, std::uint64_t parallel);

// The screen route can post: no calibration step is missing and at least
// one chat slot is active (the slots are looked at only when no step is
// missing). Takes the store's mutex for the reading.
bool screen_ready(SharedCalibration& calibration);

}  // namespace qv::muster

namespace qv::muster {

// The refusal of an auto search whose screen windows cannot post yet.
std::string screen_not_ready_text(const std::vector<std::string>& screen_labels,
                                  const std::vector<std::string>& missing_steps);

}  // namespace qv::muster
