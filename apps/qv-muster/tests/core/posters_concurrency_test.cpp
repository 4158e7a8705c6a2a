// Posters and screen posters on their own threads while houses keep coming
// from several sweeping threads: every house ends exactly once, the post
// history agrees with the outcome, and the loops end by themselves.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "search/posters.hpp"
#include "qv/base/fake_clock.hpp"
#include "search_fakes.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::muster {
namespace {

namespace fs = std::filesystem;
using testing::FakeDirectory;
using testing::FakeScreen;
using testing::FakeWindow;
using testing::RecordingSink;

using HouseKey = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

TEST(PostersConcurrency, EveryHouseEndsOnceWhileWindowsFailAndTheScreenTakesOver) {
  const qv::testing::TempDir dir;
  FakeClock clock;
  auto history = std::make_shared<PostHistory>(dir / "publicadas.json", clock);
  auto chat_switch = std::make_shared<std::atomic<bool>>(true);
  RecordingSink sink;

  // A never gets a post out, B's page crashed, C posts houses with an even x.
  auto a = std::make_shared<FakeWindow>("A");
  auto b = std::make_shared<FakeWindow>("B");
  auto c = std::make_shared<FakeWindow>("C");
  a->on_post([](const HouseRecord&, const std::vector<std::string>&) {
    PostOutcome outcome;
    outcome.failed.emplace_back("houses", "refused");
    return outcome;
  });
  b->set_problem("the game crashed");
  c->on_post([](const HouseRecord& house, const std::vector<std::string>& chats) {
    PostOutcome outcome;
    if (house.x % 2 == 0) {
      outcome.posted.push_back(PostedEntry{.ms = 1, .name = chats.at(0), .route = "socket"});
      outcome.any_posted = true;
    } else {
      outcome.failed.emplace_back("houses", "refused");
    }
    return outcome;
  });
  auto screen_ok = std::make_shared<FakeScreen>("S1");
  auto screen_bad = std::make_shared<FakeScreen>("S2", "no chat slot");

  auto context = SearchContext::create({}, std::make_shared<FakeDirectory>(), nullptr, history, sink.sink(),
                                       chat_switch, clock);
  context->set_posting_windows({a, b, c});
  context->add_screen_poster(screen_bad);
  context->add_screen_poster(screen_ok);
  SearchOptions options;
  options.chats = {"houses"};
  options.max_marches = 3;
  SharedSummary summary;
  std::atomic<bool> posters_run{true};
  std::atomic<bool> screen_run{true};

  std::vector<std::thread> screens;
  for (const auto& poster : context->screen_posters()) {
    screens.emplace_back([&, poster] { run_screen_poster(*context, *poster, screen_run); });
  }
  std::vector<std::thread> posters;
  for (const auto& window : context->posting_windows()) {
    posters.emplace_back([&, window] { run_poster(*context, window, posters_run, options, summary); });
  }
  constexpr int kFinders = 4;
  constexpr int kHousesEach = 30;
  std::vector<std::thread> finders;
  for (int f = 0; f < kFinders; ++f) {
    finders.emplace_back([&, f] {
      FoundHouses found;
      for (int i = 0; i < kHousesEach; ++i) {
        context->hand_off_house(testing::house(f + 1, i, i), found, "finder", summary);
        context->hand_off_house(testing::house(f + 1, i, i), found, "finder", summary);  // Seen twice.
      }
    });
  }
  for (auto& finder : finders) finder.join();
  posters_run.store(false);
  context->pending().wakeup.notify_all();
  for (auto& poster : posters) poster.join();
  screen_run.store(false);
  context->screen_queue().wakeup.notify_all();
  for (auto& screen : screens) screen.join();

  const SearchSummary counts = summary.snapshot();
  constexpr unsigned kHouses = kFinders * kHousesEach;
  EXPECT_EQ(counts.houses, kHouses);
  EXPECT_EQ(counts.posted + counts.failures + counts.skipped, kHouses);
  EXPECT_EQ(counts.skipped, 0u);

  // Each house ends once: Posted (game chat or screen) or PostFailed.
  std::map<HouseKey, int> endings;
  std::set<HouseKey> went_out;
  for (const auto& posted : sink.of<SweepEvent::Posted>()) {
    const HouseKey key{posted.house.k, posted.house.x, posted.house.y};
    ++endings[key];
    went_out.insert(key);
    if (posted.house.x % 2 == 0) {
      EXPECT_EQ(posted.window, "C");
    }
  }
  for (const auto& failed : sink.of<SweepEvent::PostFailed>()) {
    ++endings[{failed.house.k, failed.house.x, failed.house.y}];
  }
  EXPECT_EQ(endings.size(), kHouses);
  for (const auto& [key, times] : endings) EXPECT_EQ(times, 1);

  // The history holds exactly the houses that went out.
  for (int f = 1; f <= kFinders; ++f) {
    for (int i = 0; i < kHousesEach; ++i) {
      const bool out = went_out.contains({f, i, i});
      EXPECT_EQ(history->remaining_wait(f, i, i) > 0.0, out) << f << ":" << i;
      if (i % 2 == 0) {
        EXPECT_TRUE(out) << "C posts the even ones";
      }
    }
  }
  // No window tried a house twice.
  for (const auto& window : {a, b, c}) {
    std::set<HouseKey> seen;
    for (const auto& post : window->posts()) EXPECT_TRUE(seen.insert({post.k, post.x, post.y}).second);
  }
  EXPECT_TRUE(b->posts().empty()) << "a crashed page is not asked to post";
  {
    std::lock_guard lock(context->pending().mutex);
    EXPECT_TRUE(context->pending().items.empty());
    EXPECT_EQ(context->pending().in_flight, 0u);
  }
  std::lock_guard lock(context->screen_queue().mutex);
  EXPECT_TRUE(context->screen_queue().items.empty());
}

}  // namespace
}  // namespace qv::muster
