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
#include <filesystem>
#include <memory>
#include <thread>

#include "qv/game/capture.hpp"
#include "qv/game/page_transport.hpp"
#include "qv/players/scanner.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/game_standin.hpp"
#include "standin_transport.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kRealm = 12;
constexpr std::size_t kOwners = 2000;
constexpr qv::players::SpeedPreset kFast{40, 150ms};
constexpr std::uint64_t kProfileBatch = 50;
constexpr auto kLatency = 40ms;

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

qv::testing::GameStandinOptions site() {
  qv::testing::GameStandinOptions options;
  options.login_variant = qv::testing::LoginVariant::already_authenticated;
  options.owners_per_realm = kOwners;
  return options;
}

std::unique_ptr<qv::testing::GameStandin> start_standin() {
  auto started = qv::testing::GameStandin::start(site());
  if (!started) give_up("game stand-in: " + started.error());
  (*started)->set_answer_latency(kLatency);
  return std::move(*started);
}

qv::testing::GameStandin& standin() {
  static auto server = [] {
    auto s = start_standin();
    s->set_page_traffic(false);
    return s;
  }();
  return *server;
}

// A stand-in whose page is open in a headless chromium and hooked by the
// capture, once the page has sent the map request the transport replays.
struct BrowserRoad {
  std::unique_ptr<qv::testing::GameStandin> server = start_standin();
  std::unique_ptr<qv::testing::ChromiumHarness> browser;
  std::shared_ptr<qv::game::TrafficCapture> capture;
  std::filesystem::path logs;

  BrowserRoad() {
    qv::testing::ChromiumOptions options;
    options.game_port = server->port();
    options.start_url = server->game_url();
    auto chromium = qv::testing::ChromiumHarness::start(options);
    if (!chromium) give_up("chromium: " + chromium.error());
    browser = std::move(*chromium);
    logs = std::filesystem::temp_directory_path() / ("qv-scan-bench-" + std::to_string(browser->port()));
    qv::game::CaptureConfig config;
    config.log_folder = logs;
    config.port = browser->port();
    config.realm_host_pattern = server->realm_host_pattern();
    config.game_url = server->game_url();
    capture = qv::game::TrafficCapture::create(config);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!capture->start("bench", false) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(250ms);
    }
    while (!capture->last_request(312) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
    }
    if (!capture->last_request(312)) give_up("the stand-in page sent no map request");
    // The page's own requests would share the server with the scan.
    server->set_page_traffic(false);
  }
  ~BrowserRoad() {
    capture->stop();
    browser.reset();
    std::error_code ignored;
    std::filesystem::remove_all(logs, ignored);
  }
};

BrowserRoad& browser_road() {
  static BrowserRoad road;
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
