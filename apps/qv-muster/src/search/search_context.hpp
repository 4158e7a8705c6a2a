// The shared state of one auto search.
//
// The application window builds a SearchContext when the user starts an auto
// search, fills it (external sender, posting windows, screen posters), marks
// it running with begin_run() and hands it to the auto-search thread
// (auto_search.hpp). The run, its window workers and its posters (posters.hpp)
// all hold it; the window only asks is_running() and calls stop().
//
// Threads: shared by reference count. The window lists, the directory, the
// history, the sinks and the routes are set before the run starts and only
// read afterwards. The stop and running flags are atomics. The pending posts
// and the screen queue each have their own mutex and wake-up condition;
// producers change them under the mutex, release it and wake every waiter.
// gate_lock() is held by a poster around the post gate and the history record.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "search/post_history.hpp"
#include "qv/base/clock.hpp"
#include "search/realm_list.hpp"
#include "search/search_routes.hpp"
#include "search/sweep_event.hpp"
#include "search/sweeper.hpp"
#include "search/work_queue.hpp"

namespace qv::muster {

// Fixed waits and limits of an auto search and its posters; tests shorten
// the waits that are not taken through the clock.
struct SearchTimings {
  // Pause after a failed reload while a window is reopened.
  Millis reconnect_pause{5000};
  // Pause after a failed sweep while the game still answers (the shorter of
  // this and reconnect_pause is used).
  Millis alive_retry_pause{2000};
  // Step of a wait between cycles; a WaitingToRestart goes out at each.
  Millis wait_step{1000};
  // Longest wait of a poster on its wake-up condition before it looks again.
  Millis poster_wait{500};
  // Shortest wait after a cycle that found no realm to sweep.
  Millis empty_cycle_wait{1000};
  // A house found longer ago than this (seconds) is not posted any more.
  double max_post_age_s = 60.0;
  // Screen jobs that may wait at once; the one found earliest goes first.
  std::size_t screen_queue_limit = 5;
  // How often one cycle hands a realm on after its window was lost.
  std::uint32_t lost_window_requeues = 2;
};

// One found house waiting for the posters.
struct PendingPost {
  HouseRecord house;                     // A copy of the found house.
  std::string window;                    // Label of the sweeping window that found it.
  std::vector<std::string> tried_by;     // Posting windows whose poster tried the game chat.
  std::vector<PostedEntry> destinations; // What went out so far.
  std::vector<std::string> errors;       // Result lines of what failed.
  std::optional<std::string> chat_poster;  // Window that posted it in the game chat.
  double found_at = 0.0;                 // Unix seconds of the hand-off.
  bool gate_passed = false;              // Passed the gate and recorded in the history.
  bool external_done = false;            // The external destinations were tried.
  bool posted_anywhere = false;          // At least one route posted it.
};

// One house waiting for the screen route.
struct ScreenJob {
  HouseRecord house;
  std::vector<std::string> tried_by;  // Screen posters that already tried it.
  std::vector<std::string> errors;    // Result lines.
  double found_at = 0.0;              // Unix seconds.
  bool posted_elsewhere = false;      // Another route already posted it.
};

// The posts waiting for the posters; `in_flight` counts posts a poster took
// and has not finished.
using PendingPosts = WorkQueue<PendingPost>;

// The jobs waiting for the screen posters, in the order queued; `in_flight`
// counts jobs a screen poster took and has not finished.
using ScreenQueue = WorkQueue<ScreenJob>;

// The run's counters behind their own mutex, held for one update at a time.
class SharedSummary {
 public:
  void add(std::uint32_t SearchSummary::*counter, std::uint32_t n = 1) {
    std::lock_guard lock(mutex_);
    value_.*counter += n;
  }
  void set_cycles(std::uint32_t total) {
    std::lock_guard lock(mutex_);
    value_.cycles = total;
  }
  void set_all_dropped() {
    std::lock_guard lock(mutex_);
    value_.all_dropped = true;
  }
  SearchSummary snapshot() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  // Guarded by mutex_.
  mutable std::mutex mutex_;
  SearchSummary value_;
};

// The houses one sweep already handed off; the house sink may be called from
// several request threads of the sweep at once.
class FoundHouses {
 public:
  // True when (k, x, y) was not in the set; it is then added.
  bool insert(const HouseRecord& house) {
    std::lock_guard lock(mutex_);
    return keys_.emplace(house.k, house.x, house.y).second;
  }

 private:
  // Guarded by mutex_.
  std::mutex mutex_;
  std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> keys_;
};

class SearchContext {
 public:
  using WindowList = std::vector<std::shared_ptr<SearchWindow>>;

  // A context over the sweeping `windows`. `posting_window` (may be null) is
  // the one window that posts to the game chat; `chat_switch` is the
  // application's "publicar_chat" switch, read live whenever a poster asks
  // (null reads as off). `clock` must outlive the context.
  static std::shared_ptr<SearchContext> create(WindowList windows,
                                               std::shared_ptr<RealmDirectory> directory,
                                               std::shared_ptr<SearchWindow> posting_window,
                                               std::shared_ptr<PostHistory> history,
                                               SweepEventSink events,
                                               std::shared_ptr<const std::atomic<bool>> chat_switch,
                                               Clock& clock = system_clock(),
                                               SearchTimings timings = {});

  SearchContext(const SearchContext&) = delete;
  SearchContext& operator=(const SearchContext&) = delete;

  // Setup, before the run starts.
  void add_screen_poster(std::shared_ptr<ScreenPoster> poster);
  void set_external_sender(std::shared_ptr<ExternalSender> sender);
  void set_posting_windows(WindowList windows);

  // Marks the run as going and arms a clear stop flag. Call it on the
  // starting thread before the run's thread starts, so that a second start
  // cannot slip in and a stop given before the thread runs is kept. False,
  // with nothing changed, when a run is already marked.
  bool begin_run();
  // Sets the stop flag and asks every sweeping window to stop its sweep
  // before the next request. Neither waits nor sends an event.
  void stop();
  bool is_running() const { return running_.load(); }
  bool stop_requested() const { return stop_flag_->load(); }
  StopFlag stop_flag() const { return stop_flag_; }

  // Sends one event to the sink; any thread.
  void send(SweepEvent event) const;
  // The "publicar_chat" switch at this moment.
  bool chat_switch_on() const;

  // Steps of the run (auto_search.cpp).
  // Reloads a window whose page failed, twice, reconnect_pause apart; true
  // when it is usable again. Busy is set for the whole attempt.
  bool reopen_window(SearchWindow& window);
  // Waits `seconds`, sending WaitingToRestart about once a second; true when
  // the time passed, false when the stop flag was set first. Any length,
  // infinite included, steps once a second; a NaN wait is over at once.
  bool wait_or_stop(double seconds);
  // Queues the house for the posters unless `found` already holds it.
  void hand_off_house(const HouseRecord& house, FoundHouses& found, const std::string& window,
                      SharedSummary& summary);

  const WindowList& windows() const { return windows_; }
  const WindowList& posting_windows() const { return posting_windows_; }
  const std::vector<std::shared_ptr<ScreenPoster>>& screen_posters() const { return screen_posters_; }
  const std::shared_ptr<RealmDirectory>& directory() const { return directory_; }
  PostHistory& history() const { return *history_; }
  ExternalSender* external_sender() const { return external_sender_.get(); }
  Clock& clock() const { return clock_; }
  const SearchTimings& timings() const { return timings_; }

  PendingPosts& pending() { return pending_; }
  ScreenQueue& screen_queue() { return screen_queue_; }
  std::mutex& gate_lock() { return gate_lock_; }

  // Sets the running flag without touching the stop flag, for a run whose
  // starter did not call begin_run().
  void mark_running() { running_.store(true); }
  // Clears the running flag; the run calls it just before its last event.
  void end_run() { running_.store(false); }

 private:
  SearchContext(WindowList windows, std::shared_ptr<RealmDirectory> directory,
                std::shared_ptr<PostHistory> history, SweepEventSink events,
                std::shared_ptr<const std::atomic<bool>> chat_switch, Clock& clock,
                SearchTimings timings);

  // Constant after construction.
  const WindowList windows_;
  const std::shared_ptr<RealmDirectory> directory_;
  const std::shared_ptr<PostHistory> history_;
  const SweepEventSink events_;
  const std::shared_ptr<const std::atomic<bool>> chat_switch_;
  Clock& clock_;
  const SearchTimings timings_;

  // Set before the run starts, read only afterwards.
  WindowList posting_windows_;
  std::vector<std::shared_ptr<ScreenPoster>> screen_posters_;
  std::shared_ptr<ExternalSender> external_sender_;

  // Atomic, any thread.
  const std::shared_ptr<std::atomic<bool>> stop_flag_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> running_{false};

  // Each guarded by its own mutex (see the types).
  PendingPosts pending_;
  ScreenQueue screen_queue_;
  std::mutex gate_lock_;
};

}  // namespace qv::muster
