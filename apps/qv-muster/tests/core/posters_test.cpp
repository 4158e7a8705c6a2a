// The posters, driven on the test thread with their run flag already clear:
// each loop works through what is waiting and returns by itself.
//
// [SECTION] fixture
// [SECTION] gate and game chat
// [SECTION] external destinations and the screen route
// [SECTION] ending and stopping
#include "search/posters.hpp"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>

#include <gtest/gtest.h>

#include "qv/base/fake_clock.hpp"
#include "search_fakes.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::muster {
namespace {

namespace fs = std::filesystem;
using testing::FakeDirectory;
using testing::FakeExternal;
using testing::FakeScreen;
using testing::FakeWindow;
using testing::RecordingSink;

const std::vector<std::string> kChats = {"houses"};

ScreenJob screen_job(HouseRecord found, double found_at, bool posted_elsewhere = false) {
  ScreenJob job;
  job.house = std::move(found);
  job.found_at = found_at;
  job.posted_elsewhere = posted_elsewhere;
  return job;
}

// [SECTION] fixture

class PostersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history_ = std::make_shared<PostHistory>(dir_ / "publicadas.json", clock_);
    options_.chats = kChats;
    options_.max_marches = 3;
  }

  std::shared_ptr<SearchContext> make(std::vector<std::shared_ptr<SearchWindow>> posting = {}) {
    auto context = SearchContext::create({}, std::make_shared<FakeDirectory>(), nullptr, history_,
                                         sink_.sink(), chat_switch_, clock_);
    context->set_posting_windows(std::move(posting));
    return context;
  }

  // Queues a house found `age_s` seconds ago.
  void queue(SearchContext& context, const HouseRecord& found, double age_s = 0.0) {
    PendingPost post;
    post.house = found;
    post.window = "finder";
    post.found_at = clock_.unix_seconds() - age_s;
    std::lock_guard lock(context.pending().mutex);
    context.pending().items.push_back(std::move(post));
  }

  bool recorded(const HouseRecord& found) {
    return history_->remaining_wait(found.k, found.x, found.y) > 0.0;
  }

  FakeClock clock_;
  qv::testing::TempDir dir_;
  std::shared_ptr<PostHistory> history_;
  std::shared_ptr<std::atomic<bool>> chat_switch_ = std::make_shared<std::atomic<bool>>(true);
  RecordingSink sink_;
  SearchOptions options_;
  SharedSummary summary_;
  std::atomic<bool> run_{false};
};

// [SECTION] gate and game chat

TEST_F(PostersTest, PostsInTheGameChatThroughItsWindow) {
  auto a = std::make_shared<FakeWindow>("A");
  auto context = make({a});
  queue(*context, testing::house(9, 10, 20, 2));
  run_poster(*context, a, run_, options_, summary_);

  EXPECT_EQ(sink_.names(), (std::vector<std::string>{"HouseVerdict", "Posted"}));
  const auto verdict = sink_.of<SweepEvent::HouseVerdict>().at(0);
  EXPECT_EQ(verdict.text, "2 march(es)");
  EXPECT_EQ(verdict.window, "finder");
  EXPECT_TRUE(verdict.posting);
  const auto posted = sink_.of<SweepEvent::Posted>().at(0);
  EXPECT_EQ(posted.window, "A");
  EXPECT_EQ(posted.missed, "");
  ASSERT_EQ(posted.destinations.size(), 1u);
  EXPECT_EQ(posted.destinations[0].route, "socket");
  EXPECT_TRUE(recorded(posted.house));
  EXPECT_EQ(summary_.snapshot().posted, 1u);
}

TEST_F(PostersTest, HousesNotPostedAreSkippedWithTheirVerdict) {
  struct Case {
    const char* name;
    double age_s;
    std::size_t marches;
    bool publish;
    bool chat_switch;
    const char* verdict;
  };
  const Case kCases[] = {
      {"found 61 s ago", 61.0, 0, true, true, "found more than 60 s ago; too old to post"},
      {"more marches than the limit", 0.0, 4, true, true, "4 marches (limit 3)"},
      {"chat switch off", 0.0, 0, true, false, "sending to chat unchecked"},
      {"only listing", 0.0, 1, false, true, "sending to chat unchecked"},
  };
  for (const auto& c : kCases) {
    RecordingSink sink;
    SharedSummary summary;
    chat_switch_->store(c.chat_switch);
    auto a = std::make_shared<FakeWindow>("A");
    auto external = std::make_shared<FakeExternal>();
    auto context = SearchContext::create({}, std::make_shared<FakeDirectory>(), a, history_, sink.sink(),
                                         chat_switch_, clock_);
    context->set_external_sender(external);
    queue(*context, testing::house(1, 2, 3, c.marches), c.age_s);
    SearchOptions options = options_;
    options.publish = c.publish;
    run_poster(*context, a, run_, options, summary);

    EXPECT_EQ(sink.names(), (std::vector<std::string>{"HouseVerdict"})) << c.name;
    EXPECT_EQ(sink.of<SweepEvent::HouseVerdict>().at(0).text, c.verdict) << c.name;
    EXPECT_FALSE(sink.of<SweepEvent::HouseVerdict>().at(0).posting) << c.name;
    EXPECT_EQ(summary.snapshot().skipped, 1u) << c.name;
    EXPECT_TRUE(a->posts().empty() && external->sent().empty()) << c.name << ": nothing is sent";
    EXPECT_FALSE(recorded(testing::house(1, 2, 3))) << c.name;
  }
}

TEST_F(PostersTest, APostExactlySixtySecondsOldIsStillTaken) {
  auto a = std::make_shared<FakeWindow>("A");
  auto context = make({a});
  queue(*context, testing::house(1, 2, 3), 60.0);
  run_poster(*context, a, run_, options_, summary_);
  EXPECT_EQ(a->posts().size(), 1u);
}

TEST_F(PostersTest, TheGateHoldsAHouseBackInsideTheRepostWindow) {
  auto a = std::make_shared<FakeWindow>("A");
  auto context = make({a});
  queue(*context, testing::house(5, 5, 5));
  run_poster(*context, a, run_, options_, summary_);
  clock_.advance(Millis(14 * 60 * 1000));
  queue(*context, testing::house(5, 5, 5));
  run_poster(*context, a, run_, options_, summary_);
  clock_.advance(Millis(60 * 1000));
  queue(*context, testing::house(5, 5, 5));
  run_poster(*context, a, run_, options_, summary_);

  std::vector<std::string> verdicts;
  for (const auto& verdict : sink_.of<SweepEvent::HouseVerdict>()) verdicts.push_back(verdict.text);
  EXPECT_EQ(verdicts, (std::vector<std::string>{"nobody en route", "posted recently (wait 1 min)",
                                                "nobody en route"}));
  EXPECT_EQ(a->posts().size(), 2u);
  EXPECT_EQ(summary_.snapshot().posted, 2u);
  EXPECT_EQ(summary_.snapshot().skipped, 1u);
}

TEST_F(PostersTest, AFailureInOneWindowHandsThePostToTheOther) {
  auto a = std::make_shared<FakeWindow>("A");
  auto b = std::make_shared<FakeWindow>("B");
  a->on_post([](const HouseRecord&, const std::vector<std::string>&) {
    PostOutcome outcome;
    outcome.failed.emplace_back("houses", "the chat did not answer: timeout");
    return outcome;
  });
  auto context = make({a, b});
  queue(*context, testing::house(7, 1, 1));
  run_poster(*context, a, run_, options_, summary_);
  EXPECT_TRUE(sink_.of<SweepEvent::Posted>().empty()) << "A leaves it for B";
  EXPECT_TRUE(recorded(testing::house(7, 1, 1))) << "the gate's record stays while B may post";
  run_poster(*context, b, run_, options_, summary_);

  const auto posted = sink_.of<SweepEvent::Posted>();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].window, "B");
  EXPECT_EQ(posted[0].missed, "[A] houses: the chat did not answer: timeout");
  EXPECT_EQ(sink_.count<SweepEvent::HouseVerdict>(), 1u) << "the gate is passed once";
  EXPECT_EQ(summary_.snapshot().posted, 1u);
}

TEST_F(PostersTest, WhenBothWindowsAreBusyThePostFailsWithBothLines) {
  auto a = std::make_shared<FakeWindow>("A");
  auto b = std::make_shared<FakeWindow>("B");
  a->set_busy_flag(true);
  b->set_busy_flag(true);
  auto context = make({a, b});
  queue(*context, testing::house(7, 1, 1));
  run_poster(*context, a, run_, options_, summary_);
  run_poster(*context, b, run_, options_, summary_);

  const auto failed = sink_.of<SweepEvent::PostFailed>();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].error,
            "[A] game chat: the posting window is reconnecting; [B] game chat: the posting window is "
            "reconnecting");
  EXPECT_FALSE(recorded(testing::house(7, 1, 1))) << "a house nothing posted may be posted next time";
  EXPECT_EQ(summary_.snapshot().failures, 1u);
}

TEST_F(PostersTest, ABusyWindowLeavesThePostToAReadyOne) {
  auto a = std::make_shared<FakeWindow>("A");
  auto b = std::make_shared<FakeWindow>("B");
  a->set_busy_flag(true);
  auto context = make({a, b});
  std::atomic<bool> run{true};
  queue(*context, testing::house(3, 3, 3));
  std::thread poster_a([&] { run_poster(*context, a, run, options_, summary_); });
  std::thread poster_b([&] { run_poster(*context, b, run, options_, summary_); });
  EXPECT_TRUE(testing::eventually([&] { return sink_.count<SweepEvent::Posted>() == 1; }));
  run.store(false);
  context->pending().wakeup.notify_all();
  poster_a.join();
  poster_b.join();
  EXPECT_TRUE(a->posts().empty());
  EXPECT_EQ(b->posts().size(), 1u);
  EXPECT_TRUE(sink_.of<SweepEvent::Posted>()[0].missed.empty());
}

// [SECTION] external destinations and the screen route

TEST_F(PostersTest, ExternalOnlyHouseCountsAsPostedAndAlsoGoesToTheScreen) {
  auto external = std::make_shared<FakeExternal>(std::vector<DestinationResult>{
      {.name = "Discord", .ms = 40, .error = ""}, {.name = "Telegram", .ms = std::nullopt, .error = "HTTP 401"}});
  auto screen = std::make_shared<FakeScreen>("S", "the chat list did not open");
  auto context = make();
  context->set_external_sender(external);
  context->add_screen_poster(screen);
  queue(*context, testing::house(4, 4, 4));
  SearchOptions options = options_;
  options.chats.clear();
  run_poster(*context, nullptr, run_, options, summary_);

  EXPECT_EQ(sink_.names(), (std::vector<std::string>{"HouseVerdict", "ScreenQueued", "Posted"}));
  const auto posted = sink_.of<SweepEvent::Posted>().at(0);
  EXPECT_EQ(posted.window, "external");
  EXPECT_EQ(posted.missed, "Telegram: HTTP 401");
  ASSERT_EQ(posted.destinations.size(), 1u);
  EXPECT_EQ(posted.destinations[0], (PostedEntry{.ms = 40, .name = "Discord", .route = "external"}));
  EXPECT_EQ(summary_.snapshot().posted, 1u);

  run_screen_poster(*context, *screen, run_);
  const auto failed = sink_.of<SweepEvent::PostFailed>();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].error, "screen: houses: the chat list did not open");
  EXPECT_TRUE(recorded(testing::house(4, 4, 4))) << "posted elsewhere: the history entry stays";
}

TEST_F(PostersTest, WithoutChatNamesAWindowPosterTriesOnlyTheOtherRoutes) {
  auto a = std::make_shared<FakeWindow>("A");
  auto b = std::make_shared<FakeWindow>("B");
  auto screen = std::make_shared<FakeScreen>("S");
  auto context = make({a, b});
  context->set_external_sender(std::make_shared<FakeExternal>());
  context->add_screen_poster(screen);
  queue(*context, testing::house(2, 4, 6));
  SearchOptions options = options_;
  options.chats.clear();
  run_poster(*context, a, run_, options, summary_);
  EXPECT_EQ(sink_.names(), (std::vector<std::string>{"HouseVerdict", "ScreenQueued", "Posted"}));
  EXPECT_TRUE(a->posts().empty() && b->posts().empty());
  EXPECT_EQ(summary_.snapshot().posted, 1u);
}

TEST_F(PostersTest, ScreenRouteTakesWhatTheGameChatMissed) {
  auto a = std::make_shared<FakeWindow>("A");
  a->set_problem("the game crashed");
  auto screen = std::make_shared<FakeScreen>("A-screen");
  auto context = make({a});
  context->add_screen_poster(screen);
  queue(*context, testing::house(6, 6, 6));
  run_poster(*context, a, run_, options_, summary_);
  EXPECT_EQ(sink_.names(), (std::vector<std::string>{"HouseVerdict", "ScreenQueued"}));
  EXPECT_EQ(summary_.snapshot().posted, 1u) << "queued for the screen counts as posted";
  run_screen_poster(*context, *screen, run_);

  const auto posted = sink_.of<SweepEvent::Posted>();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].window, "A-screen");
  EXPECT_EQ(posted[0].destinations.at(0).route, "screen");
  EXPECT_TRUE(recorded(testing::house(6, 6, 6)));
}

TEST_F(PostersTest, ASixthScreenJobPushesOutTheOneFoundEarliest) {
  auto screen = std::make_shared<FakeScreen>("S");
  auto context = make();
  context->add_screen_poster(screen);
  const double now = clock_.unix_seconds();
  // Found at now-2, now-5, now-1, now-4, now-3, then now-0.5.
  const double ages[] = {2, 5, 1, 4, 3, 0.5};
  std::vector<std::uint64_t> waiting;
  for (int i = 0; i < 6; ++i) {
    PendingPost post;
    post.house = testing::house(1, i, i);
    post.found_at = now - ages[i];
    post.gate_passed = true;
    history_->record(1, i, i);
    EXPECT_TRUE(finish_post(*context, post));
  }
  for (const auto& queued : sink_.of<SweepEvent::ScreenQueued>()) waiting.push_back(queued.waiting);
  EXPECT_EQ(waiting, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 5}));
  const auto failed = sink_.of<SweepEvent::PostFailed>();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].house, testing::house(1, 1, 1));
  EXPECT_EQ(failed[0].error,
            "screen: dropped from the screen queue: newer houses arrived while the screen was busy");
  EXPECT_FALSE(recorded(testing::house(1, 1, 1)));

  // A house older than every waiting job is pushed straight out again: it
  // fails once and leaves no history entry behind.
  PendingPost oldest;
  oldest.house = testing::house(2, 2, 2);
  oldest.found_at = now - 30;
  oldest.gate_passed = true;
  history_->record(2, 2, 2);
  EXPECT_FALSE(finish_post(*context, oldest));
  EXPECT_EQ(sink_.count<SweepEvent::PostFailed>(), 2u);
  EXPECT_EQ(sink_.count<SweepEvent::ScreenQueued>(), 6u);
  EXPECT_FALSE(recorded(testing::house(2, 2, 2)));

  run_screen_poster(*context, *screen, run_);
  ASSERT_EQ(screen->posted().size(), 5u);
  EXPECT_EQ(screen->posted()[0], testing::house(1, 5, 5)) << "the newest first";
}

TEST_F(PostersTest, AFailedScreenJobGoesToTheOtherScreenRoute) {
  auto first = std::make_shared<FakeScreen>("S1", "no chat slot");
  auto second = std::make_shared<FakeScreen>("S2");
  auto context = make();
  context->add_screen_poster(first);
  context->add_screen_poster(second);
  PendingPost post;
  post.house = testing::house(8, 8, 8);
  post.found_at = clock_.unix_seconds();
  post.gate_passed = true;
  ASSERT_TRUE(finish_post(*context, post));
  run_screen_poster(*context, *first, run_);
  EXPECT_TRUE(sink_.of<SweepEvent::Posted>().empty());
  run_screen_poster(*context, *second, run_);
  const auto posted = sink_.of<SweepEvent::Posted>();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].window, "S2");

  // Both failing: one PostFailed with both lines, and the entry is forgotten.
  auto bad = std::make_shared<FakeScreen>("S3", "off screen");
  auto worse = std::make_shared<FakeScreen>("S4", "no chat slot");
  RecordingSink sink;
  auto both = SearchContext::create({}, std::make_shared<FakeDirectory>(), nullptr, history_, sink.sink(),
                                    chat_switch_, clock_);
  both->add_screen_poster(bad);
  both->add_screen_poster(worse);
  history_->record(8, 8, 9);
  PendingPost other;
  other.house = testing::house(8, 8, 9);
  other.found_at = clock_.unix_seconds();
  other.gate_passed = true;
  ASSERT_TRUE(finish_post(*both, other));
  run_screen_poster(*both, *bad, run_);
  run_screen_poster(*both, *worse, run_);
  const auto failed = sink.of<SweepEvent::PostFailed>();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].error, "screen: [S3] houses: off screen; [S4] houses: no chat slot");
  EXPECT_FALSE(recorded(testing::house(8, 8, 9)));
}

TEST_F(PostersTest, ScreenJobsExpireAndADisabledRouteLeavesThemToAnother) {
  auto off = std::make_shared<FakeScreen>("OFF");
  off->set_enabled(false);
  auto on = std::make_shared<FakeScreen>("ON");
  auto context = make();
  context->add_screen_poster(off);
  context->add_screen_poster(on);
  {
    std::lock_guard lock(context->screen_queue().mutex);
    context->screen_queue().items.push_back(
        screen_job(testing::house(1, 1, 1), clock_.unix_seconds() - 61));
    context->screen_queue().items.push_back(
        screen_job(testing::house(2, 2, 2), clock_.unix_seconds()));
  }
  run_screen_poster(*context, *off, run_);
  const auto failed = sink_.of<SweepEvent::PostFailed>();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].error, "screen: found more than a minute ago; too old to post");
  run_screen_poster(*context, *on, run_);
  EXPECT_EQ(on->posted(), (std::vector<HouseRecord>{testing::house(2, 2, 2)}));
  EXPECT_TRUE(off->posted().empty());
}

// [SECTION] ending and stopping

class ThrowingExternal : public FakeExternal {
 public:
  std::vector<DestinationResult> send_house(const HouseRecord&) override {
    throw std::runtime_error("webhook client gone");
  }
};

class ThrowingScreen : public FakeScreen {
 public:
  using FakeScreen::FakeScreen;
  PostOutcome post(const HouseRecord&, StopFlag) override { throw std::runtime_error("capture failed"); }
};

// A route that throws fails the house it was posting; the same poster then
// posts the next house, and neither keeps a post-history entry.
TEST_F(PostersTest, ARouteThatThrowsFailsItsHouseAndThePosterGoesOn) {
  struct Case {
    const char* route;
    std::function<void(SearchContext&, std::shared_ptr<FakeWindow>&)> set_up;
    const char* error;
  };
  const Case kCases[] = {
      {"external",
       [](SearchContext& context, std::shared_ptr<FakeWindow>&) {
         context.set_external_sender(std::make_shared<ThrowingExternal>());
       },
       "external: webhook client gone"},
      {"game chat",
       [](SearchContext& context, std::shared_ptr<FakeWindow>& window) {
         window = std::make_shared<FakeWindow>("A");
         window->on_post([](const HouseRecord&, const std::vector<std::string>&) -> PostOutcome {
           throw std::runtime_error("page script failed");
         });
         context.set_posting_windows({window});
       },
       "game chat: page script failed"},
      {"screen",
       [](SearchContext& context, std::shared_ptr<FakeWindow>&) {
         context.add_screen_poster(std::make_shared<ThrowingScreen>("S"));
       },
       "screen: capture failed"},
  };
  for (const auto& c : kCases) {
    RecordingSink sink;
    SharedSummary summary;
    auto context = SearchContext::create({}, std::make_shared<FakeDirectory>(), nullptr, history_, sink.sink(),
                                         chat_switch_, clock_);
    std::shared_ptr<FakeWindow> window;
    c.set_up(*context, window);
    queue(*context, testing::house(5, 1, 1));
    queue(*context, testing::house(5, 2, 2));
    EXPECT_NO_THROW(run_poster(*context, window, run_, options_, summary)) << c.route;
    for (const auto& screen : context->screen_posters()) {
      EXPECT_NO_THROW(run_screen_poster(*context, *screen, run_)) << c.route;
    }

    const auto failed = sink.of<SweepEvent::PostFailed>();
    ASSERT_EQ(failed.size(), 2u) << c.route;
    for (const auto& event : failed) EXPECT_EQ(event.error, c.error) << c.route;
    EXPECT_FALSE(recorded(testing::house(5, 1, 1)) || recorded(testing::house(5, 2, 2))) << c.route;
    EXPECT_TRUE(testing::posters_idle(*context)) << c.route;
  }
}

TEST_F(PostersTest, PostersEndByThemselvesAfterExpiredPosts) {
  // Expired posts are handled without taking one; the in-flight count must
  // not move for them, or the loops would wait for it forever.
  auto screen = std::make_shared<FakeScreen>("S");
  auto context = make();
  context->add_screen_poster(screen);
  queue(*context, testing::house(1, 1, 1), 90.0);
  {
    std::lock_guard lock(context->screen_queue().mutex);
    context->screen_queue().items.push_back(
        screen_job(testing::house(2, 2, 2), clock_.unix_seconds() - 90));
  }
  auto poster = std::async(std::launch::async, [&] { run_poster(*context, nullptr, run_, options_, summary_); });
  auto screen_poster = std::async(std::launch::async, [&] { run_screen_poster(*context, *screen, run_); });
  const bool ended = poster.wait_for(std::chrono::seconds(10)) == std::future_status::ready &&
                     screen_poster.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!ended) context->stop();  // Lets a broken loop end so the test can report it.
  EXPECT_TRUE(ended);
  std::lock_guard lock(context->pending().mutex);
  EXPECT_EQ(context->pending().in_flight, 0u);
}

TEST_F(PostersTest, AStopDropsWaitingPostsAndTheirHistoryEntries) {
  auto a = std::make_shared<FakeWindow>("A");
  auto screen = std::make_shared<FakeScreen>("S");
  auto context = make({a});
  context->add_screen_poster(screen);
  queue(*context, testing::house(1, 1, 1));
  {
    // Passed the gate, handed back for another window, then the stop came.
    std::lock_guard lock(context->pending().mutex);
    context->pending().items.back().gate_passed = true;
  }
  history_->record(1, 1, 1);
  history_->record(2, 2, 2);  // Queued for the screen.
  history_->record(3, 3, 3);  // Queued for the screen after an external post.
  {
    std::lock_guard lock(context->screen_queue().mutex);
    context->screen_queue().items.push_back(screen_job(testing::house(2, 2, 2), clock_.unix_seconds()));
    context->screen_queue().items.push_back(screen_job(testing::house(3, 3, 3), clock_.unix_seconds(), true));
  }
  context->stop();
  run_poster(*context, a, run_, options_, summary_);
  run_screen_poster(*context, *screen, run_);

  EXPECT_TRUE(sink_.events().empty()) << "dropped without events";
  EXPECT_TRUE(a->posts().empty() && screen->posted().empty());
  EXPECT_FALSE(recorded(testing::house(1, 1, 1)));
  EXPECT_FALSE(recorded(testing::house(2, 2, 2)));
  EXPECT_TRUE(recorded(testing::house(3, 3, 3))) << "it went out elsewhere";
}

TEST_F(PostersTest, AfterAStopAFinishedPostIsNotQueuedForTheScreen) {
  auto a = std::make_shared<FakeWindow>("A");
  auto screen = std::make_shared<FakeScreen>("S");
  auto context = make({a});
  context->add_screen_poster(screen);
  a->on_post([&](const HouseRecord&, const std::vector<std::string>&) {
    context->stop();  // The user stops while the post is under way.
    PostOutcome outcome;
    outcome.failed.emplace_back("houses", "stopped");
    return outcome;
  });
  queue(*context, testing::house(5, 5, 5));
  run_poster(*context, a, run_, options_, summary_);
  EXPECT_EQ(sink_.names(), (std::vector<std::string>{"HouseVerdict", "PostFailed"}));
  EXPECT_FALSE(recorded(testing::house(5, 5, 5)));
  std::lock_guard lock(context->screen_queue().mutex);
  EXPECT_TRUE(context->screen_queue().items.empty());
}

}  // namespace
}  // namespace qv::muster
