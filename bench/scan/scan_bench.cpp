// Times one player scan of a realm at "Fast" against the ideal its pace
// allows with W workers:
//   (ceil(63 / W) + ceil(ceil(owners / 50) / W)) x (latency + pause)
// over a realm of the local game stand-in with 2,000 city owners whose
// answers wait 40 ms. Prints ideal / actual for 1, 4 and 16 workers; the
// goal is at least 0.95 straight to the stand-in. The road through a
// headless chromium, the capture and the page transport is printed beside
// it, with the most requests the stand-in had in flight at once (chromium
// keeps at most 6 HTTP/1.1 connections per host).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "browser_road.hpp"
#include "qv/game/page_transport.hpp"
#include "qv/players/scanner.hpp"
#include "qv/testing/game_standin.hpp"
#include "standin_transport.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kRealm = 12;
constexpr std::size_t kOwners = 2000;
constexpr qv::players::SpeedPreset kFast{40, 150ms};
constexpr std::uint64_t kProfileBatch = 50;
constexpr auto kLatency = 40ms;

qv::testing::GameStandinOptions site() {
  qv::testing::GameStandinOptions options;
  options.owners_per_realm = kOwners;
  return options;
}

qv::testing::GameStandin& standin() {
  static auto server = qv::bench::quiet_standin(site(), kLatency);
  return *server;
}

qv::bench::BrowserRoad& browser_road() {
  static qv::bench::BrowserRoad road(site(), kLatency, "scan-bench");
  return road;
}

void time_scan(benchmark::State& state, const char* road, qv::testing::GameStandin& server,
               std::shared_ptr<qv::game::GameTransport> transport) {
  const auto workers = static_cast<unsigned>(state.range(0));
  server.clear_log();
  double actual_s = 0.0;
  for (auto _ : state) {
    qv::players::PlayerScanner scanner(transport, {}, workers);
    const auto start = std::chrono::steady_clock::now();
    const auto report = scanner.scan_realm(server.realm_url(kRealm), kRealm, kFast, kProfileBatch);
    actual_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (report.failed || report.progress.map_done != 2500 || report.cities.size() != kOwners ||
        report.profiles.size() != kOwners) {
      state.SkipWithError("the scan did not read the whole realm");
      return;
    }
  }
  const double w = workers;
  const double map_rounds = std::ceil(std::ceil(2500.0 / static_cast<double>(kFast.chunk_ids)) / w);
  const double profile_rounds = std::ceil(std::ceil(static_cast<double>(kOwners) / kProfileBatch) / w);
  const double ideal_s =
      (map_rounds + profile_rounds) * std::chrono::duration<double>(kLatency + kFast.pause).count();
  const auto in_flight = server.most_realm_requests_in_flight();
  state.counters["ideal_s"] = ideal_s;
  state.counters["actual_s"] = actual_s;
  state.counters["ideal/actual"] = ideal_s / actual_s;
  state.counters["most_in_flight"] = static_cast<double>(in_flight);
  std::printf("scan %s, %u workers: ideal %.3f s, actual %.3f s, ideal / actual %.3f, most in flight %zu\n", road,
              workers, ideal_s, actual_s, ideal_s / actual_s, in_flight);
}

void BM_ScanStandinRealm(benchmark::State& state) {
  auto& server = standin();
  time_scan(state, "over HTTPS", server, std::make_shared<qv::bench::StandinTransport>(server, kRealm));
}

void BM_ScanThroughBrowser(benchmark::State& state) {
  auto& road = browser_road();
  time_scan(state, "through the page", *road.server, std::make_shared<qv::game::PageTransport>(road.capture));
}

BENCHMARK(BM_ScanStandinRealm)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ScanThroughBrowser)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
