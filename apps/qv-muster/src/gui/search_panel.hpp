// The search controls of the side panel: the auto-search fields, pace and
// parallel requests, the auto-search button and status, the fixed and
// blocked realms, the manual search and the queue progress list.
//
// search_panel() draws into the current window from the texts it edits and
// a view of the searches, and returns what the user asked for; the caller
// carries the actions out right after it. While one search runs the other
// search's button is disabled: both stop the windows' sweeps. Each
// labelled widget is noted in the widget probe. GUI thread only.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/auto_search_events.hpp"
#include "app/start_settings.hpp"
#include "app/status_line.hpp"

namespace qv::muster {

// The panel's text boxes and choices.
struct SearchPanelFields {
  std::string& base_realm_text;
  std::string& realm_count_text;
  std::string& max_marches_text;
  std::string& cycles_text;
  std::string& wait_text;
  std::string& pace_text;
  std::uint64_t& parallel_requests;
  std::string& fixed_realms_text;
  std::string& fixed_wait_text;
  std::string& blocked_realms_text;
  std::string& manual_realms_text;
};

// What the panel shows of the searches.
struct SearchPanelView {
  const StatusLine& search_status;
  const std::vector<std::int64_t>& queue_realms;
  const RealmStates& realm_states;
  std::size_t blocked_count = 0;  // realms in the stored blocked list
  bool auto_on = false;           // an auto search runs (until its end event)
  bool manual_on = false;         // a manual search runs (until its end event)
};

struct SearchPanelActions {
  std::optional<SearchFields> edited_fields;  // the boxes as edited this frame, when changed
  bool auto_button = false;     // start or stop the auto search
  bool manual_button = false;   // start or stop the manual search
  bool blocked_left = false;    // the blocked realms box lost focus
};

inline const std::vector<std::string> kPaceChoices = {"Careful", "Normal", "Fast"};
inline const std::vector<std::uint64_t> kParallelChoices = {1, 2, 3, 4, 6, 8};

SearchPanelActions search_panel(SearchPanelFields& fields, const SearchPanelView& view);

// The colour of a realm's line under "Queue progress".
ui::Rgba realm_state_colour(const std::string& state);

}  // namespace qv::muster
