// [SECTION] run state
// [SECTION] window worker
// [SECTION] cycles
// [SECTION] run and scope

#include "search/auto_search.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "search/posters.hpp"
#include "qv/base/thread.hpp"

namespace qv::muster {

// [SECTION] run state
namespace {

// What one run lends to the threads it starts.
struct RunState {
  RunState(SearchContext& context, const SearchOptions& options) : context(context), options(options) {}

  SearchContext& context;
  const SearchOptions& options;

  // Constant once the run has started.
  std::vector<std::shared_ptr<SearchWindow>> ready;  // Windows ready at the start; only these sweep.
  std::shared_ptr<FixedRealmSchedule> schedule;
  std::vector<std::int64_t> neighbours;

  SharedSummary summary;
  std::atomic<bool> posters_run{false};
  std::atomic<bool> screen_run{false};
  // Unix seconds when fixed realms were last put in a queue; any thread.
  std::atomic<double> fixed_queued_at{0.0};

  // Cycle loop only.
  std::uint32_t total_cycles = 0;
  std::uint32_t series_cycle = 0;
};

// What the workers of one cycle share.
struct CycleState {
  explicit CycleState(RunState& run)
      : queue(run.neighbours, run.schedule, [&run](const std::vector<std::int64_t>& realms) {
          run.fixed_queued_at.store(run.context.clock().unix_seconds());
          run.context.send(SweepEvent::FixedRealmsQueued{.realms = realms});
        }) {}

  // True when the realm may go back to the queue once more after its window
  // was lost; a page that keeps failing on one realm must not hold the cycle.
  bool may_requeue_lost(std::int64_t realm, std::uint32_t limit) {
    std::lock_guard lock(lost_mutex);
    return ++lost_requeues[realm] <= limit;
  }

  RealmQueue queue;
  std::atomic<std::uint32_t> realms_taken{0};

  // Guarded by lost_mutex.
  std::mutex lost_mutex;
  std::map<std::int64_t, std::uint32_t> lost_requeues;
};

// A fault that ended part of the run early: into the crash log, and told to
// the user, since the run then ends with fewer cycles than asked for.
void report_run_fault(const SearchContext& context, const std::string& what) {
  report_crash("auto search", what);
  context.send(SweepEvent::Notice{.text = fmt::format("the auto search stopped on an error: {}", what)});
}

std::string join_labels(const std::vector<std::shared_ptr<SearchWindow>>& windows) {
  std::string out;
  for (const auto& window : windows) {
    if (!out.empty()) out += ", ";
    out += window->label();
  }
  return out;
}

}  // namespace

// [SECTION] window worker
namespace {

// Gives the realm back once per worker; says what became of it.
std::string give_back_once(CycleState& cycle, std::set<std::int64_t>& given_back, std::int64_t realm) {
  if (given_back.insert(realm).second) {
    cycle.queue.give_back(realm);
    return "it goes back to the queue";
  }
  return "skipped";
}

void run_window_worker(RunState& run, const std::shared_ptr<SearchWindow>& window, CycleState& cycle) {
  SearchContext& context = run.context;
  const SearchOptions& options = run.options;
  const SearchTimings& timings = context.timings();
  const std::string label = window->label();
  std::set<std::int64_t> given_back;
  std::uint32_t fails = 0;

  for (;;) {
    if (context.stop_requested()) return;
    const std::optional<std::int64_t> next = cycle.queue.next();
    if (!next) return;
    const std::int64_t realm = *next;
    cycle.realms_taken.fetch_add(1);
    window->set_current_realm(realm);
    context.send(SweepEvent::RealmStarted{.window = label, .realm = realm});

    FoundHouses found;
    SweepRequest request;
    request.batch = options.batch;
    request.pause = options.pause;
    request.endpoint = context.directory() ? context.directory()->realm_address(realm) : std::nullopt;
    request.house_sink = [&](const HouseRecord& house) {
      context.hand_off_house(house, found, label, run.summary);
    };
    request.parallel = options.parallel;
    request.stop = context.stop_flag();
    const SweepProgress result = window->sweep_realm(request);

    window->set_current_realm(std::nullopt);
    cycle.queue.finish(realm);
    if (result.cancelled || context.stop_requested()) return;

    const bool nothing_answered = result.answered == 0 && result.failed > 0;
    fails = nothing_answered ? fails + 1 : 0;

    if (result.gave_up || fails >= 2) {
      if (window->network_alive()) {
        const std::string phrase = give_back_once(cycle, given_back, realm);
        context.send(SweepEvent::Notice{.text = fmt::format(
            "[{}] K{}: the sweep requests failed, but the game is still answering on the network; "
            "no reload ({})",
            label, realm, phrase)});
        context.clock().sleep_unless(std::min(timings.reconnect_pause, timings.alive_retry_pause),
                                     *context.stop_flag());
        continue;
      }
      // The realm goes back before the loss is reported, so whoever reacts
      // to the report finds it in the queue.
      const bool requeued = cycle.may_requeue_lost(realm, timings.lost_window_requeues);
      if (requeued) cycle.queue.give_back(realm);
      context.send(SweepEvent::WindowLost{.realm = realm, .window = label});
      if (!requeued) {
        context.send(SweepEvent::Notice{.text = fmt::format(
            "[{}] K{}: skipped for this cycle; windows were lost {} times while sweeping it", label,
            realm, timings.lost_window_requeues + 1)});
      }
      fails = 0;
      if (context.reopen_window(*window)) continue;
      window->take_ready();
      context.send(SweepEvent::WindowDropped{.window = label});
      return;
    }

    if (result.is_failed_sweep()) {
      // Not a realm without houses: nothing of it was read. The window gets
      // one more chance at the next failure before it counts as lost.
      const std::string phrase = give_back_once(cycle, given_back, realm);
      context.send(SweepEvent::Notice{
          .text = fmt::format("[{}] K{}: no map chunk was answered ({})", label, realm, phrase)});
      continue;
    }

    run.summary.add(&SearchSummary::realms);
    for (const auto& house : result.houses) context.hand_off_house(house, found, label, run.summary);
    context.send(SweepEvent::RealmFinished{
        .window = label, .realm = realm, .houses = static_cast<std::uint64_t>(result.houses.size())});
  }
}

}  // namespace

// [SECTION] cycles
namespace {

enum class AfterCycle { Next, WaitAndRestart, End };

AfterCycle after_cycle(const RunState& run) {
  const SearchOptions& options = run.options;
  if (options.cycles != 0) {
    if (run.series_cycle < options.cycles) return AfterCycle::Next;
    return options.wait_s > 0.0 ? AfterCycle::WaitAndRestart : AfterCycle::End;
  }
  return options.wait_s > 0.0 ? AfterCycle::WaitAndRestart : AfterCycle::Next;
}

// How long to wait after a cycle that had no realm to sweep (fixed realms
// only, not yet due again): until they are due, or a whole interval when the
// due time already passed without queuing any.
double empty_cycle_wait_s(const RunState& run) {
  const double floor_s = std::chrono::duration<double>(run.context.timings().empty_cycle_wait).count();
  const double interval = run.schedule->interval_s();
  double wait = run.fixed_queued_at.load() + interval - run.context.clock().unix_seconds();
  if (wait <= 0.0) wait = interval;
  return std::max(wait, floor_s);
}

void reopen_failed_posting_windows(RunState& run) {
  SearchContext& context = run.context;
  for (const auto& window : context.posting_windows()) {
    if (context.stop_requested()) return;
    if (window->is_ready() || window->page_problem().empty()) continue;
    context.send(SweepEvent::WindowLost{.realm = std::nullopt, .window = window->label()});
    context.reopen_window(*window);  // Kept in the list either way; tried again next cycle.
  }
}

void run_cycle_loop(RunState& run) {
  SearchContext& context = run.context;
  const SearchOptions& options = run.options;
  for (;;) {
    if (context.stop_requested()) return;
    reopen_failed_posting_windows(run);

    std::vector<std::shared_ptr<SearchWindow>> live;
    for (const auto& window : run.ready) {
      if (window->is_ready()) live.push_back(window);
    }
    if (live.empty()) {
      run.summary.set_all_dropped();
      context.send(SweepEvent::Notice{
          .text = "all windows dropped and did not reconnect — stopping the auto search."});
      return;
    }

    ++run.total_cycles;
    ++run.series_cycle;
    run.summary.set_cycles(run.total_cycles);
    context.send(SweepEvent::CycleStarted{
        .cycle = options.cycles == 0 ? run.total_cycles : run.series_cycle, .cycles = options.cycles});

    CycleState cycle(run);
    {
      std::vector<std::jthread> workers;
      for (const auto& window : live) {
        workers.push_back(start_scoped_thread("sweep-worker", [&run, window, &cycle] {
          run_window_worker(run, window, cycle);
        }));
      }
    }  // Joined here.
    if (context.stop_requested()) return;

    switch (after_cycle(run)) {
      case AfterCycle::End:
        return;
      case AfterCycle::Next:
        if (cycle.realms_taken.load() == 0 && !context.wait_or_stop(empty_cycle_wait_s(run))) return;
        continue;
      case AfterCycle::WaitAndRestart:
        if (!context.wait_or_stop(options.wait_s)) return;
        context.history().clear();
        run.series_cycle = 0;
        context.send(SweepEvent::Restarting{.cycle = run.total_cycles + 1});
        continue;
    }
  }
}

// Posters, screen posters and the cycle loop; returns once every thread it
// started has ended. The posters end before the screen posters' run flag is
// cleared, so that no house they queue for the screen is left behind.
void run_search_cycles(RunState& run) {
  SearchContext& context = run.context;
  std::vector<std::jthread> screen_posters;
  std::vector<std::jthread> posters;
  // Whatever fails in here (a thread that cannot start, a window that
  // throws), the posters are still stopped and joined below and the run
  // still reports its end.
  try {
    for (const auto& poster : context.screen_posters()) {
      screen_posters.push_back(start_scoped_thread("screen-poster", [&context, poster, &run] {
        run_screen_poster(context, *poster, run.screen_run);
      }));
    }
    std::vector<std::shared_ptr<SearchWindow>> poster_windows;
    if (!run.options.chats.empty() && !context.posting_windows().empty()) {
      poster_windows = context.posting_windows();
    } else {
      poster_windows.push_back(nullptr);
    }
    for (const auto& window : poster_windows) {
      posters.push_back(start_scoped_thread("poster", [&context, window, &run] {
        run_poster(context, window, run.posters_run, run.options, run.summary);
      }));
    }
    run_cycle_loop(run);
  } catch (...) {
    report_run_fault(context, current_exception_text());
  }

  run.posters_run.store(false);
  context.pending().wakeup.notify_all();
  posters.clear();  // Joins.
  run.screen_run.store(false);
  context.screen_queue().wakeup.notify_all();
  screen_posters.clear();  // Joins.
}

}  // namespace

// [SECTION] run and scope

namespace {

// Everything of a run between its start and its summary; false when it
// ended early, without Started, because nothing can be swept.
bool run_from_start(RunState& run) {
  SearchContext& context = run.context;
  const SearchOptions& options = run.options;
  for (const auto& window : context.windows()) {
    if (window->is_ready()) run.ready.push_back(window);
  }
  std::shared_ptr<RealmDirectory> directory = context.directory();
  run.schedule = std::make_shared<FixedRealmSchedule>(
      options.fixed,
      [directory](std::int64_t realm) { return directory && realm_usable(*directory, realm); },
      options.wait_fixed_s, context.clock());
  std::vector<std::int64_t> usable_fixed;
  if (directory) {
    run.neighbours = neighbour_realms(options.base, options.count, run.schedule.get(), *directory);
    for (std::int64_t realm : run.schedule->realms()) {
      if (realm_usable(*directory, realm)) usable_fixed.push_back(realm);
    }
  }

  if (run.ready.empty()) {
    context.end_run();
    context.send(SweepEvent::Notice{.text = "no window became ready to sweep"});
    return false;
  }
  if (run.neighbours.empty() && usable_fixed.empty()) {
    context.end_run();
    context.send(SweepEvent::Notice{.text = fmt::format(
        "no neighbor realm of {} is available (no known server or blocked)", options.base)});
    return false;
  }

  std::vector<std::string> labels;
  for (const auto& window : run.ready) labels.push_back(window->label());
  context.send(SweepEvent::Started{.neighbours = run.neighbours,
                                   .fixed = usable_fixed,
                                   .windows = std::move(labels),
                                   .posting = join_labels(context.posting_windows()),
                                   .max_marches = options.max_marches,
                                   .wait_s = options.wait_s,
                                   .wait_fixed_s = run.schedule->interval_s(),
                                   .cycles = options.cycles,
                                   .publish = options.publish});

  if (options.publish && context.chat_switch_on() && !options.chats.empty()) {
    for (const auto& window : context.posting_windows()) {
      auto missing = window->resolve_chats(options.chats, context.stop_flag());
      context.send(SweepEvent::ChatsResolved{
          .chats = options.chats, .missing = std::move(missing), .window = window->label()});
    }
  }

  run.posters_run.store(true);
  run.screen_run.store(true);
  drop_waiting_posts(context);  // What an earlier run left.
  run_search_cycles(run);
  drop_waiting_posts(context);  // Nothing is left unless a stop cut the posters short.
  return true;
}

}  // namespace

SearchSummary run_auto_search(SearchContext& context, const SearchOptions& options) {
  const double started_at = context.clock().unix_seconds();
  if (!context.is_running()) context.mark_running();

  RunState run(context, options);
  try {
    if (!run_from_start(run)) return {};
  } catch (...) {
    // A window that throws while the run prepares or winds down (the posters
    // are joined by then): the run still ends as every run does.
    report_run_fault(context, current_exception_text());
  }

  SearchSummary summary = run.summary.snapshot();
  summary.duration_s = context.clock().unix_seconds() - started_at;
  summary.cancelled = context.stop_requested();
  context.end_run();
  context.send(SweepEvent::Finished{.summary = summary});
  return summary;
}

SearchSummary auto_search_scope(SearchContext& context, const SearchOptions& options,
                                ChatUpkeepLoop chat_upkeep) {
  std::atomic<bool> upkeep_run{true};
  std::jthread upkeep;
  if (chat_upkeep) {
    upkeep = start_scoped_thread("chat-upkeep", [&chat_upkeep, &upkeep_run] { chat_upkeep(upkeep_run); });
  }
  // The loop watches only its run flag, so the flag is cleared on every way
  // out of here before the thread is joined.
  struct EndUpkeep {
    std::atomic<bool>& run;
    std::jthread& thread;
    ~EndUpkeep() {
      run.store(false);
      if (thread.joinable()) thread.join();
    }
  } end_upkeep{upkeep_run, upkeep};
  return run_auto_search(context, options);
}

}  // namespace qv::muster
