// The scan engine with one worker on a scripted page and a fake clock.
#include "qv/players/scanner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qv/base/fake_clock.hpp"
#include "scan_fakes.hpp"

namespace qv::players {
namespace {

using namespace std::chrono_literals;
using testing::ScanWorld;
using testing::ScriptedTransport;
using testing::SentRequest;
using ::testing::ElementsAre;
using ::testing::Each;

constexpr SpeedPreset kFast{40, 150ms};
const std::string kServer = "https://s3.quelvane.test/tarsen-realm7";

struct Scan {
  explicit Scan(ScriptedTransport::Script script, unsigned workers = 1)
      : transport(std::make_shared<ScriptedTransport>(std::move(script))),
        scanner(transport, [this](const ScanProgress& p) {
          std::lock_guard lock(mutex);
          reports.push_back(p);
        }, workers, clock) {}

  ScanReport run(SpeedPreset preset = kFast, std::uint64_t profile_batch = 50) {
    return scanner.scan_realm(kServer, ScanWorld::kRealm, preset, profile_batch);
  }
  std::vector<std::size_t> batch_sizes(codec::Int route) const {
    std::vector<std::size_t> sizes;
    for (const auto& sent : transport->sent()) {
      if (sent.route == route) sizes.push_back(sent.ids.size());
    }
    return sizes;
  }

  FakeClock clock;
  std::shared_ptr<ScriptedTransport> transport;
  std::mutex mutex;
  std::vector<ScanProgress> reports;
  PlayerScanner scanner;
};

ScriptedTransport::Script world_script(const ScanWorld& world) {
  return [&world](const SentRequest& sent) { return world.answer(sent.route, sent.ids); };
}

TEST(PlayerScanner, ScansEveryChunkOnceThenTheOwnersProfiles) {
  const ScanWorld world(57);
  Scan scan(world_script(world));
  const auto report = scan.run();

  // 63 map batches of 40 ids (the last of 20), each chunk once, in order.
  const auto map_sizes = scan.batch_sizes(codec::kMapChunkRoute);
  ASSERT_EQ(map_sizes.size(), 63u);
  EXPECT_THAT(std::vector(map_sizes.begin(), map_sizes.end() - 1), Each(40u));
  EXPECT_EQ(map_sizes.back(), 20u);
  std::vector<codec::Int> asked;
  for (const auto& sent : scan.transport->sent()) {
    if (sent.route == codec::kMapChunkRoute) asked.insert(asked.end(), sent.ids.begin(), sent.ids.end());
    EXPECT_EQ(sent.endpoint, kServer);
  }
  ASSERT_EQ(asked.size(), 2500u);
  for (std::size_t i = 0; i < asked.size(); ++i) ASSERT_EQ(asked[i], codec::Int(i));
  EXPECT_THAT(scan.batch_sizes(kProfilesRoute), ElementsAre(50u, 7u));

  // One city per owner, ascending; the first city of owner 1001 and none of
  // the other realm; only the owners' profiles.
  ASSERT_EQ(report.cities.size(), 57u);
  for (std::size_t i = 0; i < 57; ++i) EXPECT_EQ(report.cities[i].owner_id, 1001 + static_cast<std::int64_t>(i));
  EXPECT_EQ(report.cities[0].first_text, "first");
  ASSERT_EQ(report.profiles.size(), 57u);
  for (const auto& profile : report.profiles) EXPECT_NE(profile.id, ScanWorld::kStranger);

  EXPECT_FALSE(report.stopped);
  EXPECT_FALSE(report.failed);
  const auto& p = report.progress;
  EXPECT_EQ(p.phase, ScanPhase::Done);
  EXPECT_EQ(p.city_count, 57u);
  EXPECT_EQ(p.player_count, 57u);
  EXPECT_EQ(p.map_done, 2500u);
  EXPECT_EQ(p.profiles_total, 57u);
  EXPECT_EQ(p.profiles_done, 57u);
  EXPECT_EQ(p.requests, 65u);
  EXPECT_TRUE(p.errors.empty());
  EXPECT_GT(p.reply_bytes, 0u);
  // Each of the 65 requests paused 150 ms but the last (the scan was done).
  EXPECT_DOUBLE_EQ(p.elapsed_secs, 64 * 0.150);
  // A report after every request, then the final one.
  ASSERT_EQ(scan.reports.size(), 66u);
  EXPECT_EQ(scan.reports[0].map_done, 40u);
  EXPECT_EQ(scan.reports[0].phase, ScanPhase::Map);
  EXPECT_EQ(scan.reports[62].phase, ScanPhase::Profiles);
  EXPECT_EQ(scan.reports.back(), p);
}

TEST(PlayerScanner, AMapWithoutOwnersEndsWithoutProfileRequests) {
  const ScanWorld world(0);
  Scan scan(world_script(world));
  const auto report = scan.run();
  EXPECT_EQ(scan.transport->count(kProfilesRoute), 0u);
  EXPECT_TRUE(report.cities.empty());
  EXPECT_TRUE(report.profiles.empty());
  EXPECT_EQ(scan.reports.at(62).phase, ScanPhase::Done);
  EXPECT_FALSE(report.stopped || report.failed);
}

TEST(PlayerScanner, ABatchThatKeepsFailingIsHalvedDownToBatchesOfAtMostFour) {
  const ScanWorld world(4);
  Scan scan([&](const SentRequest& sent) -> game::TransportResult {
    if (sent.route == codec::kMapChunkRoute && sent.ids.front() < 25) {
      return tl::unexpected(testing::answered_error("the server did not return route 312"));
    }
    return world.answer(sent.route, sent.ids);
  });
  const auto report = scan.run({25, 400ms});

  std::vector<std::size_t> bad;
  for (const auto& sent : scan.transport->sent()) {
    if (sent.route == codec::kMapChunkRoute && sent.ids.front() < 25) bad.push_back(sent.ids.size());
  }
  EXPECT_THAT(bad, ElementsAre(25u, 12u, 6u, 3u, 3u, 6u, 3u, 3u, 13u, 6u, 3u, 3u, 7u, 3u, 4u));
  EXPECT_EQ(report.progress.map_failed, 25u);
  EXPECT_EQ(report.progress.map_done, 2500u);
  EXPECT_EQ(report.progress.errors.size(), 8u);
  EXPECT_THAT(report.progress.errors, Each(std::string("map: the server did not return route 312")));
  ASSERT_EQ(report.cities.size(), 1u) << "the chunks of owners 1001 to 1003 were given up";
  EXPECT_EQ(report.cities[0].owner_id, 1004);
  EXPECT_FALSE(report.failed);
  EXPECT_NE(ScanReport::progress_text(report.progress).find(" · 25 failure(s) · "), std::string::npos);
}

TEST(PlayerScanner, UnansweredRequestsAreRetriedAndThreeInARowEndTheWorker) {
  struct Case {
    const char* name;
    int misses;  // unanswered requests before the page answers again
    bool failed;
  };
  for (const Case& c : {Case{"two in a row are forgiven", 2, false}, Case{"three end the worker", 3, true}}) {
    SCOPED_TRACE(c.name);
    const ScanWorld world(2);
    int misses = c.misses;
    Scan scan([&](const SentRequest& sent) -> game::TransportResult {
      if (sent.route == codec::kMapChunkRoute && sent.ids.front() == 40 && misses > 0) {
        --misses;
        return tl::unexpected(testing::no_answer("no answer within 20 s"));
      }
      return world.answer(sent.route, sent.ids);
    });
    const auto report = scan.run();
    EXPECT_EQ(report.failed, c.failed);
    EXPECT_FALSE(report.stopped);
    std::vector<std::string> expected(std::min(c.misses, 3), "map: no answer within 20 s");
    if (c.failed) {
      expected.push_back("the page did not answer 3 requests in a row");
      EXPECT_EQ(report.progress.map_done, 40u);
      EXPECT_EQ(scan.transport->sent().size(), 4u);
    } else {
      EXPECT_EQ(report.progress.map_done, 2500u);
      EXPECT_EQ(report.progress.map_failed, 0u);
    }
    EXPECT_EQ(report.progress.errors, expected);
    // The unanswered batch was sent again, unchanged.
    EXPECT_EQ(scan.transport->sent().at(2).ids, scan.transport->sent().at(1).ids);
  }
}

TEST(PlayerScanner, APageProblemEndsTheScanAsFailedWithItsText) {
  Scan scan([](const SentRequest&) -> game::TransportResult { return game::TransportReply{}; });
  scan.transport->set_page_problem("the game crashed");
  const auto report = scan.run();
  EXPECT_TRUE(report.failed);
  EXPECT_THAT(report.progress.errors, ElementsAre("the game crashed"));
  EXPECT_TRUE(scan.transport->sent().empty());
}

TEST(PlayerScanner, AStopBeforeTheScanIsKeptAndTheScanSendsNothing) {
  const ScanWorld world(2);
  Scan scan(world_script(world));
  scan.scanner.stop();
  for (int i = 0; i < 2; ++i) {
    const auto report = scan.run();
    EXPECT_TRUE(report.stopped);
    EXPECT_FALSE(report.failed);
    EXPECT_EQ(report.progress.phase, ScanPhase::Done);
  }
  EXPECT_TRUE(scan.transport->sent().empty());
}

TEST(PlayerScanner, AStopDuringARequestKeepsItsAnswerThenEndsTheScanStopped) {
  const ScanWorld world(5);
  PlayerScanner* scanner = nullptr;
  Scan scan([&](const SentRequest& sent) {
    if (sent.ids.front() == 0) scanner->stop();
    return world.answer(sent.route, sent.ids);
  });
  scanner = &scan.scanner;
  const auto report = scan.run();
  EXPECT_TRUE(report.stopped);
  EXPECT_EQ(scan.transport->sent().size(), 1u);
  EXPECT_EQ(report.progress.map_done, 40u);
  EXPECT_EQ(report.cities.size(), 4u) << "the answer of chunks 0 to 39 holds owners 1001 to 1004";
  EXPECT_EQ(scan.reports.size(), 2u);
}

TEST(PlayerScanner, NoWorkersMeansOneOnTheCallingThread) {
  const ScanWorld world(2);
  Scan scan(world_script(world), 0);
  EXPECT_EQ(scan.scanner.workers(), 1u);
  scan.run();
  for (const auto& sent : scan.transport->sent()) ASSERT_EQ(sent.thread, std::this_thread::get_id());
}

TEST(PlayerScanner, SmallProfileBatchesBecomeFour) {
  const ScanWorld world(9);
  Scan scan(world_script(world));
  scan.run(kFast, 2);
  EXPECT_THAT(scan.batch_sizes(kProfilesRoute), ElementsAre(4u, 4u, 1u));
}

}  // namespace
}  // namespace qv::players
