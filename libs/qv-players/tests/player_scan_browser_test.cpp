// A realm scanned through a real headless chromium: the game stand-in's
// page is hooked by the traffic capture and every map and profile request
// leaves the page through the page transport, 16 workers at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "qv/game/capture.hpp"
#include "qv/game/page_transport.hpp"
#include "qv/players/requests.hpp"
#include "qv/players/scanner.hpp"
#include "qv/testing/capture_ready.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/game_standin.hpp"

namespace qv::players {
namespace {

using namespace std::chrono_literals;

// A realm other than the page's own, so that only the scan asks for it.
constexpr std::int64_t kRealm = 9;
constexpr SpeedPreset kFast{40, 150ms};

class PlayerScanBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::GameStandinOptions options;
    options.login_variant = testing::LoginVariant::already_authenticated;
    auto standin = testing::GameStandin::start(options);
    ASSERT_TRUE(standin) << standin.error();
    standin_ = std::move(*standin);
    testing::ChromiumOptions browser_options;
    browser_options.game_port = standin_->port();
    browser_options.start_url = standin_->game_url();
    auto browser = testing::ChromiumHarness::start(browser_options);
    ASSERT_TRUE(browser) << browser.error();
    browser_ = std::move(*browser);

    logs_ = std::filesystem::temp_directory_path() / ("qv-scan-browser-" + std::to_string(browser_->port()));
    game::CaptureConfig config;
    config.log_folder = logs_;
    config.port = browser_->port();
    config.realm_host_pattern = standin_->realm_host_pattern();
    config.game_url = standin_->game_url();
    capture_ = game::TrafficCapture::create(config);
    const auto ready = testing::hook_and_await_map_request(*capture_, "scan");
    ASSERT_TRUE(ready) << ready.error();
  }

  void TearDown() override {
    if (capture_) capture_->stop();
    browser_.reset();
    standin_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(logs_, ignored);
  }

  ScanReport scan() {
    PlayerScanner scanner(std::make_shared<game::PageTransport>(capture_), {}, 16);
    return scanner.scan_realm(standin_->realm_url(kRealm), kRealm, kFast, 50);
  }

  std::size_t requests_of(std::int64_t route) const {
    const auto log = standin_->requests();
    return std::count_if(log.begin(), log.end(), [&](const testing::StandinRequest& r) {
      return r.realm == kRealm && r.route == route && r.on_realm_host;
    });
  }

  std::unique_ptr<testing::GameStandin> standin_;
  std::unique_ptr<testing::ChromiumHarness> browser_;
  std::filesystem::path logs_;
  std::shared_ptr<game::TrafficCapture> capture_;
};

TEST_F(PlayerScanBrowserTest, SixteenWorkersReadEveryChunkOnceAndExactlyTheOwners) {
  const auto report = scan();
  const auto planted = standin_->planted_players(kRealm);
  ASSERT_EQ(planted.size(), 57u);

  EXPECT_EQ(standin_->map_request_count(kRealm), 63u);
  EXPECT_EQ(requests_of(kProfilesRoute), 2u);  // ceil(57 / 50)
  std::vector<std::int64_t> asked;
  for (const auto& request : standin_->requests()) {
    if (request.realm == kRealm && request.route == 312) {
      asked.insert(asked.end(), request.chunk_ids.begin(), request.chunk_ids.end());
    }
  }
  std::sort(asked.begin(), asked.end());
  ASSERT_EQ(asked.size(), 2500u);
  for (std::int64_t id = 0; id < 2500; ++id) ASSERT_EQ(asked[static_cast<std::size_t>(id)], id);

  EXPECT_FALSE(report.stopped || report.failed);
  EXPECT_TRUE(report.progress.errors.empty()) << report.progress.errors.front();
  // One city per owner, ascending, the first of the owner with two, none of
  // the next realm.
  ASSERT_EQ(report.cities.size(), planted.size());
  for (std::size_t i = 0; i < planted.size(); ++i) {
    const auto& city = report.cities[i];
    EXPECT_EQ(city.owner_id, planted[i].id);
    EXPECT_EQ(city.k, kRealm);
    EXPECT_EQ(city.x, planted[i].city_x);
    EXPECT_EQ(city.y, planted[i].city_y);
    EXPECT_EQ(city.chunk_key, planted[i].city_chunk);
  }
  // Exactly the owners' profiles.
  auto profiles = report.profiles;
  std::sort(profiles.begin(), profiles.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  ASSERT_EQ(profiles.size(), planted.size());
  for (std::size_t i = 0; i < planted.size(); ++i) {
    EXPECT_EQ(profiles[i].id, planted[i].id);
    EXPECT_EQ(profiles[i].account, planted[i].account);
    EXPECT_EQ(profiles[i].name, planted[i].name);
    EXPECT_EQ(profiles[i].might, planted[i].might);
    EXPECT_EQ(profiles[i].clan_id, planted[i].clan_id);
    EXPECT_EQ(profiles[i].clan, planted[i].clan);
    EXPECT_EQ(profiles[i].realm, kRealm);
  }
  EXPECT_EQ(report.progress.city_count, 57u);
  EXPECT_EQ(report.progress.player_count, 57u);
  EXPECT_EQ(report.progress.requests, 65u);

  // The lookup of one player by id through the same page.
  game::PageTransport transport(capture_);
  const auto found = lookup_player_profile(transport, planted[3].id, standin_->realm_url(kRealm));
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->name, planted[3].name);
  const auto missing = lookup_player_profile(transport, planted.back().id + 1000, standin_->realm_url(kRealm));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
}

TEST_F(PlayerScanBrowserTest, AChunkWithAnErrorAnswerIsGivenUpInASmallBatch) {
  standin_->fail_chunks(kRealm, {1234});
  const auto report = scan();
  EXPECT_FALSE(report.failed);
  EXPECT_GE(report.progress.map_failed, 1u);
  EXPECT_LE(report.progress.map_failed, 4u);
  EXPECT_EQ(report.progress.map_done, 2500u);
  EXPECT_THAT(report.progress.errors, ::testing::ElementsAre("map: the server did not return route 312"));
  std::size_t given_up = 0;
  for (const auto& request : standin_->requests()) {
    if (request.realm == kRealm && request.route == 312 &&
        std::count(request.chunk_ids.begin(), request.chunk_ids.end(), 1234) > 0) {
      given_up = request.chunk_ids.size();
    }
  }
  EXPECT_EQ(given_up, report.progress.map_failed);
}

}  // namespace
}  // namespace qv::players
