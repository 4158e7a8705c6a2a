// A whole realm swept through a real headless chromium: the game stand-in's
// page is hooked by the traffic capture, and the sweep's map requests leave
// the page through the page transport, as they do for a user.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "qv/game/capture.hpp"
#include "qv/game/page_transport.hpp"
#include "qv/testing/capture_ready.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/game_standin.hpp"
#include "search/sweeper.hpp"

namespace qv::muster {
namespace {

using namespace std::chrono_literals;

// A realm other than the page's own, so that only the sweep asks for it.
constexpr std::int64_t kRealm = 9;

testing::GameStandinOptions logged_in_site() {
  testing::GameStandinOptions options;
  options.login_variant = testing::LoginVariant::already_authenticated;
  return options;
}

testing::ChromiumOptions game_browser(const testing::GameStandin& server) {
  testing::ChromiumOptions options;
  options.game_port = server.port();
  options.start_url = server.game_url();
  return options;
}

game::CaptureConfig capture_of(const testing::GameStandin& server, std::uint16_t port,
                               const std::filesystem::path& logs) {
  game::CaptureConfig config;
  config.log_folder = logs;
  config.port = port;
  config.realm_host_pattern = server.realm_host_pattern();
  config.game_url = server.game_url();
  return config;
}

std::vector<HouseRecord> planted_records(const std::vector<testing::PlantedHouse>& planted) {
  std::vector<HouseRecord> houses;
  for (const auto& house : planted) {
    HouseRecord record{.k = house.k, .x = house.x, .y = house.y};
    for (const auto& march : house.marches) {
      record.marches.push_back({.units = march.units, .player = march.player, .arrival = march.arrival});
    }
    houses.push_back(std::move(record));
  }
  return houses;
}

void sort_by_place(std::vector<HouseRecord>& houses) {
  std::sort(houses.begin(), houses.end(), [](const HouseRecord& a, const HouseRecord& b) {
    return std::tie(a.k, a.x, a.y) < std::tie(b.k, b.x, b.y);
  });
}

class SweeperBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto standin = testing::GameStandin::start(logged_in_site());
    ASSERT_TRUE(standin) << standin.error();
    standin_ = std::move(*standin);
    auto browser = testing::ChromiumHarness::start(game_browser(*standin_));
    ASSERT_TRUE(browser) << browser.error();
    browser_ = std::move(*browser);

    logs_ = std::filesystem::temp_directory_path() / ("qv-sweep-browser-" + std::to_string(browser_->port()));
    capture_ = game::TrafficCapture::create(capture_of(*standin_, browser_->port(), logs_));
    const auto ready = testing::hook_and_await_map_request(*capture_, "sweep");
    ASSERT_TRUE(ready) << ready.error();
  }

  void TearDown() override {
    if (capture_) capture_->stop();
    browser_.reset();
    standin_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(logs_, ignored);
  }

  std::unique_ptr<testing::GameStandin> standin_;
  std::unique_ptr<testing::ChromiumHarness> browser_;
  std::filesystem::path logs_;
  std::shared_ptr<game::TrafficCapture> capture_;
};

TEST_F(SweeperBrowserTest, FastSweepAsksEachChunkOnceAndFindsThePlantedHouses) {
  SweepControl control(std::make_shared<game::PageTransport>(capture_));
  const auto result = sweep_realm(control, {.batch = 40, .endpoint = standin_->realm_url(kRealm), .parallel = 4});

  EXPECT_EQ(standin_->map_request_count(kRealm), 63u);
  EXPECT_EQ(result.requests, 63u);
  EXPECT_EQ(result.answered, 2500u);
  EXPECT_EQ(result.failed, 0u);
  EXPECT_TRUE(result.messages.empty()) << result.messages.front();

  auto expected = planted_records(standin_->planted_houses(kRealm));
  ASSERT_FALSE(expected.empty());
  auto found = result.houses;
  sort_by_place(found);
  sort_by_place(expected);
  EXPECT_EQ(found, expected);

  std::vector<std::int64_t> asked;
  for (const auto& request : standin_->requests()) {
    if (request.realm == kRealm && request.route == 312) {
      EXPECT_TRUE(request.on_realm_host);
      asked.insert(asked.end(), request.chunk_ids.begin(), request.chunk_ids.end());
    }
  }
  std::sort(asked.begin(), asked.end());
  ASSERT_EQ(asked.size(), 2500u);
  for (std::int64_t id = 0; id < 2500; ++id) ASSERT_EQ(asked[static_cast<std::size_t>(id)], id);
}

}  // namespace
}  // namespace qv::muster
