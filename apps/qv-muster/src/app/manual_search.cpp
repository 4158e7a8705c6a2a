#include "app/manual_search.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "app/app_log.hpp"
#include "qv/game/keep_awake.hpp"

namespace qv::muster {
namespace {

void realm_state(const ManualSearchJob& job, std::string state, std::int64_t realm) {
  send_ui_event(job.sink, UiEvent::RealmState{std::move(state), realm});
}

void log(const ManualSearchJob& job, std::string text) { send_ui_event(job.sink, UiEvent::Log{std::move(text)}); }

// Sweeps one realm taken from the queue and reports its outcome.
void sweep_one(SearchWindow& window, std::int64_t realm, const ManualSearchJob& job) {
  if (job.directory->is_realm_blocked(realm)) {
    realm_state(job, "blocked", realm);
    log(job, fmt::format("K{}: on the blocked list — skipped.", realm));
    return;
  }
  auto address = job.directory->realm_address(realm);
  if (!address) {
    realm_state(job, "no server", realm);
    log(job, fmt::format("K{}: unknown server. Visit the realm once in the game and try again.", realm));
    return;
  }
  const std::string label = window.label();
  realm_state(job, "searching", realm);
  log(job, fmt::format("[{}] starting Realm K{} at {}...", label, realm, time_of_day(std::chrono::system_clock::now())));

  SweepRequest request;
  request.batch = job.ids_per_request;
  request.pause = job.pause;
  request.endpoint = std::move(address);
  request.parallel = job.parallel;
  request.stop = job.stop;
  const SweepProgress result = window.sweep_realm(request);

  if (result.cancelled) {
    realm_state(job, "cancelled", realm);
  } else if (result.answered == 0) {
    realm_state(job, "error", realm);
    log(job, fmt::format("[{}] K{}: failed — {}", label, realm,
                         result.messages.empty() ? std::string("no response") : result.messages.front()));
  } else if (!result.houses.empty()) {
    realm_state(job, "found", realm);
    log(job, fmt::format("[{}] Realm K{} finished ({} house(s))", label, realm, result.houses.size()));
  } else {
    realm_state(job, "no house", realm);
    log(job, fmt::format("[{}] Realm K{} finished (no house{})", label, realm,
                         result.failed > 0 ? fmt::format(" ({} chunks failed)", result.failed) : std::string()));
  }
}

}  // namespace

void scan_one_realm(SearchWindow& window, RealmQueue& queue, const ManualSearchJob& job) {
  while (!job.stop->load()) {
    const auto realm = queue.next();
    if (!realm) return;
    window.set_current_realm(*realm);
    try {
      sweep_one(window, *realm, job);
    } catch (const std::exception& e) {
      realm_state(job, "error", *realm);
      log(job, fmt::format("[{}] K{}: failed — {}", window.label(), *realm, e.what()));
    }
    window.set_current_realm(std::nullopt);
    queue.finish(*realm);
  }
}

void manual_search_task(const ManualSearchJob& job) {
  game::keep_awake_acquire();
  {
    RealmQueue queue(job.realms);
    std::vector<std::jthread> threads;
    threads.reserve(job.windows.size());
    for (const auto& window : job.windows) {
      threads.emplace_back([&queue, &job, window] { scan_one_realm(*window, queue, job); });
    }
    threads.clear();  // joins every window's loop
    if (job.stop->load()) {
      for (const std::int64_t realm : queue.drain()) realm_state(job, "cancelled", realm);
    }
  }
  game::keep_awake_release();
  send_ui_event(job.sink, UiEvent::ManualSearchFinished{job.run});
}

}  // namespace qv::muster
