// What an auto search reports: one SweepEvent per step, and the run's
// counters (SearchSummary) in the last one.
//
// Events are plain values that own their texts and lists. The run, its
// workers and its posters send them through the context's event sink, from
// any thread; the application window wraps each one unchanged in its own UI
// event and turns it into status lines, log lines and table rows on the GUI
// thread.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "search/search_routes.hpp"
#include "search/sweeper.hpp"

namespace qv::muster {

// The counters of one run, all zero at its start.
struct SearchSummary {
  double duration_s = 0.0;       // Seconds from the start of the run to its end.
  std::uint32_t cycles = 0;      // Cycles started in the whole run.
  std::uint32_t realms = 0;      // Realm sweeps that ended without failure.
  std::uint32_t houses = 0;      // Houses handed off to the posters.
  std::uint32_t posted = 0;      // Houses posted, counting those queued for the screen.
  std::uint32_t skipped = 0;     // Too old, refused by the post gate, or posting off.
  std::uint32_t failures = 0;    // Houses that no route posted.
  bool cancelled = false;        // The stop flag was set when the run ended.
  bool all_dropped = false;      // The run ended because no window was left.

  bool operator==(const SearchSummary&) const = default;
};

struct SweepEvent {
  struct Started {
    std::vector<std::int64_t> neighbours;  // Neighbour realms, in sweep order.
    std::vector<std::int64_t> fixed;       // Usable fixed realms.
    std::vector<std::string> windows;      // Labels of the ready sweeping windows.
    std::string posting;                   // Labels of the posting windows joined by ", ".
    std::int64_t max_marches = 0;
    double wait_s = 0.0;
    double wait_fixed_s = 0.0;             // The fixed-realm interval as used, at least 0.
    std::uint32_t cycles = 0;
    bool publish = false;
  };
  struct CycleStarted {
    std::uint32_t cycle = 0;   // Within the series when cycles is not 0, else the total.
    std::uint32_t cycles = 0;  // 0: nonstop.
  };
  struct WaitingToRestart {
    double seconds_left = 0.0;
  };
  struct Restarting {
    std::uint32_t cycle = 0;  // Total number of the cycle about to start.
  };
  struct FixedRealmsQueued {
    std::vector<std::int64_t> realms;  // Just placed at the front of the realm queue.
  };
  struct RealmStarted {
    std::string window;
    std::int64_t realm = 0;
  };
  struct RealmFinished {
    std::string window;
    std::int64_t realm = 0;
    std::uint64_t houses = 0;  // Houses found in that sweep.
  };
  struct HouseVerdict {
    HouseRecord house;
    std::string window;  // Label of the window that found it.
    std::string text;    // The verdict line.
    bool posting = false;  // The house goes on to be posted.
  };
  struct Posted {
    HouseRecord house;
    std::vector<PostedEntry> destinations;  // Where it went out.
    std::string missed;  // Failure lines of the routes it missed, joined by "; ".
    std::string window;  // Game-chat window, screen poster, or "external".
  };
  struct PostFailed {
    HouseRecord house;
    std::string error;
  };
  struct ScreenQueued {
    HouseRecord house;
    std::uint64_t waiting = 0;  // Screen jobs now waiting.
  };
  struct ChatsResolved {
    std::vector<std::string> chats;     // The chat names asked for.
    std::vector<FailedChat> missing;    // Chats not found, with the error text.
    std::string window;
  };
  struct WindowLost {
    std::optional<std::int64_t> realm;  // The realm whose sweep failed; none for a posting window.
    std::string window;
  };
  struct Reopening {
    std::string window;
    std::uint32_t attempt = 0;
    std::uint32_t attempts = 0;
  };
  struct Reconnected {
    std::string window;
  };
  struct WindowDropped {
    std::string window;
  };
  struct Notice {
    std::string text;
  };
  struct Finished {
    SearchSummary summary;
  };

  using Kind = std::variant<Started, CycleStarted, WaitingToRestart, Restarting, FixedRealmsQueued,
                            RealmStarted, RealmFinished, HouseVerdict, Posted, PostFailed,
                            ScreenQueued, ChatsResolved, WindowLost, Reopening, Reconnected,
                            WindowDropped, Notice, Finished>;

  template <class T, class = std::enable_if_t<std::is_constructible_v<Kind, T&&> &&
                                              !std::is_same_v<std::decay_t<T>, SweepEvent>>>
  SweepEvent(T&& kind) : kind(std::forward<T>(kind)) {}  // NOLINT: implicit on purpose.

  template <class T>
  const T* as() const { return std::get_if<T>(&kind); }

  Kind kind;
};

// The kind's name as written above ("Started", "CycleStarted", ...), for logs
// and tests.
std::string_view sweep_event_name(const SweepEvent& event);

// Where the run sends its events. Called from any thread; must not block.
using SweepEventSink = std::function<void(SweepEvent)>;

}  // namespace qv::muster
