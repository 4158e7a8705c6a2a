// The questions the two search starts ask, and the checks they share.
//
// Pure functions: the start code gathers the values, these check them,
// plan the run and write the question the user answers. GUI thread or any
// other; no state.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "app/start_settings.hpp"
#include "publishing/external/destinations.hpp"
#include "publishing/screen/calibration.hpp"
#include "search/realm_list.hpp"
#include "search/search_fields.hpp"
#include "search/search_options.hpp"

namespace qv::muster {

// Map-chunk ids of one realm, as the questions count them.
inline constexpr std::uint64_t kChunksPerRealm = 2500;

// What the auto search's plan shows beyond the run's options (the usable
// fixed realms, the chats, the marches, the cycles, the pace and the
// parallel requests are read from those).
struct AutoSearchPlan {
  std::vector<std::string> ready_labels;    // the sweeping windows
  std::vector<std::string> posting_labels;  // posting windows as "{label} ({method})"
  std::vector<std::int64_t> skipped_fixed;
  std::vector<std::int64_t> neighbours;
  double fixed_wait_min = 0.0;  // as typed; the options hold it in seconds
  bool chat_posting = false;
  std::vector<std::string> enabled_destinations;  // "Discord", "Telegram", "WhatsApp"
  std::size_t socket_windows = 0;        // M: WebSocket posting windows
  std::size_t screen_route_windows = 0;  // N: windows posting through the screen
  double wait_min = 0.0;  // as typed; the options hold it in seconds
};

// What an auto search start is checked and planned from.
struct AutoSearchInputs {
  SearchFields fields;                       // the side panel's texts
  std::vector<std::string> ready_labels;     // the windows ready to sweep
  std::vector<std::string> posting_labels;   // posting windows as "{label} ({method})"
  std::vector<std::string> socket_labels;    // windows posting through the WebSocket
  std::vector<std::string> screen_labels;    // windows posting through the screen
  bool screen_ready = false;                 // screen_ready() of the calibration
  std::vector<std::string> missing_steps;    // the calibration steps still missing
  ExternalDestinations destinations;
  bool chat_posting = false;                 // the "Send to chat" switch
  // The realm hosts, with the blocked realms of the blocked box.
  const RealmDirectory* directory = nullptr;
};

// A start that passed every check: what the question shows, what the run
// gets and what is saved.
struct AutoSearchStart {
  AutoSearchPlan plan;
  SearchOptions options;
  std::vector<std::int64_t> typed_fixed;  // the fixed realms as typed ("fixos")
  // The screen is ready: the WebSocket windows post through it too.
  bool socket_windows_use_screen = false;

  // The realms shown queued: the usable fixed realms, then the neighbours.
  std::vector<std::int64_t> queue() const;
};

// Why an auto search does not start: the text of its box, an error box or
// an information box, both titled "Auto search".
struct AutoSearchRefusal {
  bool error = false;
  std::string text;
  // The fields were read: the blocked box and the chat name are applied
  // even though the search does not start.
  bool fields_read = false;

  bool operator==(const AutoSearchRefusal&) const = default;
};

// The checks of an auto search start in their order, and its plan: a
// window must be ready, the fields must read (only the first failing one
// is named), at least 1 realm is asked for, the external destinations have
// no problem, the screen windows can post, a chat is named when "Send to
// chat" is on, and some realm has a known server.
tl::expected<AutoSearchStart, AutoSearchRefusal> plan_auto_search(const AutoSearchInputs& inputs);

// The text of "Start the auto search?".
std::string auto_search_plan_text(const AutoSearchStart& start);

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
