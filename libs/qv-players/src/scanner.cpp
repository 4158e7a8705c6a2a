#include "qv/players/scanner.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "qv/base/thread.hpp"
#include "qv/players/requests.hpp"

namespace qv::players {

namespace {

using Batch = std::vector<codec::Int>;

constexpr Millis kIdlePoll{200};
// Unanswered requests in a row that end a worker.
constexpr unsigned kUnansweredLimit = 3;
// Batches of at most this many ids are counted failed instead of halved.
constexpr std::size_t kSmallestBatch = 4;

std::vector<Batch> batches_of(const std::vector<codec::Int>& ids, std::uint64_t size) {
  size = std::max<std::uint64_t>(size, 1);
  std::vector<Batch> out;
  for (std::size_t start = 0; start < ids.size(); start += size) {
    const auto end = std::min<std::size_t>(ids.size(), start + size);
    out.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(start), ids.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

std::string_view phase_word(ScanPhase phase) { return phase == ScanPhase::Map ? "map" : "profiles"; }

}  // namespace

// One scan_realm call.
struct PlayerScanner::State {
  State(Clock& clock, std::string server_address, std::int64_t realm_number, SpeedPreset preset,
        std::uint64_t batch)
      : clock(clock),
        realm(realm_number),
        server(std::move(server_address)),
        pause(preset.pause),
        started_at(clock.now()),
        profile_batch(batch >= 5 ? batch : kSmallProfileBatch) {
    std::vector<codec::Int> chunk_ids(kMapChunkCount);
    for (std::uint64_t id = 0; id < kMapChunkCount; ++id) chunk_ids[id] = static_cast<codec::Int>(id);
    for (auto& batch_ids : batches_of(chunk_ids, preset.chunk_ids)) jobs.push_back(std::move(batch_ids));
    progress.realm = realm;
  }

  // Requires: mutex held. Map -> Profiles (queueing the owners' ids) ->
  // Done.
  void next_phase() {
    if (progress.phase == ScanPhase::Map) {
      std::vector<codec::Int> ids;
      ids.reserve(owners.size());
      for (const auto& [owner, city] : owners) ids.push_back(owner);
      progress.city_count = owners.size();
      progress.profiles_total = ids.size();
      for (auto& batch : batches_of(ids, profile_batch)) jobs.push_back(std::move(batch));
      progress.phase = ScanPhase::Profiles;
    } else {
      progress.phase = ScanPhase::Done;
    }
  }

  bool is_done() {
    std::lock_guard lock(mutex);
    return progress.phase == ScanPhase::Done;
  }

  void push_error(std::string text) {
    std::lock_guard lock(mutex);
    progress.errors.push_back(std::move(text));
  }

  // Requires: mutex held.
  void stamp_elapsed() {
    progress.elapsed_secs = std::chrono::duration<double>(clock.now() - started_at).count();
  }

  ScanReport report(bool stopped, bool failed) {
    std::lock_guard lock(mutex);
    stamp_elapsed();
    ScanReport out;
    out.progress = progress;
    out.progress.phase = ScanPhase::Done;
    out.profiles = profiles;
    out.cities.reserve(owners.size());
    for (const auto& [owner, city] : owners) out.cities.push_back(city);
    out.stopped = stopped;
    out.failed = failed;
    return out;
  }

  // Constant after construction.
  Clock& clock;
  const std::int64_t realm;
  const std::string server;
  const Millis pause;
  const Clock::TimePoint started_at;
  const std::uint64_t profile_batch;

  // Guarded by mutex.
  std::mutex mutex;
  ScanProgress progress;
  std::vector<PlayerProfile> profiles;
  std::map<std::int64_t, CityRecord> owners;
  std::deque<Batch> jobs;  // taken from the front; put-backs and halves go to the front
  unsigned in_flight = 0;
};

PlayerScanner::PlayerScanner(std::shared_ptr<game::GameTransport> transport, ScanProgressCallback progress_callback,
                             unsigned worker_count, Clock& clock)
    : transport_(std::move(transport)),
      progress_callback_(std::move(progress_callback)),
      workers_(std::clamp(worker_count, 1u, kMaxScanWorkers)),
      clock_(clock) {}

void PlayerScanner::stop() { stop_flag_.exchange(true); }

void PlayerScanner::report_progress(const ScanProgress& progress) const {
  if (progress_callback_) progress_callback_(progress);
}

ScanReport PlayerScanner::scan_realm(const std::string& server, std::int64_t realm, SpeedPreset preset,
                                     std::uint64_t profile_batch) {
  State state(clock_, server, realm, preset, profile_batch);
  // The stop flag is left as it is: a stop that came before this scan (for
  // instance while the caller looked up the realm's server) ends it at once.
  const Outcome outcome = run_workers(state);
  ScanReport report = state.report(outcome == Outcome::Stopped, outcome == Outcome::Failed);
  report_progress(report.progress);
  return report;
}

PlayerScanner::Outcome PlayerScanner::run_workers(State& state) {
  if (workers_ == 1) return scan_worker(state);
  std::vector<Outcome> outcomes(workers_, Outcome::Stopped);
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers_);
    for (unsigned i = 0; i < workers_; ++i) {
      threads.push_back(start_scoped_thread(fmt::format("player scan {}", i + 1),
                                            [this, &state, &outcomes, i] { outcomes[i] = scan_worker(state); }));
    }
  }
  const auto any = [&](Outcome o) { return std::find(outcomes.begin(), outcomes.end(), o) != outcomes.end(); };
  if (state.is_done()) return Outcome::Completed;
  if (stop_flag_.load() || any(Outcome::Stopped)) return Outcome::Stopped;
  if (any(Outcome::Failed)) return Outcome::Failed;
  return Outcome::Completed;
}

PlayerScanner::Outcome PlayerScanner::scan_worker(State& state) {
  unsigned unanswered = 0;
  while (!stop_flag_.load()) {
    if (auto problem = transport_->page_problem(); !problem.empty()) {
      state.push_error(std::move(problem));
      return Outcome::Failed;
    }

    std::optional<Batch> batch;
    ScanPhase phase;
    {
      std::lock_guard lock(state.mutex);
      phase = state.progress.phase;
      if (phase != ScanPhase::Done && !state.jobs.empty()) {
        batch = std::move(state.jobs.front());
        state.jobs.pop_front();
        ++state.in_flight;
      }
    }
    if (phase == ScanPhase::Done) return Outcome::Completed;
    if (!batch) {
      clock_.sleep_unless(kIdlePoll, stop_flag_);
      continue;
    }

    // The request runs without the lock; so does the callback below.
    std::optional<game::TransportError> error;
    CityReply cities;
    ProfileReply profiles;
    if (phase == ScanPhase::Map) {
      cities = request_map_chunks(*transport_, *batch, state.server);
      if (!cities) error = cities.error();
    } else {
      profiles = request_profiles(*transport_, *batch, state.server);
      if (!profiles) error = profiles.error();
    }

    ScanProgress snapshot;
    {
      std::lock_guard lock(state.mutex);
      --state.in_flight;
      ++state.progress.requests;
      auto& progress = state.progress;
      if (!error && phase == ScanPhase::Map) {
        for (auto& city : cities->records) {
          if (city.k == state.realm) state.owners.try_emplace(city.owner_id, std::move(city));
        }
        progress.map_done += batch->size();
        progress.reply_bytes += cities->answer_size;
      } else if (!error) {
        for (auto& profile : profiles->records) {
          if (state.owners.count(profile.id) > 0) state.profiles.push_back(std::move(profile));
        }
        progress.player_count = state.profiles.size();
        progress.profiles_done += batch->size();
        progress.reply_bytes += profiles->answer_size;
      } else if (error->no_answer) {
        progress.errors.push_back(fmt::format("{}: {}", phase_word(phase), error->message));
        state.jobs.push_front(std::move(*batch));
      } else if (batch->size() <= kSmallestBatch) {
        auto& done = phase == ScanPhase::Map ? progress.map_done : progress.profiles_done;
        auto& failed = phase == ScanPhase::Map ? progress.map_failed : progress.profiles_failed;
        done += batch->size();
        failed += batch->size();
        progress.errors.push_back(fmt::format("{}: {}", phase_word(phase), error->message));
      } else {
        const auto half = static_cast<std::ptrdiff_t>(batch->size() / 2);
        state.jobs.emplace_front(batch->begin() + half, batch->end());
        state.jobs.emplace_front(batch->begin(), batch->begin() + half);
      }
      // A map phase that found no owner has nothing to queue and goes on to
      // Done at once.
      for (int step = 0; step < 2; ++step) {
        if (!state.jobs.empty() || state.in_flight != 0 || progress.phase == ScanPhase::Done) break;
        state.next_phase();
      }
      state.stamp_elapsed();
      snapshot = progress;
    }
    report_progress(snapshot);

    if (error && error->no_answer) {
      if (++unanswered >= kUnansweredLimit) {
        state.push_error(fmt::format("the page did not answer {} requests in a row", unanswered));
        return Outcome::Failed;
      }
      continue;
    }
    unanswered = 0;
    if (state.pause.count() > 0 && !state.is_done()) clock_.sleep_unless(state.pause, stop_flag_);
  }
  return Outcome::Stopped;
}

}  // namespace qv::players
