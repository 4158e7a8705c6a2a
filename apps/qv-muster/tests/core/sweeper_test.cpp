#include "search/sweeper.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qv/base/fake_clock.hpp"
#include "sweep_fixtures.hpp"

namespace qv::muster {
namespace {

using testing::ChunkIds;
using testing::error_answer;
using testing::no_answer;
using testing::ScriptedTransport;
using testing::world_answer;
using codec::testing::MapWorld;
using codec::testing::WorldMarch;
using codec::testing::WorldObject;
using Strings = std::vector<std::string>;

constexpr std::int64_t kRealm = 7;

struct Recorded {
  std::vector<SweepProgress> snapshots;
  std::vector<HouseRecord> sunk;
};

// One sweep over a scripted transport on a fake clock.
struct Sweep {
  explicit Sweep(ScriptedTransport::Script script)
      : transport(std::make_shared<ScriptedTransport>(std::move(script))),
        control(transport, [this](const SweepProgress& p) { recorded.snapshots.push_back(p); }, clock) {}

  SweepProgress run(SweepRequest request) {
    request.house_sink = [this](const HouseRecord& house) { recorded.sunk.push_back(house); };
    return sweep_realm(control, request);
  }

  FakeClock clock;
  std::shared_ptr<ScriptedTransport> transport;
  Recorded recorded;
  SweepControl control;
};

ScriptedTransport::Script answers_from(const MapWorld& world) {
  return [&world](const ChunkIds& ids) { return world_answer(world, ids, kRealm); };
}

// Chunk 3 and chunk 1200 both show the house at (7, 100, 200); chunk 2499
// has a second house whose x lies outside the signed 64-bit range (read as
// 0), as does the unit count of one march.
MapWorld sample_world() {
  MapWorld world;
  world.add_house(3, kRealm, 100, 200);
  world.add_march(3, WorldMarch{.player = "Ana", .units = 1500, .target_k = kRealm, .target_x = 100,
                                .target_y = 200, .arrival = 1'700'000'100});
  world.add_march(3, WorldMarch{.player = "Bo", .units = std::nullopt, .target_k = kRealm, .target_x = 101, .target_y = 200});
  world.add_march(3, WorldMarch{.player = "", .units = codec::Int(1) << 63, .target_k = kRealm, .target_x = 100,
                                .target_y = 200, .arrival = 5});
  world.add_object(3, WorldObject{.k = kRealm, .x = 1, .y = 1, .kind = 400, .object_class = 11, .marker = std::nullopt});
  world.add_object(3, WorldObject{.k = kRealm, .x = 2, .y = 2, .marker = codec::PackValue(1)});
  world.add_house(1200, kRealm, 100, 200);
  world.add_house(2499, kRealm, (codec::Int(1) << 64) - 1, 9);
  return world;
}

TEST(Sweeper, FastSweepFindsEachHouseOnceWithItsMarches) {
  const auto world = sample_world();
  Sweep sweep(answers_from(world));
  const auto result = sweep.run({.batch = 40, .endpoint = "https://s1.example/tarsen-realm7"});

  const std::vector<HouseRecord> expected = {
      {.marches = {{.units = 1500, .player = "Ana", .arrival = 1'700'000'100},
                   {.units = 0, .player = std::nullopt, .arrival = 5}},
       .k = kRealm, .x = 100, .y = 200},
      {.marches = {}, .k = kRealm, .x = 0, .y = 9},
  };
  EXPECT_EQ(result.houses, expected);
  EXPECT_EQ(sweep.recorded.sunk, expected);
  EXPECT_EQ(result.requests, 63u);
  EXPECT_EQ(result.answered, 2500u);
  EXPECT_EQ(result.failed, 0u);
  EXPECT_EQ(result.total, 2500u);
  EXPECT_EQ(result.objects, 5u);
  EXPECT_TRUE(result.messages.empty());
  EXPECT_TRUE(result.finished);
  EXPECT_FALSE(result.gave_up || result.cancelled || result.is_failed_sweep());

  const auto sent = sweep.transport->sent();
  ASSERT_EQ(sent.size(), 63u);
  std::int64_t next_id = 0;
  for (const auto& request : sent) {
    EXPECT_EQ(request.route, 312);
    EXPECT_EQ(request.endpoint, "https://s1.example/tarsen-realm7");
    EXPECT_TRUE(request.log);
    for (const auto id : request.ids) EXPECT_EQ(id, next_id++);
  }
  EXPECT_EQ(next_id, 2500);
  EXPECT_EQ(sent.back().ids.size(), 20u);

  std::uint64_t bytes = 0;
  for (const auto& request : sent) bytes += world_answer(world, request.ids, kRealm)->answer_size;
  EXPECT_EQ(result.answer_bytes, bytes);

  // One snapshot per request, then the result; only that one is finished.
  ASSERT_EQ(sweep.recorded.snapshots.size(), 64u);
  for (std::size_t i = 0; i + 1 < 64; ++i) {
    EXPECT_FALSE(sweep.recorded.snapshots[i].finished);
    EXPECT_EQ(sweep.recorded.snapshots[i].requests, i + 1);
  }
  EXPECT_TRUE(sweep.recorded.snapshots.back().finished);
  EXPECT_EQ(sweep.recorded.snapshots[0].houses.size(), 1u);
}

// The caller deduplicates across sweeps: a second sweep reports the house again.
TEST(Sweeper, EverySweepStartsWithNoHouseSeen) {
  MapWorld world;
  world.add_house(10, kRealm, 5, 6);
  Sweep sweep(answers_from(world));
  EXPECT_EQ(sweep.run({.batch = 500}).houses.size(), 1u);
  EXPECT_EQ(sweep.run({.batch = 500}).houses.size(), 1u);
  EXPECT_EQ(sweep.recorded.sunk.size(), 2u);
}

struct SplitCase {
  const char* name;
  std::uint64_t batch;
  std::int64_t bad_below;  // Requests holding an id below this get error answers.
  std::uint64_t requests;
  Strings messages;
  std::vector<ChunkIds> first_requests;
};

TEST(Sweeper, ErrorAnswersSplitBatchesDownToFourIds) {
  const SplitCase cases[] = {
      {"10 ids become 5 + 5, then 2 + 3 each", 10, 10, 7 + 249,
       {"chunks 0-1: boom", "chunks 2-4: boom", "chunks 5-6: boom", "chunks 7-9: boom"},
       {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4}, {0, 1}, {2, 3, 4}, {5, 6, 7, 8, 9}, {5, 6}, {7, 8, 9},
        {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}}},
      {"4 ids are not split", 4, 4, 625, {"chunks 0-3: boom"}, {{0, 1, 2, 3}, {4, 5, 6, 7}}},
  };
  MapWorld world;
  for (const auto& c : cases) {
    const auto bad_below = c.bad_below;
    Sweep sweep([&](const ChunkIds& ids) {
      return ids.front() < bad_below ? error_answer("boom") : world_answer(world, ids, kRealm);
    });
    const auto result = sweep.run({.batch = c.batch, .pause = Millis(10)});
    EXPECT_EQ(result.requests, c.requests) << c.name;
    EXPECT_EQ(result.failed, static_cast<std::uint64_t>(c.bad_below)) << c.name;
    EXPECT_EQ(result.answered, 2500u - c.bad_below) << c.name;
    EXPECT_EQ(result.messages, c.messages) << c.name;
    EXPECT_FALSE(result.gave_up) << c.name;
    const auto sent = sweep.transport->sent();
    ASSERT_GE(sent.size(), c.first_requests.size());
    for (std::size_t i = 0; i < c.first_requests.size(); ++i) {
      EXPECT_EQ(sent[i].ids, c.first_requests[i]) << c.name << " request " << i;
    }
    // Every request is followed by a pause, the error ones included, and
    // the last good answer is not.
    EXPECT_EQ(sweep.clock.elapsed(), Millis(10) * (c.requests - 1)) << c.name;
  }
}

enum class Outcome { Silent, Error, Good };

struct SilenceCase {
  const char* name;
  std::vector<Outcome> first;  // Outcomes of the first requests; good after them.
  bool gives_up;
  std::uint64_t requests;
};

TEST(Sweeper, ThreeSilentRequestsInARowGiveUp) {
  using enum Outcome;
  const SilenceCase cases[] = {
      {"three silent", {Silent, Silent, Silent}, true, 3},
      {"an error answer resets the run", {Silent, Silent, Error, Silent, Silent}, false, 65},
      {"a good answer resets the run", {Silent, Silent, Good, Silent, Silent, Good}, false, 63},
  };
  MapWorld world;
  for (const auto& c : cases) {
    std::size_t index = 0;
    Sweep sweep([&](const ChunkIds& ids) {
      const auto outcome = index < c.first.size() ? c.first[index] : Good;
      ++index;
      if (outcome == Silent) return no_answer("no response in 20s");
      if (outcome == Error) return error_answer("bad");
      return world_answer(world, ids, kRealm);
    });
    const auto result = sweep.run({.batch = 40, .pause = Millis(100)});
    EXPECT_EQ(result.gave_up, c.gives_up) << c.name;
    EXPECT_EQ(result.requests, c.requests) << c.name;
    EXPECT_EQ(result.answered + result.failed, 2500u) << c.name;
    if (c.gives_up) {
      EXPECT_EQ(result.failed, 2500u);
      EXPECT_EQ(result.messages, (Strings{"chunks 0-39: no response in 20s", "chunks 40-79: no response in 20s",
                                          "chunks 80-119: no response in 20s",
                                          "the page did not answer 3 requests in a row"}));
      // No pause after a request without an answer.
      EXPECT_EQ(sweep.clock.elapsed(), Millis(0));
      EXPECT_TRUE(result.is_failed_sweep());
    }
  }
}

TEST(Sweeper, PageProblemBeforeTheFirstRequestGivesUpAtOnce) {
  MapWorld world;
  Sweep sweep(answers_from(world));
  sweep.transport->set_problem("the game tab crashed");
  const auto result = sweep.run({.batch = 40});
  EXPECT_TRUE(result.gave_up);
  EXPECT_EQ(result.failed, 2500u);
  EXPECT_EQ(result.requests, 0u);
  EXPECT_EQ(result.messages, Strings{"the game tab crashed"});
  EXPECT_TRUE(result.is_failed_sweep());
}

TEST(Sweeper, PageProblemMidSweepFailsWhatIsLeft) {
  MapWorld world;
  Sweep sweep(nullptr);
  auto transport = std::make_shared<ScriptedTransport>([&](const ChunkIds& ids) {
    if (ids.front() == 400) sweep.transport->set_problem("page froze");
    return world_answer(world, ids, kRealm);
  });
  sweep.transport = transport;
  SweepControl control(transport, {}, sweep.clock);
  const auto result = sweep_realm(control, {.batch = 100});
  EXPECT_TRUE(result.gave_up);
  EXPECT_EQ(result.requests, 5u);
  EXPECT_EQ(result.answered, 500u);
  EXPECT_EQ(result.failed, 2000u);
  EXPECT_EQ(result.messages, Strings{"page froze"});
  // Some chunks were answered: the caller does not count it as silent, but
  // a give-up is a failed sweep all the same.
  EXPECT_TRUE(result.is_failed_sweep());
}

// Error answers all the way down leave nothing answered: the realm was not
// read, so the sweep must not pass for a realm without houses.
TEST(Sweeper, SweepWithNothingAnsweredIsFailed) {
  Sweep sweep([](const ChunkIds&) { return error_answer("bad"); });
  const auto result = sweep.run({.batch = 2500});
  EXPECT_FALSE(result.gave_up);
  EXPECT_EQ(result.answered, 0u);
  EXPECT_EQ(result.failed, 2500u);
  EXPECT_TRUE(result.is_failed_sweep());
}

TEST(Sweeper, BusyWindowIsWaitedFor) {
  MapWorld world;
  Sweep sweep(answers_from(world));
  sweep.transport->set_busy_polls(3);
  const auto result = sweep.run({.batch = 2500});
  EXPECT_EQ(result.answered, 2500u);
  EXPECT_EQ(sweep.clock.elapsed(), Millis(1500));
}

// A stop given just before the sweep starts must still stop it; a busy
// window does not hold a stopped sweep.
TEST(Sweeper, RunStopSetBeforeTheStartEndsTheSweepUncleared) {
  MapWorld world;
  Sweep sweep(answers_from(world));
  sweep.transport->set_busy_forever(true);
  auto stop = std::make_shared<std::atomic<bool>>(true);
  const auto result = sweep.run({.batch = 40, .stop = stop});
  EXPECT_TRUE(result.cancelled);
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(result.requests, 0u);
  EXPECT_TRUE(result.messages.empty());
  EXPECT_FALSE(result.is_failed_sweep());
  EXPECT_TRUE(stop->load());
  EXPECT_EQ(sweep.clock.elapsed(), Millis(0));
}

TEST(Sweeper, CancelStopsBeforeTheNextRequestAndIsClearedByTheNextSweep) {
  MapWorld world;
  Sweep sweep(answers_from(world));
  auto transport = sweep.transport;
  SweepControl* control = nullptr;
  SweepControl cancelling(transport,
                          [&](const SweepProgress& p) {
                            if (p.requests == 5 && !p.finished) control->cancel();
                          },
                          sweep.clock);
  control = &cancelling;
  cancelling.cancel();  // Left over from an earlier stop: cleared on entry.
  const auto first = sweep_realm(cancelling, {.batch = 40});
  EXPECT_TRUE(first.cancelled);
  EXPECT_EQ(first.requests, 5u);
  EXPECT_EQ(first.answered, 200u);
  EXPECT_EQ(first.failed, 0u);
  EXPECT_TRUE(first.messages.empty());
}

TEST(Sweeper, ZeroBatchAndZeroPause) {
  MapWorld world;
  Sweep sweep(answers_from(world));
  const auto result = sweep.run({.batch = 0, .pause = Millis(0)});
  EXPECT_EQ(result.requests, 2500u);
  EXPECT_EQ(sweep.clock.elapsed(), Millis(0));
}

TEST(ChunkBatches, CutsInOrderWithAShorterLast) {
  const auto batches = chunk_batches(chunk_id_range(), 40);
  ASSERT_EQ(batches.size(), 63u);
  EXPECT_EQ(batches.front().front(), 0u);
  EXPECT_EQ(batches[62].size(), 20u);
  EXPECT_EQ(batches[62].back(), 2499u);
  EXPECT_EQ(chunk_batches(chunk_id_range(), 100000).size(), 1u);
  EXPECT_EQ(chunk_batches({1, 2, 3}, 0), (std::vector<std::vector<std::uint64_t>>{{1}, {2}, {3}}));
}

}  // namespace
}  // namespace qv::muster
