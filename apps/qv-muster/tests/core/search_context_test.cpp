#include "search/search_context.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "qv/base/fake_clock.hpp"
#include "search_fakes.hpp"

namespace qv::muster {
namespace {

using testing::FakeDirectory;
using testing::FakeWindow;
using testing::RecordingSink;

class SearchContextTest : public ::testing::Test {
 protected:
  std::shared_ptr<SearchContext> make(SearchContext::WindowList windows,
                                      std::shared_ptr<SearchWindow> posting = nullptr) {
    return SearchContext::create(std::move(windows), std::make_shared<FakeDirectory>(), std::move(posting),
                                 history_, sink_.sink(), chat_switch_, clock_);
  }

  FakeClock clock_;
  std::shared_ptr<PostHistory> history_ = std::make_shared<PostHistory>(
      std::filesystem::temp_directory_path() / "search-context-test-unused.json", clock_);
  std::shared_ptr<std::atomic<bool>> chat_switch_ = std::make_shared<std::atomic<bool>>(true);
  RecordingSink sink_;
};

TEST_F(SearchContextTest, NewContextStartsIdleWithTheGivenPostingWindow) {
  auto a = std::make_shared<FakeWindow>("A");
  auto alone = make({a});
  EXPECT_TRUE(alone->posting_windows().empty());
  alone->set_posting_windows({});
  EXPECT_TRUE(alone->posting_windows().empty());

  auto posting = std::make_shared<FakeWindow>("P");
  auto context = make({a}, posting);
  ASSERT_EQ(context->posting_windows().size(), 1u);
  EXPECT_EQ(context->posting_windows()[0]->label(), "P");
  EXPECT_FALSE(context->is_running());
  EXPECT_FALSE(context->stop_requested());
  EXPECT_EQ(context->external_sender(), nullptr);
  EXPECT_TRUE(context->screen_posters().empty());
  EXPECT_EQ(context->timings().reconnect_pause, Millis(5000));
  EXPECT_DOUBLE_EQ(context->timings().max_post_age_s, 60.0);

  EXPECT_TRUE(context->chat_switch_on());
  chat_switch_->store(false);
  EXPECT_FALSE(context->chat_switch_on()) << "the switch is read live";
}

TEST_F(SearchContextTest, BeginRunLetsOnlyOneRunStartAndArmsTheStopFlag) {
  auto a = std::make_shared<FakeWindow>("A");
  auto context = make({a});
  context->stop();  // A stop from an earlier run...
  ASSERT_TRUE(context->begin_run());
  EXPECT_FALSE(context->stop_requested()) << "...is cleared when the next run is marked";
  EXPECT_TRUE(context->is_running());
  EXPECT_FALSE(context->begin_run()) << "a second start cannot slip in";
  context->stop();
  EXPECT_TRUE(context->stop_requested());
  EXPECT_TRUE(context->is_running()) << "stop neither waits nor clears running";
}

TEST_F(SearchContextTest, StopAsksEverySweepingWindowEvenAfterTheRun) {
  auto a = std::make_shared<FakeWindow>("A");
  auto b = std::make_shared<FakeWindow>("B");
  auto posting = std::make_shared<FakeWindow>("P");
  auto context = make({a, b}, posting);
  context->stop();
  context->stop();
  EXPECT_TRUE(context->stop_requested());
  EXPECT_EQ(a->stop_requests(), 2);
  EXPECT_EQ(b->stop_requests(), 2);
  EXPECT_EQ(posting->stop_requests(), 0) << "only the sweeping windows";
  EXPECT_TRUE(sink_.events().empty());
}

TEST_F(SearchContextTest, WaitOrStopCountsDownOnceASecond) {
  auto context = make({});
  const auto start = clock_.elapsed();
  EXPECT_TRUE(context->wait_or_stop(3.5));
  std::vector<double> left;
  for (const auto& event : sink_.of<SweepEvent::WaitingToRestart>()) left.push_back(event.seconds_left);
  ASSERT_EQ(left.size(), 4u);
  EXPECT_DOUBLE_EQ(left[0], 3.5);
  EXPECT_DOUBLE_EQ(left[3], 0.5);
  EXPECT_GE(clock_.elapsed() - start, Millis(3500));

  sink_.set_hook([&](const SweepEvent& event) {
    if (const auto* wait = event.as<SweepEvent::WaitingToRestart>(); wait && wait->seconds_left < 58.0) {
      context->stop();
    }
  });
  const auto before = clock_.elapsed();
  EXPECT_FALSE(context->wait_or_stop(60.0));
  EXPECT_LE(clock_.elapsed() - before, Millis(4000)) << "a stop ends the wait within about a second";
}

TEST_F(SearchContextTest, ReopenWindowTriesTwiceFiveSecondsApart) {
  struct Case {
    const char* name;
    std::vector<bool> reloads;
    bool usable;
    std::vector<std::string> events;
    Millis slept;
  };
  const Case kCases[] = {
      {"first reload works", {true}, true, {"Reopening", "Reconnected"}, Millis(0)},
      {"second reload works", {false, true}, true, {"Reopening", "Reopening", "Reconnected"}, Millis(5000)},
      {"both reloads fail", {false, false}, false, {"Reopening", "Reopening"}, Millis(10000)},
  };
  for (const auto& c : kCases) {
    RecordingSink sink;
    auto window = std::make_shared<FakeWindow>("A");
    auto results = std::make_shared<std::deque<bool>>(c.reloads.begin(), c.reloads.end());
    window->on_reload([results] {
      const bool ok = results->front();
      results->pop_front();
      return ok;
    });
    auto context = SearchContext::create({window}, std::make_shared<FakeDirectory>(), nullptr, history_,
                                         sink.sink(), chat_switch_, clock_);
    const auto before = clock_.elapsed();
    EXPECT_EQ(context->reopen_window(*window), c.usable) << c.name;
    EXPECT_EQ(sink.names(), c.events) << c.name;
    EXPECT_EQ(clock_.elapsed() - before, c.slept) << c.name;
    EXPECT_EQ(window->busy_calls(), (std::vector<bool>{true, false})) << c.name;
    const auto reopening = sink.of<SweepEvent::Reopening>();
    EXPECT_EQ(reopening.back().attempt, c.reloads.size()) << c.name;
    EXPECT_EQ(reopening.back().attempts, 2u) << c.name;
  }
}

TEST_F(SearchContextTest, ReopenWindowAfterAStopDoesNotReload) {
  auto window = std::make_shared<FakeWindow>("A");
  auto context = make({window});
  context->stop();
  EXPECT_FALSE(context->reopen_window(*window));
  EXPECT_EQ(window->reloads(), 0);
  EXPECT_EQ(window->busy_calls(), (std::vector<bool>{true, false}));

  // A stop during the first reload skips the second one.
  auto other = std::make_shared<FakeWindow>("B");
  auto second = make({other});
  other->on_reload([&] {
    second->stop();
    return false;
  });
  EXPECT_FALSE(second->reopen_window(*other));
  EXPECT_EQ(other->reloads(), 1);
}

TEST_F(SearchContextTest, HandOffQueuesEachHouseOncePerSweep) {
  auto context = make({});
  SharedSummary summary;
  FoundHouses sweep1;
  context->hand_off_house(testing::house(9, 1, 2), sweep1, "A", summary);
  context->hand_off_house(testing::house(9, 1, 2, 3), sweep1, "A", summary);
  context->hand_off_house(testing::house(9, 1, 3), sweep1, "A", summary);
  FoundHouses sweep2;
  context->hand_off_house(testing::house(9, 1, 2), sweep2, "B", summary);
  EXPECT_EQ(summary.snapshot().houses, 3u);
  std::lock_guard lock(context->pending().mutex);
  ASSERT_EQ(context->pending().items.size(), 3u);
  const PendingPost& first = context->pending().items[0];
  EXPECT_EQ(first.window, "A");
  EXPECT_DOUBLE_EQ(first.found_at, clock_.unix_seconds());
  EXPECT_FALSE(first.gate_passed || first.external_done || first.posted_anywhere);
  EXPECT_TRUE(first.tried_by.empty() && first.destinations.empty() && first.errors.empty());
  EXPECT_FALSE(first.chat_poster.has_value());
  EXPECT_EQ(context->pending().items[2].window, "B");
}

}  // namespace
}  // namespace qv::muster
