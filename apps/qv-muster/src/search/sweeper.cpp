#include "search/sweeper.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "qv/base/thread.hpp"
#include "qv/codec/value_text.hpp"
#include "qv/game/game_transport.hpp"

namespace qv::muster {
namespace {

using Batch = std::vector<std::uint64_t>;
using HouseKey = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

// Error answers split a batch down to this size; smaller ones fail whole.
constexpr std::size_t kSmallestSplit = 5;
// Requests in a row without an answer after which the sweep gives up.
constexpr std::uint32_t kSilentLimit = 3;

std::int64_t to_i64(codec::Int value) {
  if (value < std::numeric_limits<std::int64_t>::min() || value > std::numeric_limits<std::int64_t>::max()) {
    return 0;
  }
  return static_cast<std::int64_t>(value);
}

// The state of one sweep, shared by its request loops.
struct SweepState {
  SweepState(SweepControl& control, const SweepRequest& request)
      : control(control), request(request), start(control.clock().now()) {}

  // Constant after construction.
  SweepControl& control;
  const SweepRequest& request;
  const Clock::TimePoint start;

  // Guarded by mutex.
  std::mutex mutex;
  std::deque<Batch> queue;
  SweepProgress progress;  // `finished` stays false here.
  std::set<HouseKey> found;
  std::uint32_t silent_run = 0;  // Requests in a row without an answer, over all loops.
  std::uint32_t in_flight = 0;   // Requests sent and not yet counted.
  // Notified when a request is counted or the sweep gives up.
  std::condition_variable settled;

  // Requires: mutex held. Ends the sweep early: the queued batches fail.
  // Said once: a second reason to give up only fails what is queued.
  void give_up(std::string message) {
    for (const auto& batch : queue) progress.failed += batch.size();
    queue.clear();
    settled.notify_all();
    if (!progress.gave_up) {
      progress.gave_up = true;
      progress.messages.push_back(std::move(message));
    }
  }

  bool stop_requested() const {
    return control.cancel_requested() || (request.stop && request.stop->load());
  }

  double elapsed_s() const {
    return std::chrono::duration<double>(control.clock().now() - start).count();
  }
};

std::string chunks_line(const Batch& batch, const std::string& error) {
  return fmt::format("chunks {}-{}: {}", batch.front(), batch.back(), error);
}

// What became of one request, read outside the sweep's lock.
struct RequestOutcome {
  enum class Kind { Answered, NoAnswer, ErrorAnswer, Threw };
  Kind kind = Kind::Threw;          // Until the request and its reading went through.
  std::string error;                // The failure text, for every kind but Answered.
  std::uint64_t answer_size = 0;    // Answered only: bytes of the answer,
  std::uint64_t objects = 0;        // map objects in it,
  std::vector<HouseRecord> houses;  // and its houses in answer order, repeats included.
};

// Every house of one good answer, with the marches of its record heading to it.
void read_answer(const game::TransportReply& reply, RequestOutcome& outcome) {
  for (const auto& record : reply.records) {
    const auto marches = codec::collect_marches(record.values);
    const auto objects = codec::collect_map_objects(record.values);
    for (const auto& object : objects) {
      ++outcome.objects;
      if (!object.is_house()) continue;
      const auto& [k, x, y] = object.position;
      HouseRecord house;
      house.k = to_i64(k);
      house.x = to_i64(x);
      house.y = to_i64(y);
      house.marches = marches_to_house(marches, k, x, y);
      outcome.houses.push_back(std::move(house));
    }
  }
}

// Sends one map request for `batch` and reads its answer. A transport or an
// answer that throws is a failed request, never an answered one.
RequestOutcome send_batch(const SweepState& state, const Batch& batch) {
  using Kind = RequestOutcome::Kind;
  RequestOutcome outcome;
  try {
    const std::vector<codec::Int> ids(batch.begin(), batch.end());
    const auto result = state.control.transport().request(kMapRoute, game::map_request_payload(ids),
                                                          state.request.endpoint, /*log=*/true,
                                                          state.control.timings().request_timeout);
    if (!result) {
      outcome.kind = result.error().no_answer ? Kind::NoAnswer : Kind::ErrorAnswer;
      outcome.error = result.error().message;
      return outcome;
    }
    read_answer(*result, outcome);
    outcome.answer_size = result->answer_size;
    outcome.kind = Kind::Answered;
  } catch (...) {
    outcome = RequestOutcome{};
    outcome.error = current_exception_text();
  }
  return outcome;
}

// Counts the outcome of one request of `batch`; returns whether a pause
// follows. Requires: state.mutex held.
bool record_outcome(SweepState& state, Batch batch, RequestOutcome& outcome, std::vector<HouseRecord>& fresh) {
  using Kind = RequestOutcome::Kind;
  auto& progress = state.progress;
  ++progress.requests;
  const auto n = batch.size();
  switch (outcome.kind) {
    case Kind::NoAnswer:
      ++state.silent_run;
      progress.failed += n;
      progress.messages.push_back(chunks_line(batch, outcome.error));
      if (state.silent_run >= kSilentLimit && !progress.gave_up) {
        state.give_up(fmt::format("the page did not answer {} requests in a row", state.silent_run));
      }
      return false;
    case Kind::Threw:
      // Neither silence nor an answer: the batch fails whole, since a split
      // would only repeat what broke.
      progress.failed += n;
      progress.messages.push_back(chunks_line(batch, outcome.error));
      return true;
    case Kind::ErrorAnswer:
      state.silent_run = 0;
      // After a give-up nothing goes back into the queue: the halves would
      // run a sweep that has already ended.
      if (n >= kSmallestSplit && !progress.gave_up) {
        const auto half = static_cast<std::ptrdiff_t>(n / 2);
        Batch second(batch.begin() + half, batch.end());
        batch.resize(static_cast<std::size_t>(half));
        state.queue.push_front(std::move(second));
        state.queue.push_front(std::move(batch));
      } else {
        progress.failed += n;
        progress.messages.push_back(chunks_line(batch, outcome.error));
      }
      return true;
    case Kind::Answered:
      break;
  }
  state.silent_run = 0;
  progress.answered += n;
  progress.answer_bytes += outcome.answer_size;
  progress.objects += outcome.objects;
  for (auto& house : outcome.houses) {
    if (!state.found.emplace(house.k, house.x, house.y).second) continue;
    progress.houses.push_back(house);
    fresh.push_back(std::move(house));
  }
  return !state.queue.empty();
}

// Sleeps `pause` exactly, but wakes early once the sweep is stopped.
void pause_unless_stopped(const SweepState& state, Millis pause) {
  constexpr Millis kStep{50};
  auto& clock = state.control.clock();
  const auto until = clock.now() + pause;
  while (!state.stop_requested()) {
    const auto left = std::chrono::ceil<Millis>(until - clock.now());
    if (left.count() <= 0) return;
    clock.sleep_for(std::min(left, kStep));
  }
}

void run_request_loop(SweepState& state) {
  auto& control = state.control;
  const auto& request = state.request;
  auto& transport = control.transport();
  auto& clock = control.clock();
  for (;;) {
    if (transport.is_busy() && !state.stop_requested()) {
      clock.sleep_for(control.timings().busy_poll);
      continue;
    }
    Batch batch;
    {
      std::unique_lock lock(state.mutex);
      // After a request went unanswered, no request goes out while another is
      // still out: those decide whether the page is frozen, and a frozen page
      // then gives up after one time-out instead of waiting for requests sent
      // into it meanwhile. Every request out ends within its own time-out.
      state.settled.wait(lock, [&] {
        return state.silent_run == 0 || state.in_flight == 0 || state.queue.empty();
      });
      if (state.queue.empty()) return;
      if (state.stop_requested()) {
        state.progress.cancelled = true;
        return;
      }
      if (auto problem = transport.page_problem(); !problem.empty()) {
        state.give_up(std::move(problem));
        return;
      }
      batch = std::move(state.queue.front());
      state.queue.pop_front();
      ++state.in_flight;
    }

    RequestOutcome outcome = send_batch(state, batch);

    std::vector<HouseRecord> fresh;
    SweepProgress snapshot;
    bool pause_follows = false;
    {
      std::lock_guard lock(state.mutex);
      --state.in_flight;
      pause_follows = record_outcome(state, std::move(batch), outcome, fresh);
      snapshot = state.progress;
      snapshot.elapsed_s = state.elapsed_s();
    }
    state.settled.notify_all();
    if (request.house_sink) {
      for (const auto& house : fresh) request.house_sink(house);
    }
    if (control.progress()) control.progress()(snapshot);
    if (pause_follows && request.pause.count() > 0) {
      pause_unless_stopped(state, request.pause);
    }
  }
}

}  // namespace

SweepControl::SweepControl(std::shared_ptr<game::GameTransport> transport, SweepProgressCallback progress,
                           Clock& clock, SweepTimings timings)
    : transport_(std::move(transport)), progress_(std::move(progress)), clock_(clock), timings_(timings) {}

std::vector<MarchRecord> marches_to_house(std::span<const codec::MarchView> marches, codec::Int k,
                                          codec::Int x, codec::Int y) {
  std::vector<MarchRecord> result;
  for (const auto& march : marches) {
    if (!codec::march_targets_house(march, k, x, y)) continue;
    MarchRecord record;
    if (march.units) record.units = to_i64(*march.units);
    if (march.player != nullptr) record.player = codec::value_text(*march.player);
    record.arrival = to_i64(march.arrival);
    result.push_back(std::move(record));
  }
  return result;
}

std::vector<std::uint64_t> chunk_id_range() {
  std::vector<std::uint64_t> ids(kRealmChunks);
  for (std::uint64_t id = 0; id < kRealmChunks; ++id) ids[id] = id;
  return ids;
}

std::vector<std::vector<std::uint64_t>> chunk_batches(const std::vector<std::uint64_t>& ids,
                                                      std::uint64_t size) {
  const std::size_t step = size == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(size, ids.size() + 1));
  std::vector<std::vector<std::uint64_t>> batches;
  for (std::size_t at = 0; at < ids.size(); at += step) {
    const auto end = std::min(ids.size(), at + step);
    batches.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(at),
                         ids.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return batches;
}

SweepProgress sweep_realm(SweepControl& control, const SweepRequest& request) {
  // Only the window's own cancel is cleared here; the run's stop flag is
  // never touched, so a stop given just before this sweep still ends it.
  control.cancel_.store(false);
  SweepState state(control, request);
  for (auto& batch : chunk_batches(chunk_id_range(), request.batch)) state.queue.push_back(std::move(batch));
  state.progress.total = kRealmChunks;

  const auto parallel = std::clamp<std::uint64_t>(request.parallel, 1, kMaxParallelRequests);
  if (parallel == 1) {
    run_request_loop(state);
  } else {
    std::vector<std::jthread> loops;
    loops.reserve(parallel);
    for (std::uint64_t i = 0; i < parallel; ++i) {
      loops.push_back(start_scoped_thread(fmt::format("sweep-{}", i), [&state] { run_request_loop(state); }));
    }
  }  // The request threads are joined here.

  SweepProgress result;
  {
    std::lock_guard lock(state.mutex);
    result = std::move(state.progress);
  }
  result.finished = true;
  result.elapsed_s = state.elapsed_s();
  if (control.progress()) control.progress()(result);
  return result;
}

}  // namespace qv::muster
