#include "browser_road.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "qv/testing/capture_ready.hpp"

namespace qv::bench {

using namespace std::chrono_literals;

void give_up(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

std::unique_ptr<testing::GameStandin> quiet_standin(testing::GameStandinOptions options,
                                                    std::chrono::milliseconds latency) {
  auto started = testing::GameStandin::start(options);
  if (!started) give_up("game stand-in: " + started.error());
  (*started)->set_page_traffic(false);
  (*started)->set_answer_latency(latency);
  return std::move(*started);
}

BrowserRoad::BrowserRoad(testing::GameStandinOptions options, std::chrono::milliseconds latency,
                         const std::string& name) {
  options.login_variant = testing::LoginVariant::already_authenticated;
  auto started = testing::GameStandin::start(options);
  if (!started) give_up("game stand-in: " + started.error());
  server = std::move(*started);
  server->set_answer_latency(latency);

  testing::ChromiumOptions browser_options;
  browser_options.game_port = server->port();
  browser_options.start_url = server->game_url();
  auto chromium = testing::ChromiumHarness::start(browser_options);
  if (!chromium) give_up("chromium: " + chromium.error());
  browser = std::move(*chromium);

  logs = std::filesystem::temp_directory_path() / ("qv-" + name + "-" + std::to_string(browser->port()));
  game::CaptureConfig config;
  config.log_folder = logs;
  config.port = browser->port();
  config.realm_host_pattern = server->realm_host_pattern();
  config.game_url = server->game_url();
  capture = game::TrafficCapture::create(config);
  if (const auto ready = testing::hook_and_await_map_request(*capture, "bench"); !ready) give_up(ready.error());
  server->set_page_traffic(false);
}

BrowserRoad::~BrowserRoad() {
  capture->stop();
  browser.reset();
  std::error_code ignored;
  std::filesystem::remove_all(logs, ignored);
}

}  // namespace qv::bench
