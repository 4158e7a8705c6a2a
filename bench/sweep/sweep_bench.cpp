// Times a whole realm sweep against the ideal its pace allows:
//   ceil(2500 / ids per request) x (pause + server latency) / requests in flight
// over a realm of the local game stand-in whose answers wait a set latency.
// Prints ideal / actual for 1, 4 and 8 requests in flight; the goal is at
// least 0.95 for each. Two roads to the realm server: straight over HTTPS
// (the sweep's own pace), and through a headless chromium, the capture and
// the page transport (the road a user's sweep takes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include <filesystem>
#include <thread>

#include "qv/game/capture.hpp"
#include "qv/game/page_transport.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/game_standin.hpp"
#include "search/sweeper.hpp"
#include "standin_transport.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kRealm = 12;
constexpr std::uint64_t kBatch = 40;  // "Fast"
constexpr auto kPause = 60ms;
constexpr auto kLatency = 40ms;

[[noreturn]] void give_up(const std::string& what);

qv::testing::GameStandin& standin() {
  static auto server = [] {
    auto started = qv::testing::GameStandin::start();
    if (!started) give_up("game stand-in: " + started.error());
    (*started)->set_page_traffic(false);
    (*started)->set_answer_latency(kLatency);
    return std::move(*started);
  }();
  return *server;
}

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

qv::testing::GameStandinOptions logged_in_site() {
  qv::testing::GameStandinOptions options;
  options.login_variant = qv::testing::LoginVariant::already_authenticated;
  return options;
}

qv::testing::ChromiumOptions game_browser(const qv::testing::GameStandin& server) {
  qv::testing::ChromiumOptions options;
  options.game_port = server.port();
  options.start_url = server.game_url();
  return options;
}

qv::game::CaptureConfig capture_of(const qv::testing::GameStandin& server, std::uint16_t port,
                               const std::filesystem::path& logs) {
  qv::game::CaptureConfig config;
  config.log_folder = logs;
  config.port = port;
  config.realm_host_pattern = server.realm_host_pattern();
  config.game_url = server.game_url();
  return config;
}

// A stand-in whose page is open in a headless chromium and hooked by the
// capture, once the page has sent the map request the transport replays.
struct BrowserRoad {
  std::unique_ptr<qv::testing::GameStandin> server;
  std::unique_ptr<qv::testing::ChromiumHarness> browser;
  std::shared_ptr<qv::game::TrafficCapture> capture;
  std::filesystem::path logs;

  BrowserRoad() {
    auto started = qv::testing::GameStandin::start(logged_in_site());
    if (!started) give_up("game stand-in: " + started.error());
    server = std::move(*started);
    server->set_answer_latency(kLatency);
    auto chromium = qv::testing::ChromiumHarness::start(game_browser(*server));
    if (!chromium) give_up("chromium: " + chromium.error());
    browser = std::move(*chromium);
    logs = std::filesystem::temp_directory_path() / ("qv-sweep-bench-" + std::to_string(browser->port()));
    capture = qv::game::TrafficCapture::create(capture_of(*server, browser->port(), logs));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!capture->start("bench", false) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(250ms);
    }
    while (!capture->last_request(312) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
    }
    if (!capture->last_request(312)) give_up("the stand-in page sent no map request");
    // The page's own requests would share the server with the sweep.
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

BENCHMARK(BM_SweepStandinRealm)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SweepThroughBrowser)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
