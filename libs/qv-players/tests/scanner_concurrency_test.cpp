// The scan engine with many workers on one scripted page (also run under
// ThreadSanitizer).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <set>

#include "qv/base/fake_clock.hpp"
#include "qv/players/scanner.hpp"
#include "scan_fakes.hpp"

namespace qv::players {
namespace {

using namespace std::chrono_literals;
using testing::ScanWorld;
using testing::ScriptedTransport;
using testing::SentRequest;

constexpr SpeedPreset kFast{40, 150ms};
const std::string kServer = "https://s3.quelvane.test/tarsen-realm7";

// Counts the requests in flight; the first `hold` requests wait until that
// many are in flight at once (or a second has passed).
class InFlight {
 public:
  explicit InFlight(std::size_t hold) : hold_(hold) {}

  template <class Answer>
  game::TransportResult around(Answer answer) {
    {
      std::unique_lock lock(mutex_);
      ++now_;
      most_ = std::max(most_, now_);
      if (started_++ < hold_) {
        changed_.notify_all();
        changed_.wait_for(lock, 1s, [&] { return most_ >= hold_; });
      }
    }
    auto result = answer();
    std::lock_guard lock(mutex_);
    --now_;
    return result;
  }
  std::size_t most() const {
    std::lock_guard lock(mutex_);
    return most_;
  }

 private:
  const std::size_t hold_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t now_ = 0, most_ = 0, started_ = 0;
};

TEST(PlayerScannerWorkers, TwentyWorkersRunAsSixteenAndReadTheRealmAsOneWould) {
  const ScanWorld world(120);
  InFlight in_flight(kMaxScanWorkers);
  auto transport = std::make_shared<ScriptedTransport>(
      [&](const SentRequest& sent) { return in_flight.around([&] { return world.answer(sent.route, sent.ids); }); });
  FakeClock clock;
  std::atomic<int> reports{0};
  PlayerScanner scanner(transport, [&](const ScanProgress&) { ++reports; }, 20, clock);
  EXPECT_EQ(scanner.workers(), 16u);
  const auto report = scanner.scan_realm(kServer, ScanWorld::kRealm, kFast, 50);

  EXPECT_EQ(in_flight.most(), 16u);
  std::set<std::thread::id> threads;
  std::multiset<codec::Int> chunks;
  for (const auto& sent : transport->sent()) {
    threads.insert(sent.thread);
    if (sent.route == codec::kMapChunkRoute) chunks.insert(sent.ids.begin(), sent.ids.end());
  }
  EXPECT_EQ(threads.size(), 16u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  ASSERT_EQ(chunks.size(), 2500u);
  for (codec::Int id = 0; id < 2500; ++id) ASSERT_EQ(chunks.count(id), 1u);
  EXPECT_EQ(transport->count(kProfilesRoute), 3u);

  ASSERT_EQ(report.cities.size(), 120u);
  for (std::size_t i = 0; i < report.cities.size(); ++i) {
    EXPECT_EQ(report.cities[i].owner_id, 1001 + static_cast<std::int64_t>(i));
  }
  EXPECT_EQ(report.cities[0].first_text, "first");
  EXPECT_EQ(report.profiles.size(), 120u);
  EXPECT_FALSE(report.stopped || report.failed);
  EXPECT_EQ(report.progress.requests, 66u);
  EXPECT_EQ(reports.load(), 67);
}

TEST(PlayerScannerWorkers, ErrorAnswersAreHalvedAndCountedAlikeWithManyWorkers) {
  const ScanWorld world(4);
  auto transport = std::make_shared<ScriptedTransport>([&](const SentRequest& sent) -> game::TransportResult {
    if (sent.route == codec::kMapChunkRoute && sent.ids.front() < 25) {
      return tl::unexpected(testing::answered_error("bad chunk"));
    }
    return world.answer(sent.route, sent.ids);
  });
  FakeClock clock;
  PlayerScanner scanner(transport, {}, 8, clock);
  const auto report = scanner.scan_realm(kServer, ScanWorld::kRealm, {25, 400ms}, 50);
  EXPECT_EQ(report.progress.map_failed, 25u);
  EXPECT_EQ(report.progress.map_done, 2500u);
  EXPECT_EQ(report.progress.errors.size(), 8u);
  EXPECT_EQ(report.cities.size(), 1u);
  EXPECT_FALSE(report.failed || report.stopped);
}

TEST(PlayerScannerWorkers, AStopDuringRequestsKeepsTheirAnswersThenEndsStopped) {
  const ScanWorld world(60);
  InFlight in_flight(4);
  PlayerScanner* scanner_ptr = nullptr;
  auto transport = std::make_shared<ScriptedTransport>([&](const SentRequest& sent) {
    return in_flight.around([&] {
      // The fourth request in flight stops the scan; all four are answered.
      if (in_flight.most() >= 4) scanner_ptr->stop();
      return world.answer(sent.route, sent.ids);
    });
  });
  FakeClock clock;
  std::mutex mutex;
  std::vector<ScanProgress> reports;
  PlayerScanner scanner(transport, [&](const ScanProgress& p) {
    std::lock_guard lock(mutex);
    reports.push_back(p);
  }, 4, clock);
  scanner_ptr = &scanner;
  const auto report = scanner.scan_realm(kServer, ScanWorld::kRealm, kFast, 50);

  EXPECT_TRUE(report.stopped);
  EXPECT_FALSE(report.failed);
  const auto sent = transport->sent().size();
  EXPECT_GE(sent, 4u);
  // Every request sent was answered, stored and reported before the end.
  EXPECT_EQ(report.progress.requests, sent);
  EXPECT_EQ(report.progress.map_done, 40 * sent);
  std::set<std::int64_t> expected_owners;
  for (const auto& request : transport->sent()) {
    for (codec::Int id : request.ids) {
      if (id % 10 == 0 && id / 10 < 60) expected_owners.insert(1001 + static_cast<std::int64_t>(id / 10));
    }
  }
  std::set<std::int64_t> owners;
  for (const auto& city : report.cities) owners.insert(city.owner_id);
  EXPECT_EQ(owners, expected_owners);
  EXPECT_EQ(reports.size(), sent + 1);
}

}  // namespace
}  // namespace qv::players
