// Sweeps with several requests in flight: the request threads share one
// queue, one set of found houses and one count of silent requests.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qv/base/fake_clock.hpp"
#include "search/sweeper.hpp"
#include "sweep_fixtures.hpp"

namespace qv::muster {
namespace {

using testing::ChunkIds;
using testing::error_answer;
using testing::Gate;
using testing::no_answer;
using testing::ScriptedTransport;
using testing::Signal;
using testing::world_answer;
using codec::testing::MapWorld;

constexpr std::int64_t kRealm = 3;

std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST(SweeperInFlight, ParallelSweepReadsEveryChunkOnceAndEachHouseOnce) {
  MapWorld world;
  for (int chunk = 0; chunk < 2500; chunk += 97) world.add_house(chunk, kRealm, chunk, chunk + 1);
  world.add_house(2000, kRealm, 0, 1);  // The house of chunk 0 again.
  auto transport = std::make_shared<ScriptedTransport>(
      [&](const ChunkIds& ids) { return world_answer(world, ids, kRealm); });
  std::mutex sunk_mutex;
  std::vector<HouseRecord> sunk;
  FakeClock clock;
  SweepControl control(transport, {}, clock);
  const auto result = sweep_realm(control, {.batch = 40,
                                            .pause = Millis(5),
                                            .house_sink =
                                                [&](const HouseRecord& house) {
                                                  std::lock_guard lock(sunk_mutex);
                                                  sunk.push_back(house);
                                                },
                                            .parallel = 4});
  EXPECT_EQ(result.answered, 2500u);
  EXPECT_EQ(result.requests, 63u);
  EXPECT_EQ(result.houses.size(), 26u);
  EXPECT_EQ(sunk.size(), 26u);
  std::set<std::int64_t> ids;
  for (const auto& sent : transport->sent()) ids.insert(sent.ids.begin(), sent.ids.end());
  EXPECT_EQ(ids.size(), 2500u);
  EXPECT_LE(transport->max_in_flight(), 4);
}

// Three loops whose first requests all go unanswered give up together after
// three silent requests; loops counting apart would need nine.
TEST(SweeperInFlight, LoopsShareTheSilentCount) {
  Gate first_three(3);
  Signal gave_up;
  auto transport = std::make_shared<ScriptedTransport>([&](const ChunkIds&) {
    if (!first_three.arrive()) ADD_FAILURE() << "three requests never were in flight together";
    return no_answer();
  });
  SweepControl control(transport, [&](const SweepProgress& p) {
    if (p.gave_up) gave_up.set();
  });
  const auto result = sweep_realm(control, {.batch = 40, .parallel = 3});
  EXPECT_TRUE(result.gave_up);
  EXPECT_EQ(result.requests, 3u);
  EXPECT_EQ(result.failed, 2500u);
  EXPECT_EQ(result.answered, 0u);
  EXPECT_EQ(count_of(result.messages, "the page did not answer 3 requests in a row"), 1u);
}

// An error answer that comes back after another loop gave up must fail its
// chunks, not split them back into a sweep that has ended.
TEST(SweeperInFlight, LateErrorAnswerAfterAGiveUpFailsItsChunks) {
  Signal gave_up;
  Gate all_four(4);
  auto transport = std::make_shared<ScriptedTransport>([&](const ChunkIds& ids) {
    if (!all_four.arrive()) ADD_FAILURE() << "four requests never were in flight together";
    if (ids.front() == 0) {
      if (!gave_up.wait()) ADD_FAILURE() << "the sweep never gave up";
      return error_answer("late");
    }
    return no_answer("silent");
  });
  SweepControl control(transport, [&](const SweepProgress& p) {
    if (p.gave_up) gave_up.set();
  });
  const auto result = sweep_realm(control, {.batch = 40, .parallel = 4});
  EXPECT_TRUE(result.gave_up);
  EXPECT_EQ(result.requests, 4u);
  EXPECT_EQ(result.failed, 2500u);
  EXPECT_EQ(result.answered, 0u);
  EXPECT_EQ(count_of(result.messages, "the page did not answer 3 requests in a row"), 1u);
  EXPECT_EQ(count_of(result.messages, "chunks 0-39: late"), 1u);
  EXPECT_EQ(result.messages.size(), 5u);
}

// Four requests go out at once; the script says which batches (by their
// first chunk id) get no answer. After a silent request no new one goes out
// while others are in flight, so a frozen page is given up once the first
// four have timed out, and a page that answers again keeps every loop going.
TEST(SweeperInFlight, AfterASilentRequestTheOthersInFlightDecide) {
  struct Case {
    const char* name;
    std::set<std::int64_t> silent;  // Empty: every request.
    std::uint64_t requests;
    std::uint64_t answered;
    bool gave_up;
  };
  const Case kCases[] = {
      {"frozen page", {}, 4, 0, true},
      {"one request lost", {0}, 63, 2460, false},
      {"two requests lost", {0, 40}, 63, 2420, false},
  };
  for (const auto& c : kCases) {
    Gate first_four(4);
    MapWorld world;
    auto transport = std::make_shared<ScriptedTransport>([&](const ChunkIds& ids) {
      if (ids.front() < 160 && !first_four.arrive()) ADD_FAILURE() << c.name << ": four never were in flight";
      if (c.silent.empty() || c.silent.contains(ids.front())) return no_answer();
      return world_answer(world, ids, kRealm);
    });
    SweepControl control(transport);
    const auto result = sweep_realm(control, {.batch = 40, .parallel = 4});
    EXPECT_EQ(result.requests, c.requests) << c.name;
    EXPECT_EQ(result.answered, c.answered) << c.name;
    EXPECT_EQ(result.failed, 2500u - c.answered) << c.name;
    EXPECT_EQ(result.gave_up, c.gave_up) << c.name;
  }
}

// A request whose transport throws fails its batch with the exception's
// text; the sweep goes on with the other batches, on one loop or several.
TEST(SweeperInFlight, ARequestThatThrowsFailsItsBatch) {
  for (const std::uint64_t parallel : {1u, 4u}) {
    MapWorld world;
    auto transport = std::make_shared<ScriptedTransport>([&](const ChunkIds& ids) {
      if (ids.front() == 40) throw std::runtime_error("socket closed");
      return world_answer(world, ids, kRealm);
    });
    SweepControl control(transport);
    const auto result = sweep_realm(control, {.batch = 40, .parallel = parallel});
    EXPECT_EQ(result.requests, 63u) << parallel;
    EXPECT_EQ(result.answered, 2460u) << parallel;
    EXPECT_EQ(result.failed, 40u) << parallel;
    EXPECT_FALSE(result.gave_up) << parallel;
    EXPECT_EQ(result.messages, std::vector<std::string>{"chunks 40-79: socket closed"}) << parallel;
  }
}

// A page problem seen by several loops at once is said once.
TEST(SweeperInFlight, PageProblemIsSaidOnce) {
  std::shared_ptr<ScriptedTransport> transport;
  Gate all_four(4);
  MapWorld world;
  transport = std::make_shared<ScriptedTransport>([&](const ChunkIds& ids) {
    if (ids.front() < 160) {
      all_four.arrive();
      transport->set_problem("renderer crashed");
    }
    return world_answer(world, ids, kRealm);
  });
  SweepControl control(transport);
  const auto result = sweep_realm(control, {.batch = 40, .parallel = 4});
  EXPECT_TRUE(result.gave_up);
  EXPECT_EQ(result.messages, std::vector<std::string>{"renderer crashed"});
  EXPECT_EQ(result.answered + result.failed, 2500u);
}

TEST(SweeperInFlight, RequestsInFlightAreClampedToEight) {
  for (const std::uint64_t parallel : {0u, 1u, 50u}) {
    const int expected = parallel == 0 ? 1 : std::min<int>(static_cast<int>(parallel), 8);
    Gate all_in(expected);
    MapWorld world;
    auto transport = std::make_shared<ScriptedTransport>([&](const ChunkIds& ids) {
      all_in.arrive(std::chrono::milliseconds(200));
      return world_answer(world, ids, kRealm);
    });
    SweepControl control(transport);
    const auto result = sweep_realm(control, {.batch = 40, .parallel = parallel});
    EXPECT_EQ(result.answered, 2500u) << parallel;
    EXPECT_EQ(transport->max_in_flight(), expected) << parallel;
  }
}

TEST(SweeperInFlight, CancelEndsEveryLoop) {
  MapWorld world;
  std::atomic<int> answered{0};
  SweepControl* control = nullptr;
  auto transport = std::make_shared<ScriptedTransport>([&](const ChunkIds& ids) {
    if (++answered == 10) control->cancel();
    return world_answer(world, ids, kRealm);
  });
  SweepControl cancelling(transport);
  control = &cancelling;
  const auto result = sweep_realm(cancelling, {.batch = 10, .parallel = 8});
  EXPECT_TRUE(result.cancelled);
  // Requests already sent when the cancel came are awaited and counted.
  EXPECT_GE(result.requests, 10u);
  EXPECT_LE(result.requests, 17u);
  EXPECT_EQ(result.answered, result.requests * 10);
  EXPECT_TRUE(result.messages.empty());
}

}  // namespace
}  // namespace qv::muster
