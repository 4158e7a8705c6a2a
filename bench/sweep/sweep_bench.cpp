// Times a whole realm sweep against the ideal its pace allows:
//   ceil(2500 / ids per request) x (pause + server latency) / requests in flight
// over a realm of the local game stand-in whose answers wait a set latency.
// Prints ideal / actual for 1, 4 and 8 requests in flight; the goal is at
// least 0.95 for each. Two roads to the realm server: straight over HTTPS
// (the sweep's own pace), and through a headless chromium, the capture and
// the page transport (the road a user's sweep takes). Also times how long a
// frozen page holds a sweep before it gives up, against ceil(3 / in flight)
// request time-outs.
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

void time_sweep(benchmark::State& state, const char* road, qv::testing::GameStandin& server,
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
      return;
    }
  }
  const double requests = std::ceil(2500.0 / static_cast<double>(kBatch));
  const double ideal_s =
      requests * std::chrono::duration<double>(kPause + kLatency).count() / static_cast<double>(parallel);
  state.counters["ideal_s"] = ideal_s;
  state.counters["actual_s"] = actual_s;
  state.counters["ideal/actual"] = ideal_s / actual_s;
  std::printf("sweep %s, %llu in flight: ideal %.3f s, actual %.3f s, ideal / actual %.3f\n", road,
              static_cast<unsigned long long>(parallel), ideal_s, actual_s, ideal_s / actual_s);
}

void BM_SweepStandinRealm(benchmark::State& state) {
  auto& server = standin();
  time_sweep(state, "over HTTPS", server, std::make_shared<qv::bench::StandinTransport>(server, kRealm));
}

void BM_SweepThroughBrowser(benchmark::State& state) {
  auto& road = browser_road();
  time_sweep(state, "through the page", *road.server, std::make_shared<qv::game::PageTransport>(road.capture));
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
