// Times a whole realm sweep against the ideal its pace allows, over a realm
// of the local game stand-in whose answers wait a set latency. The ideal is
// the real floor: with ceil(2500 / ids per request) requests shared by the
// loops in flight, the busiest loop sends r = ceil(requests / in flight) of
// them and pauses after every one but its last:
//   r x server latency + (r - 1) x pause
// Prints ideal / actual for 1, 4 and 8 requests in flight; the goal is at
// least 0.95 for each. Two roads to the realm server: straight over HTTPS
// (the sweep's own pace), and through a headless chromium, the capture and
// the page transport (the road a user's sweep takes). On the second road a
// puppeteer-core peer then sends the very requests of each sweep through
// the same page function in the same loops: its answers must be ours byte
// for byte, and peer / ours (its ideal / actual over ours) shows what the
// browser itself allows. Also times how long a frozen page holds a sweep
// before it gives up, against ceil(3 / in flight) request time-outs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "browser_road.hpp"
#include "qv/game/game_transport.hpp"
#include "qv/game/page_transport.hpp"
#include "qv/testing/game_standin.hpp"
#include "search/sweeper.hpp"
#include "standin_transport.hpp"
#include "sweep_peer.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kRealm = 12;
constexpr std::uint64_t kBatch = 40;  // "Fast"
constexpr auto kPause = 60ms;
constexpr auto kLatency = 40ms;

qv::testing::GameStandin& standin() {
  static auto server = qv::bench::quiet_standin({}, kLatency);
  return *server;
}

qv::bench::BrowserRoad& browser_road() {
  static qv::bench::BrowserRoad road({}, kLatency, "sweep-bench");
  return road;
}

// The real floor of one sweep (see the top of the file).
double ideal_seconds(std::uint64_t parallel) {
  const double requests = std::ceil(2500.0 / static_cast<double>(kBatch));
  const double per_loop = std::ceil(requests / static_cast<double>(parallel));
  return per_loop * std::chrono::duration<double>(kLatency).count() +
         (per_loop - 1.0) * std::chrono::duration<double>(kPause).count();
}

// Sweeps the realm once; the seconds it took, or nothing (the benchmark
// skipped) when the sweep did not read the whole realm.
std::optional<double> time_sweep(benchmark::State& state, qv::testing::GameStandin& server,
                                 std::shared_ptr<qv::game::GameTransport> transport) {
  const auto parallel = static_cast<std::uint64_t>(state.range(0));
  qv::muster::SweepControl control(std::move(transport));
  const auto planted = server.planted_houses(kRealm).size();

  double actual_s = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto result = qv::muster::sweep_realm(
        control, {.batch = kBatch, .pause = kPause, .endpoint = server.realm_url(kRealm), .parallel = parallel});
    actual_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.answered != 2500 || result.houses.size() != planted) {
      state.SkipWithError("the sweep did not read the whole realm");
      return std::nullopt;
    }
  }
  const double ideal_s = ideal_seconds(parallel);
  state.counters["ideal_s"] = ideal_s;
  state.counters["actual_s"] = actual_s;
  state.counters["ideal/actual"] = ideal_s / actual_s;
  return actual_s;
}

void BM_SweepStandinRealm(benchmark::State& state) {
  auto& server = standin();
  const auto actual_s = time_sweep(state, server, std::make_shared<qv::bench::StandinTransport>(server, kRealm));
  if (!actual_s) return;
  const double ideal_s = ideal_seconds(static_cast<std::uint64_t>(state.range(0)));
  std::printf("sweep over HTTPS, %lld in flight: ideal %.3f s, actual %.3f s, ideal / actual %.3f\n",
              static_cast<long long>(state.range(0)), ideal_s, *actual_s, ideal_s / *actual_s);
}

// Our sweep through the page, then the peer with the same requests.
void BM_SweepThroughBrowser(benchmark::State& state) {
  auto& road = browser_road();
  // Answers of a frozen server clock: the same request gets the same bytes.
  road.server->set_server_time(1767225600);
  const auto page = std::make_shared<qv::bench::RecordingPage>(road.capture);
  const auto actual_s = time_sweep(state, *road.server, std::make_shared<qv::game::PageTransport>(page));
  if (!actual_s) return;
  const auto ours = page->take_exchanges();
  const auto parallel = static_cast<std::uint64_t>(state.range(0));
  const double ideal_s = ideal_seconds(parallel);

  const auto peer = qv::bench::run_peer(road.browser->port(), ours, parallel, kPause, road.logs);
  if (!peer) {
    state.SkipWithError(("puppeteer-core peer: " + peer.error()).c_str());
    return;
  }
  if (const auto same = qv::bench::compare_answers(ours, peer->answers); !same) {
    state.SkipWithError(("peer answers: " + same.error()).c_str());
    return;
  }
  const double peer_over_ours = *actual_s / peer->elapsed_s;
  state.counters["peer_s"] = peer->elapsed_s;
  state.counters["peer/ours"] = peer_over_ours;
  std::printf(
      "sweep through the page, %llu in flight: ideal %.3f s, actual %.3f s, ideal / actual %.3f; "
      "peer %.3f s, ideal / actual %.3f, peer / ours %.3f (%zu answers the same bytes)\n",
      static_cast<unsigned long long>(parallel), ideal_s, *actual_s, ideal_s / *actual_s, peer->elapsed_s,
      ideal_s / peer->elapsed_s, peer_over_ours, ours.size());
}

// A page that stopped answering: every request waits its whole time-out.
class FrozenPage : public qv::game::GameTransport {
 public:
  qv::game::TransportResult request(qv::codec::Int, const qv::codec::PackValue&,
                                    const std::optional<std::string>&, bool,
                                    std::chrono::nanoseconds timeout) override {
    std::this_thread::sleep_for(timeout);
    return tl::unexpected(qv::game::TransportError{"no response", true});
  }
  std::string page_problem() override { return {}; }
  bool is_busy() override { return false; }
};

// How long a frozen page holds a sweep: three silent requests give up, and
// with that many in flight at once they are the first ones sent, so the
// ideal is ceil(3 / in flight) time-outs.
void BM_FrozenPageGivesUp(benchmark::State& state) {
  constexpr auto kTimeout = 200ms;
  const auto parallel = static_cast<std::uint64_t>(state.range(0));
  qv::muster::SweepControl control(std::make_shared<FrozenPage>(), {}, qv::system_clock(),
                                   {.busy_poll = qv::Millis(500), .request_timeout = kTimeout});
  double actual_s = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto result = qv::muster::sweep_realm(control, {.batch = kBatch, .parallel = parallel});
    actual_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.gave_up) {
      state.SkipWithError("the sweep did not give up");
      return;
    }
  }
  const double ideal_s = std::ceil(3.0 / static_cast<double>(parallel)) *
                         std::chrono::duration<double>(kTimeout).count();
  state.counters["ideal_s"] = ideal_s;
  state.counters["actual_s"] = actual_s;
  state.counters["ideal/actual"] = ideal_s / actual_s;
  std::printf("frozen page, %llu in flight: ideal %.3f s, actual %.3f s, ideal / actual %.3f\n",
              static_cast<unsigned long long>(parallel), ideal_s, actual_s, ideal_s / actual_s);
}

BENCHMARK(BM_SweepStandinRealm)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SweepThroughBrowser)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FrozenPageGivesUp)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
