// The road a user's requests take, for the benchmarks: a game stand-in
// whose logged-in page is open in a headless chromium and hooked by the
// traffic capture, ready once the page has sent the map request the page
// transport replays. The page's own traffic is then turned off, so that
// only the benchmark's requests reach the server. Any failure on the way
// ends the process with its reason (give_up). One thread at a time.
#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "qv/game/capture.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/game_standin.hpp"

namespace qv::bench {

// Prints `what` to standard error and ends the process with code 1.
[[noreturn]] void give_up(const std::string& what);

// A stand-in whose realm answers wait `latency` and whose page sends no
// requests of its own: the server of the straight road over HTTPS.
std::unique_ptr<testing::GameStandin> quiet_standin(testing::GameStandinOptions options,
                                                    std::chrono::milliseconds latency);

struct BrowserRoad {
  // `options` of the stand-in (its login is always already authenticated),
  // whose realm answers wait `latency`; `name` names the capture's
  // temporary log folder.
  BrowserRoad(testing::GameStandinOptions options, std::chrono::milliseconds latency, const std::string& name);
  ~BrowserRoad();
  BrowserRoad(const BrowserRoad&) = delete;
  BrowserRoad& operator=(const BrowserRoad&) = delete;

  std::unique_ptr<testing::GameStandin> server;
  std::unique_ptr<testing::ChromiumHarness> browser;
  std::shared_ptr<game::TrafficCapture> capture;
  std::filesystem::path logs;
};

}  // namespace qv::bench
