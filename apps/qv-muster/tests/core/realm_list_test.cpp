#include "search/realm_list.hpp"

#include <atomic>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qv/base/fake_clock.hpp"

namespace qv::muster {
namespace {

using Realms = std::vector<std::int64_t>;
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// Every realm has a server unless listed as unknown (or outside `known_upto`).
class FakeDirectory : public RealmDirectory {
 public:
  std::set<std::int64_t> blocked;
  std::set<std::int64_t> unknown;
  std::int64_t known_upto = kMax;
  mutable std::atomic<int> calls{0};

  std::optional<std::string> realm_address(std::int64_t realm) const override {
    ++calls;
    if (unknown.contains(realm) || realm > known_upto) return std::nullopt;
    return "https://s1.example/tarsen-realm" + std::to_string(realm);
  }
  bool is_realm_blocked(std::int64_t realm) const override {
    ++calls;
    return blocked.contains(realm);
  }
};

struct NeighbourCase {
  const char* name;
  std::int64_t base;
  std::int64_t count;
  Realms fixed;
  std::set<std::int64_t> blocked;
  std::set<std::int64_t> unknown;
  std::int64_t known_upto;
  Realms expected;
};

TEST(NeighbourRealms, WalkOrderAndSkips) {
  const NeighbourCase cases[] = {
      {"below 1 skipped", 1, 3, {}, {}, {}, kMax, {2, 3, 4}},
      {"fixed and blocked skipped", 10, 4, {9}, {11}, {}, kMax, {8, 12, 7, 13}},
      {"unknown server skipped", 10, 3, {}, {}, {9}, kMax, {11, 8, 12}},
      {"a blocked fixed realm is skipped once", 5, 2, {4}, {4, 6}, {}, kMax, {3, 7}},
      {"fewer known than wanted", 3, 10, {}, {}, {}, 6, {2, 4, 1, 5, 6}},
      {"none known", 3, 10, {}, {}, {}, 0, {}},
      {"top of the range", kMax, 3, {}, {}, {}, kMax, {kMax - 1, kMax - 2, kMax - 3}},
      {"next to the top", kMax - 1, 3, {}, {}, {}, kMax, {kMax - 2, kMax, kMax - 3}},
      {"bottom of the range", kMin, 3, {}, {}, {}, kMax, {}},
      {"5000 steps each side at most", 20000, 20000, {}, {}, {}, kMax, {}},
  };
  for (const auto& c : cases) {
    FakeDirectory directory;
    directory.blocked = c.blocked;
    directory.unknown = c.unknown;
    directory.known_upto = c.known_upto;
    FixedRealmSchedule schedule(c.fixed, {}, 0.0);
    const auto found = neighbour_realms(c.base, c.count, &schedule, directory);
    if (std::string(c.name) == "5000 steps each side at most") {
      ASSERT_EQ(found.size(), 10000u) << c.name;
      EXPECT_EQ(found[0], 19999);
      EXPECT_EQ(found[9999], 25000);
      continue;
    }
    EXPECT_EQ(found, c.expected) << c.name;
  }
}

TEST(NeighbourRealms, CountZeroAsksNothing) {
  FakeDirectory directory;
  EXPECT_TRUE(neighbour_realms(10, 0, nullptr, directory).empty());
  EXPECT_TRUE(neighbour_realms(10, -5, nullptr, directory).empty());
  EXPECT_TRUE(preview_neighbour_realms(10, 0, {}, directory).empty());
  EXPECT_EQ(directory.calls.load(), 0);
}

// The start dialog lists a blocked realm that has a server (the run then
// takes the next neighbour instead), and leaves out exactly what it is given.
TEST(NeighbourRealms, PreviewSkipsOnlyTheGivenListAndUnknownServers) {
  FakeDirectory directory;
  directory.blocked = {9, 11};
  directory.unknown = {12};
  const Realms leave_out = {8};
  EXPECT_EQ(preview_neighbour_realms(10, 4, leave_out, directory), (Realms{9, 11, 7, 13}));
}

TEST(FixedRealmSchedule, IntervalZeroIsDueAtEachCycleStartOnly) {
  FakeClock clock;
  FixedRealmSchedule schedule({5, 3, 5, 8}, [](std::int64_t realm) { return realm != 8; }, 0.0, clock);
  EXPECT_EQ(schedule.realms(), (Realms{5, 3, 8}));
  EXPECT_EQ(schedule.take_due(true), (Realms{5, 3}));
  EXPECT_TRUE(schedule.take_due(false).empty());
  clock.advance(std::chrono::hours(5));
  EXPECT_TRUE(schedule.take_due(false).empty());
  EXPECT_EQ(schedule.take_due(true), (Realms{5, 3}));
}

TEST(FixedRealmSchedule, PositiveIntervalIsDueWhenItHasPassed) {
  FakeClock clock;
  FixedRealmSchedule schedule({4}, {}, 60.0, clock);
  EXPECT_EQ(schedule.take_due(false), (Realms{4}));  // Due at once.
  clock.advance(std::chrono::seconds(59));
  EXPECT_TRUE(schedule.take_due(true).empty());  // A cycle start plays no part.
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(schedule.take_due(false), (Realms{4}));
}

TEST(FixedRealmSchedule, BadIntervalsCountAsZero) {
  for (const double interval : {-5.0, std::numeric_limits<double>::quiet_NaN()}) {
    FixedRealmSchedule schedule({4}, {}, interval);
    EXPECT_EQ(schedule.interval_s(), 0.0);
    EXPECT_TRUE(schedule.take_due(false).empty());
    EXPECT_EQ(schedule.take_due(true), (Realms{4}));
  }
}

struct Notifications {
  std::vector<Realms> calls;
  FixedRealmNotifier notifier() {
    return [this](const Realms& realms) { calls.push_back(realms); };
  }
};

Realms take_all(RealmQueue& queue) {
  Realms taken;
  while (const auto realm = queue.next()) taken.push_back(*realm);
  return taken;
}

TEST(RealmQueue, FixedRealmsGoFirstAndAreAnnounced) {
  Notifications notes;
  auto schedule = std::make_shared<FixedRealmSchedule>(Realms{30, 20}, nullptr, 0.0);
  RealmQueue queue({1, 2, 3}, schedule, notes.notifier());
  EXPECT_EQ(notes.calls, (std::vector<Realms>{{30, 20}}));
  EXPECT_EQ(take_all(queue), (Realms{30, 20, 1, 2, 3}));
  // With an interval of 0 a later next() never queues them again.
  EXPECT_EQ(notes.calls.size(), 1u);
}

TEST(RealmQueue, GiveBackGoesToTheVeryFront) {
  FakeClock clock;
  auto schedule = std::make_shared<FixedRealmSchedule>(Realms{30}, nullptr, 0.0, clock);
  RealmQueue queue({1, 2}, schedule);
  ASSERT_EQ(queue.next(), 30);
  const auto taken = queue.next();
  ASSERT_EQ(taken, 1);
  queue.give_back(*taken);
  EXPECT_EQ(queue.not_pending_or_in_flight(Realms{1, 2, 30}), (Realms{}));
  EXPECT_EQ(queue.next(), 1);
  EXPECT_EQ(queue.next(), 2);
  EXPECT_EQ(queue.next(), std::nullopt);
}

// A fixed realm still waiting or still being swept when it falls due again
// is not queued twice, and nothing is announced when nothing was queued.
TEST(RealmQueue, DueFixedRealmAlreadyQueuedIsNotQueuedAgain) {
  FakeClock clock;
  Notifications notes;
  auto schedule = std::make_shared<FixedRealmSchedule>(Realms{7, 8}, nullptr, 10.0, clock);
  RealmQueue queue({1}, schedule, notes.notifier());
  ASSERT_EQ(queue.next(), 7);  // 7 in flight, 8 pending.
  clock.advance(std::chrono::seconds(10));
  EXPECT_EQ(queue.next(), 8);  // Both due again, neither queued.
  EXPECT_EQ(notes.calls.size(), 1u);
  queue.finish(7);
  clock.advance(std::chrono::seconds(10));
  EXPECT_EQ(queue.next(), 7);  // 7 finished: queued again; 8 still in flight.
  EXPECT_EQ(notes.calls, (std::vector<Realms>{{7, 8}, {7}}));
  EXPECT_EQ(queue.next(), 1);
}

TEST(RealmQueue, DrainEmptiesPendingOnly) {
  RealmQueue queue({4, 5, 6});
  ASSERT_EQ(queue.next(), 4);
  EXPECT_EQ(queue.drain(), (Realms{5, 6}));
  EXPECT_EQ(queue.next(), std::nullopt);
  EXPECT_EQ(queue.not_pending_or_in_flight(Realms{4, 5}), (Realms{5}));
}

TEST(RealmQueue, EmptyQueueWithoutScheduleGivesNone) {
  RealmQueue queue({});
  EXPECT_EQ(queue.next(), std::nullopt);
  EXPECT_TRUE(queue.drain().empty());
}

TEST(RealmUsable, BlockedTestComesFirst) {
  FakeDirectory directory;
  directory.blocked = {3};
  EXPECT_FALSE(realm_usable(directory, 3));
  EXPECT_EQ(directory.calls.load(), 1);  // No address asked for a blocked realm.
  directory.unknown = {4};
  EXPECT_FALSE(realm_usable(directory, 4));
  EXPECT_TRUE(realm_usable(directory, 5));
}

}  // namespace
}  // namespace qv::muster
