// What the window shows of an auto search: each SweepEvent turned into log
// lines, the search status, the progress text and fraction, the realm
// states under "Queue progress" and the found houses.
//
// apply_sweep_event() works on the parts of the state it is handed
// (AutoSearchView), so the window and the tests use it alike. It keeps
// nothing between calls. GUI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/status_line.hpp"
#include "search/sweep_event.hpp"

namespace qv::muster {

using RealmStates = std::map<std::int64_t, std::string>;

struct AutoSearchView {
  std::function<void(std::string_view)> log;
  StatusLine& status;
  std::string& progress_text;
  float& progress_fraction;
  RealmStates& realm_states;
  const std::vector<std::int64_t>& queue_realms;
  std::function<void(const HouseRecord&)> mark_seen;        // into the shared seen houses
  std::function<void(const HouseRecord&)> add_found_house;  // the houses table
  std::function<void()> clear_found_houses;                 // list, file, seen houses, history
};

// Applies `event`; `time_text` is the local time "%H:%M:%S" of the call.
void apply_sweep_event(const SweepEvent& event, AutoSearchView& view, std::string_view time_text);

// "{name} ({route}{, N ms})".
std::string route_result_text(const PostedEntry& entry);

// Sets "queued" for every realm of `realms`.
void mark_realms_queued(const std::vector<std::int64_t>& realms, RealmStates& states);

}  // namespace qv::muster
