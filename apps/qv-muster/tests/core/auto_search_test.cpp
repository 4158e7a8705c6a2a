// Whole auto searches over scripted windows with a fake clock: every wait
// of the run passes in no time.
//
// [SECTION] fixture
// [SECTION] cycles, waits and restarts
// [SECTION] lost, reopened and dropped windows
// [SECTION] failed sweeps
// [SECTION] stops
// [SECTION] what the run starts with
#include "search/auto_search.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "qv/base/fake_clock.hpp"
#include "qv/base/thread.hpp"
#include "search_fakes.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::muster {
namespace {

namespace fs = std::filesystem;
using testing::FakeDirectory;
using testing::FakeExternal;
using testing::FakeWindow;
using testing::RecordingSink;

// The posters' events arrive on their own threads; sequences of the run
// leave them out.
const std::set<std::string> kPosterEvents = {"HouseVerdict", "Posted", "PostFailed", "ScreenQueued"};

// [SECTION] fixture

class AutoSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history_ = std::make_shared<PostHistory>(dir_ / "publicadas.json", clock_);
    options_.pause = Millis(0);
    options_.base = 10;
    options_.count = 2;  // Realms 9 and 11.
    options_.cycles = 1;
    options_.max_marches = 5;
  }

  std::shared_ptr<SearchContext> make(SearchContext::WindowList windows,
                                      std::shared_ptr<SearchWindow> posting = nullptr,
                                      std::shared_ptr<RealmDirectory> directory = nullptr) {
    if (!directory) directory = std::make_shared<FakeDirectory>();
    auto context = SearchContext::create(std::move(windows), std::move(directory), std::move(posting), history_,
                                         sink_.sink(), chat_switch_, clock_);
    context->set_external_sender(external_);
    context_ = context;
    return context;
  }

  SearchSummary run(SearchContext& context) {
    EXPECT_TRUE(context.begin_run());
    return auto_search_scope(context, options_);
  }

  // Every run that started ends with Finished, sent after running was cleared.
  void expect_finished(const SearchSummary& summary, bool cancelled) {
    const auto events = sink_.events();
    ASSERT_FALSE(events.empty());
    const auto* finished = events.back().as<SweepEvent::Finished>();
    ASSERT_NE(finished, nullptr) << "last event: " << sweep_event_name(events.back());
    EXPECT_EQ(finished->summary, summary);
    EXPECT_EQ(summary.cancelled, cancelled);
    EXPECT_FALSE(context_->is_running());
  }

  std::vector<std::uint32_t> cycle_numbers() const {
    std::vector<std::uint32_t> numbers;
    for (const auto& cycle : sink_.of<SweepEvent::CycleStarted>()) numbers.push_back(cycle.cycle);
    return numbers;
  }

  std::vector<std::string> verdicts() const {
    std::vector<std::string> texts;
    for (const auto& verdict : sink_.of<SweepEvent::HouseVerdict>()) texts.push_back(verdict.text);
    return texts;
  }

  // Makes `window` wait for the posters before it sweeps `realm`, so that
  // the posters' events of the realms before it are in.
  void settle_posters_before(FakeWindow& window, std::int64_t realm,
                             std::function<void(int)> then = {}) {
    auto count = std::make_shared<int>(0);
    window.before_sweep([this, realm, then, count](std::int64_t swept) {
      if (swept != realm) return;
      EXPECT_TRUE(testing::eventually([this] { return testing::posters_idle(*context_); }));
      if (then) then(++*count);
    });
  }

  FakeClock clock_;
  qv::testing::TempDir dir_;
  std::shared_ptr<PostHistory> history_;
  std::shared_ptr<std::atomic<bool>> chat_switch_ = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<FakeExternal> external_ = std::make_shared<FakeExternal>();
  RecordingSink sink_;
  SearchOptions options_;
  std::shared_ptr<SearchContext> context_;
};

// [SECTION] cycles, waits and restarts

TEST_F(AutoSearchTest, TwoCyclesWithFixedRealmsAndTheGateHoldingAHouseBack) {
  auto a = std::make_shared<FakeWindow>("A");
  a->plant(9, testing::house(9, 100, 200, 1));
  settle_posters_before(*a, 11);
  options_.cycles = 2;
  options_.fixed = {5, 5};
  auto context = make({a});
  sink_.set_hook([&](const SweepEvent& event) {
    if (event.as<SweepEvent::Finished>()) {
      EXPECT_FALSE(context->is_running());
    }
  });
  const SearchSummary summary = run(*context);

  const std::vector<std::string> cycle = {"CycleStarted", "FixedRealmsQueued", "RealmStarted", "RealmFinished",
                                          "RealmStarted", "RealmFinished",     "RealmStarted", "RealmFinished"};
  std::vector<std::string> expected = {"Started"};
  expected.insert(expected.end(), cycle.begin(), cycle.end());
  expected.insert(expected.end(), cycle.begin(), cycle.end());
  expected.push_back("Finished");
  EXPECT_EQ(sink_.names(kPosterEvents), expected);

  const auto started = sink_.of<SweepEvent::Started>().at(0);
  EXPECT_EQ(started.neighbours, (std::vector<std::int64_t>{9, 11}));
  EXPECT_EQ(started.fixed, (std::vector<std::int64_t>{5}));
  EXPECT_EQ(started.windows, (std::vector<std::string>{"A"}));
  EXPECT_EQ(started.cycles, 2u);
  EXPECT_EQ(a->swept(), (std::vector<std::int64_t>{5, 9, 11, 5, 9, 11}));
  EXPECT_EQ(a->requests().at(1).endpoint, "https://s1.quelvane.test/tarsen-realm9");
  EXPECT_EQ(cycle_numbers(), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(verdicts(), (std::vector<std::string>{"1 march(es)", "posted recently (wait 15 min)"}));
  EXPECT_EQ(external_->sent().size(), 1u);
  EXPECT_GT(history_->remaining_wait(9, 100, 200), 0.0) << "no restart: the history stays";

  SearchSummary want;
  want.cycles = 2;
  want.realms = 6;
  want.houses = 2;
  want.posted = 1;
  want.skipped = 1;
  want.duration_s = summary.duration_s;
  EXPECT_EQ(summary, want);
  expect_finished(summary, false);
}

TEST_F(AutoSearchTest, AfterASeriesTheRunWaitsRestartsAndClearsTheHistory) {
  auto a = std::make_shared<FakeWindow>("A");
  a->plant(9, testing::house(9, 1, 1));
  options_.cycles = 2;
  options_.wait_s = 120.0;
  auto context = make({a});
  settle_posters_before(*a, 11, [&](int nth) {
    if (nth == 4) context->stop();  // In the second cycle of the second series.
  });
  const SearchSummary summary = run(*context);

  EXPECT_EQ(cycle_numbers(), (std::vector<std::uint32_t>{1, 2, 1, 2}));
  const auto restarting = sink_.of<SweepEvent::Restarting>();
  ASSERT_EQ(restarting.size(), 1u);
  EXPECT_EQ(restarting[0].cycle, 3u);
  const auto waits = sink_.of<SweepEvent::WaitingToRestart>();
  ASSERT_EQ(waits.size(), 120u);
  EXPECT_DOUBLE_EQ(waits.front().seconds_left, 120.0);
  EXPECT_EQ(verdicts(), (std::vector<std::string>{"nobody en route", "posted recently (wait 15 min)",
                                                  "nobody en route", "posted recently (wait 15 min)"}));
  EXPECT_EQ(summary.cycles, 4u);
  expect_finished(summary, true);
}

TEST_F(AutoSearchTest, NonstopCyclesWithoutAWaitFollowEachOther) {
  auto a = std::make_shared<FakeWindow>("A");
  options_.cycles = 0;
  auto context = make({a});
  sink_.set_hook([&](const SweepEvent& event) {
    if (const auto* cycle = event.as<SweepEvent::CycleStarted>(); cycle && cycle->cycle == 3) context->stop();
  });
  const SearchSummary summary = run(*context);
  EXPECT_EQ(cycle_numbers(), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(sink_.count<SweepEvent::Restarting>(), 0u);
  EXPECT_EQ(sink_.count<SweepEvent::WaitingToRestart>(), 0u);
  EXPECT_EQ(a->swept().size(), 4u) << "the third cycle stops before its first realm";
  expect_finished(summary, true);
}

TEST_F(AutoSearchTest, AnEmptyCycleWaitsForTheFixedRealmsInsteadOfSpinning) {
  auto a = std::make_shared<FakeWindow>("A");
  options_.count = 0;
  options_.fixed = {5};
  options_.wait_fixed_s = 600.0;
  options_.cycles = 0;
  auto context = make({a});
  a->before_sweep([&](std::int64_t) {
    if (a->swept().size() == 2) context->stop();
  });
  sink_.set_hook([&](const SweepEvent& event) {
    // Without the wait this would spin; stop it so the test can fail.
    if (const auto* cycle = event.as<SweepEvent::CycleStarted>(); cycle && cycle->cycle > 50) context->stop();
  });
  const auto before = clock_.elapsed();
  const SearchSummary summary = run(*context);
  EXPECT_EQ(cycle_numbers(), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_GE(clock_.elapsed() - before, Millis(600'000));
  EXPECT_EQ(sink_.count<SweepEvent::Restarting>(), 0u);
  expect_finished(summary, true);
}

// A wait far longer than any run (a huge "Wait (min)" or fixed-realm wait,
// up to one that overflowed to infinity) still counts down a second at a
// time until the stop.
TEST_F(AutoSearchTest, HugeWaitsStepOnceASecond) {
  constexpr double kHuge = 1e300;
  constexpr double kInfinite = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double wait_s;
    double wait_fixed_s;
  };
  const Case kCases[] = {
      {"restart wait", kHuge, 0.0},
      {"infinite restart wait", kInfinite, 0.0},
      {"fixed-realm wait", 0.0, kHuge},
      {"infinite fixed-realm wait", 0.0, kInfinite},
  };
  for (const auto& c : kCases) {
    sink_.clear();
    options_ = {};
    options_.base = 10;
    if (c.wait_fixed_s > 0.0) {
      options_.count = 0;
      options_.fixed = {5};
      options_.cycles = 0;
    } else {
      options_.count = 2;
      options_.cycles = 1;
    }
    options_.wait_s = c.wait_s;
    options_.wait_fixed_s = c.wait_fixed_s;
    auto a = std::make_shared<FakeWindow>("A");
    auto context = make({a});
    std::vector<Millis> waited_at;
    sink_.set_hook([&](const SweepEvent& event) {
      if (!event.as<SweepEvent::WaitingToRestart>()) return;
      waited_at.push_back(clock_.elapsed());
      if (waited_at.size() == 3) context->stop();
    });
    const SearchSummary summary = run(*context);
    ASSERT_EQ(waited_at.size(), 3u) << c.name;
    EXPECT_GE(waited_at[2] - waited_at[0], Millis(2000)) << c.name << ": steps of a second, not of 1 ms";
    expect_finished(summary, true);
  }
}

// [SECTION] lost, reopened and dropped windows

TEST_F(AutoSearchTest, ALostWindowIsReopenedAndItsRealmSweptAgain) {
  auto a = std::make_shared<FakeWindow>("A");
  a->on_sweep([](std::int64_t realm, int nth) {
    return realm == 9 && nth == 1 ? testing::gave_up_sweep() : testing::good_sweep();
  });
  auto context = make({a});
  const SearchSummary summary = run(*context);

  EXPECT_EQ(sink_.names(kPosterEvents),
            (std::vector<std::string>{"Started", "CycleStarted", "RealmStarted", "WindowLost", "Reopening",
                                      "Reconnected", "RealmStarted", "RealmFinished", "RealmStarted",
                                      "RealmFinished", "Finished"}));
  const auto lost = sink_.of<SweepEvent::WindowLost>().at(0);
  EXPECT_EQ(lost.realm, 9);
  EXPECT_EQ(lost.window, "A");
  EXPECT_EQ(a->swept(), (std::vector<std::int64_t>{9, 9, 11}));
  EXPECT_EQ(summary.realms, 2u);
  expect_finished(summary, false);
}

TEST_F(AutoSearchTest, AWindowThatCannotBeReopenedIsDroppedAndAnotherTakesItsRealm) {
  auto a = std::make_shared<FakeWindow>("A");
  auto b = std::make_shared<FakeWindow>("B");
  a->on_sweep([](std::int64_t, int) { return testing::gave_up_sweep(); });
  a->on_reload([] { return false; });
  // B's first sweep lasts until A has given its realm back, so the realm is
  // still there for B to take.
  b->before_sweep([&](std::int64_t) {
    if (b->swept().size() == 1) {
      EXPECT_TRUE(testing::eventually([&] { return sink_.count<SweepEvent::WindowLost>() == 1; }));
    }
  });
  options_.cycles = 2;
  auto context = make({a, b});
  const SearchSummary summary = run(*context);

  EXPECT_EQ(a->swept().size(), 1u) << "dropped for the rest of the run";
  EXPECT_FALSE(a->is_ready());
  EXPECT_EQ(a->reloads(), 2);
  auto swept_by_b = b->swept();
  std::sort(swept_by_b.begin(), swept_by_b.end());
  EXPECT_EQ(swept_by_b, (std::vector<std::int64_t>{9, 9, 11, 11}));
  const auto dropped = sink_.of<SweepEvent::WindowDropped>();
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].window, "A");
  EXPECT_EQ(summary.realms, 4u);
  EXPECT_FALSE(summary.all_dropped);
  expect_finished(summary, false);
}

TEST_F(AutoSearchTest, TheRunEndsWhenAllWindowsAreDropped) {
  auto a = std::make_shared<FakeWindow>("A");
  a->on_sweep([](std::int64_t, int) { return testing::gave_up_sweep(); });
  a->on_reload([] { return false; });
  options_.cycles = 0;
  auto context = make({a});
  const SearchSummary summary = run(*context);
  EXPECT_TRUE(summary.all_dropped);
  const auto notices = sink_.notices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back(), "all windows dropped and did not reconnect — stopping the auto search.");
  expect_finished(summary, false);
}

TEST_F(AutoSearchTest, ARealmWhoseWindowKeepsGettingLostIsRequeuedABoundedNumberOfTimes) {
  auto a = std::make_shared<FakeWindow>("A");
  a->on_sweep([](std::int64_t realm, int) { return realm == 9 ? testing::gave_up_sweep() : testing::good_sweep(); });
  auto context = make({a});
  a->before_sweep([&](std::int64_t) {
    if (a->swept().size() > 20) context->stop();  // A regression would loop forever.
  });
  const SearchSummary summary = run(*context);

  EXPECT_EQ(a->swept(), (std::vector<std::int64_t>{9, 9, 9, 11}));
  EXPECT_EQ(sink_.count<SweepEvent::WindowLost>(), 3u);
  EXPECT_EQ(sink_.notices(), (std::vector<std::string>{
                                 "[A] K9: skipped for this cycle; windows were lost 3 times while sweeping it"}));
  EXPECT_EQ(summary.realms, 1u);
  expect_finished(summary, false);
}

// [SECTION] failed sweeps

TEST_F(AutoSearchTest, AFailedSweepWhileTheGameAnswersGoesBackOnceThenIsSkipped) {
  auto a = std::make_shared<FakeWindow>("A");
  a->set_network_alive(true);
  a->on_sweep([](std::int64_t realm, int) { return realm == 9 ? testing::gave_up_sweep() : testing::good_sweep(); });
  auto context = make({a});
  const auto before = clock_.elapsed();
  const SearchSummary summary = run(*context);

  EXPECT_EQ(a->swept(), (std::vector<std::int64_t>{9, 9, 11}));
  EXPECT_EQ(sink_.notices(),
            (std::vector<std::string>{
                "[A] K9: the sweep requests failed, but the game is still answering on the network; no reload "
                "(it goes back to the queue)",
                "[A] K9: the sweep requests failed, but the game is still answering on the network; no reload "
                "(skipped)"}));
  EXPECT_EQ(a->reloads(), 0);
  EXPECT_EQ(clock_.elapsed() - before, Millis(4000)) << "2 s after each failure";
  EXPECT_EQ(summary.realms, 1u);
  expect_finished(summary, false);
}

TEST_F(AutoSearchTest, SweepsWithoutAnyAnswerAreNeverRealmsWithoutHouses) {
  // One such sweep gives the realm back; a second in a row counts as a lost window.
  auto a = std::make_shared<FakeWindow>("A");
  a->on_sweep([](std::int64_t realm, int nth) {
    if (realm == 9 && nth <= 2) {
      SweepProgress silent = testing::gave_up_sweep();
      silent.gave_up = false;
      return silent;
    }
    return testing::good_sweep();
  });
  auto context = make({a});
  const SearchSummary summary = run(*context);

  EXPECT_EQ(sink_.names(kPosterEvents),
            (std::vector<std::string>{"Started", "CycleStarted", "RealmStarted", "Notice", "RealmStarted",
                                      "WindowLost", "Reopening", "Reconnected", "RealmStarted", "RealmFinished",
                                      "RealmStarted", "RealmFinished", "Finished"}));
  EXPECT_EQ(sink_.notices().at(0), "[A] K9: no map chunk was answered (it goes back to the queue)");
  const auto finished = sink_.of<SweepEvent::RealmFinished>();
  EXPECT_EQ(finished.size(), 2u) << "realm 9 is finished once, by the sweep that read it";
  EXPECT_EQ(summary.realms, 2u);
  expect_finished(summary, false);
}

// [SECTION] stops

TEST_F(AutoSearchTest, AStopInEveryPhaseEndsTheRunWithItsSummary) {
  enum class Phase { BeforeTheThread, DuringASweep, AfterARequest, DuringTheWait, DuringAReopen, DuringAPost };
  struct Case {
    const char* name;
    Phase phase;
  };
  const Case kCases[] = {
      {"before the thread starts", Phase::BeforeTheThread}, {"during a sweep", Phase::DuringASweep},
      {"while a request is under way", Phase::AfterARequest}, {"during the wait", Phase::DuringTheWait},
      {"during a reopen", Phase::DuringAReopen},             {"during a post", Phase::DuringAPost},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    sink_.clear();
    history_->clear();
    options_.wait_s = 0.0;
    options_.cycles = 1;
    auto a = std::make_shared<FakeWindow>("A");
    a->plant(9, testing::house(9, 4, 4));
    auto posting = std::make_shared<FakeWindow>("P");
    options_.chats = {"houses"};
    auto context = make({a}, posting);
    switch (c.phase) {
      case Phase::BeforeTheThread:
        break;
      case Phase::DuringASweep:
        a->before_sweep([&](std::int64_t realm) { context->stop(); });
        break;
      case Phase::AfterARequest:
        // The request already sent still finishes: its houses are handed off.
        a->on_sweep([&](std::int64_t realm, int) {
          context->stop();
          return testing::good_sweep({testing::house(realm, 4, 4)});
        });
        break;
      case Phase::DuringTheWait:
        options_.wait_s = 600.0;
        sink_.set_hook([&](const SweepEvent& event) {
          if (const auto* wait = event.as<SweepEvent::WaitingToRestart>(); wait && wait->seconds_left < 598) {
            context->stop();
          }
        });
        break;
      case Phase::DuringAReopen:
        a->on_sweep([](std::int64_t, int) { return testing::gave_up_sweep(); });
        a->on_reload([&] {
          context->stop();
          return false;
        });
        break;
      case Phase::DuringAPost:
        posting->on_post([&](const HouseRecord&, const std::vector<std::string>&) {
          context->stop();
          return PostOutcome{};
        });
        external_->set_enabled(false);
        break;
    }
    SearchSummary summary;
    ASSERT_TRUE(context->begin_run());
    if (c.phase == Phase::BeforeTheThread) context->stop();
    summary = auto_search_scope(*context, options_);
    external_->set_enabled(true);

    expect_finished(summary, true);
    EXPECT_EQ(sink_.count<SweepEvent::Started>(), 1u);
    EXPECT_EQ(sink_.count<SweepEvent::Restarting>(), 0u);
    EXPECT_LE(a->reloads(), 1);
    if (c.phase != Phase::DuringTheWait) {  // There the house may have gone out before the stop.
      EXPECT_DOUBLE_EQ(history_->remaining_wait(9, 4, 4), 0.0) << "a dropped post leaves no history entry";
    }
    switch (c.phase) {
      case Phase::BeforeTheThread:
        EXPECT_EQ(sink_.count<SweepEvent::CycleStarted>(), 0u);
        EXPECT_TRUE(a->swept().empty());
        break;
      case Phase::DuringASweep:
      case Phase::AfterARequest:
        EXPECT_EQ(a->swept().size(), 1u) << "no further request";
        EXPECT_EQ(sink_.count<SweepEvent::RealmFinished>(), 0u);
        EXPECT_EQ(summary.houses, c.phase == Phase::AfterARequest ? 1u : 0u);
        break;
      case Phase::DuringTheWait:
        EXPECT_EQ(sink_.count<SweepEvent::RealmFinished>(), 2u);
        EXPECT_GE(sink_.count<SweepEvent::WaitingToRestart>(), 2u);
        break;
      case Phase::DuringAReopen:
        EXPECT_EQ(a->reloads(), 1) << "no second reload after the stop";
        EXPECT_EQ(sink_.count<SweepEvent::RealmFinished>(), 0u);
        break;
      case Phase::DuringAPost:
        EXPECT_EQ(posting->posts().size(), 1u);
        EXPECT_EQ(sink_.count<SweepEvent::PostFailed>(), 1u);
        break;
    }
  }
}

TEST_F(AutoSearchTest, AWindowThatThrowsStillLetsTheRunEnd) {
  // A throwing posting window on the run's own thread, and a throwing sweep on
  // a worker: both become crash reports, and the run still ends with Finished.
  struct ThrowingWindow : FakeWindow {
    using FakeWindow::FakeWindow;
    std::string page_problem() const override { throw std::runtime_error("page gone"); }
  };
  std::vector<std::string> crashes;
  std::mutex crashes_mutex;
  set_crash_reporter([&](const std::string& thread, const std::string& what) {
    std::lock_guard lock(crashes_mutex);
    crashes.push_back(thread + ": " + what);
  });
  auto a = std::make_shared<FakeWindow>("A");
  auto posting = std::make_shared<ThrowingWindow>("P");
  a->on_sweep([&](std::int64_t realm, int) -> SweepProgress {
    posting->set_ready(false);  // Asked about its page at the next cycle start.
    throw std::runtime_error("sweep broke");
  });
  options_.cycles = 2;
  auto context = make({a}, posting);
  const SearchSummary summary = run(*context);
  set_crash_reporter({});
  expect_finished(summary, false);
  std::lock_guard lock(crashes_mutex);
  EXPECT_EQ(crashes, (std::vector<std::string>{"sweep-worker: sweep broke", "auto search: page gone"}));
  EXPECT_EQ(summary.cycles, 1u);
}

// [SECTION] what the run starts with

TEST_F(AutoSearchTest, WithoutReadyWindowsOrRealmsTheRunNeverStarts) {
  auto a = std::make_shared<FakeWindow>("A");
  a->set_ready(false);
  auto context = make({a});
  EXPECT_EQ(run(*context), SearchSummary{});
  EXPECT_EQ(sink_.names(), (std::vector<std::string>{"Notice"}));
  EXPECT_EQ(sink_.notices()[0], "no window became ready to sweep");
  EXPECT_FALSE(context->is_running());

  sink_.clear();
  auto b = std::make_shared<FakeWindow>("B");
  // Of the realms near 10 only 9 has a server, and it is blocked, as is the
  // fixed realm 30.
  auto directory = std::make_shared<FakeDirectory>(std::set<std::int64_t>{9, 10, 30}, std::set<std::int64_t>{9, 30});
  options_.count = 1;
  options_.fixed = {30};
  auto second = make({b}, nullptr, directory);
  EXPECT_TRUE(second->begin_run());
  EXPECT_EQ(auto_search_scope(*second, options_), SearchSummary{});
  EXPECT_EQ(sink_.notices(),
            (std::vector<std::string>{"no neighbor realm of 10 is available (no known server or blocked)"}));
  EXPECT_FALSE(second->is_running());
  EXPECT_TRUE(b->swept().empty());
}

TEST_F(AutoSearchTest, OnlyWindowsReadyAtTheStartSweep) {
  auto a = std::make_shared<FakeWindow>("A");
  auto late = std::make_shared<FakeWindow>("LATE");
  late->set_ready(false);
  a->before_sweep([&](std::int64_t) { late->set_ready(true); });
  options_.cycles = 2;
  auto context = make({a, late});
  const SearchSummary summary = run(*context);
  EXPECT_EQ(sink_.of<SweepEvent::Started>().at(0).windows, (std::vector<std::string>{"A"}));
  EXPECT_TRUE(late->swept().empty());
  EXPECT_EQ(a->swept().size(), 4u);
  expect_finished(summary, false);
}

TEST_F(AutoSearchTest, PostingWindowChatsAreResolvedAndAFailedPageIsReopenedAtACycleStart) {
  auto a = std::make_shared<FakeWindow>("A");
  a->plant(11, testing::house(11, 7, 7));
  auto posting = std::make_shared<FakeWindow>("P");
  posting->set_missing_chats({"old"});
  posting->set_ready(false);
  posting->set_problem("Aw, Snap!");
  options_.chats = {"houses", "old"};
  external_->set_enabled(false);
  auto context = make({a}, posting);
  const SearchSummary summary = run(*context);

  const auto resolved = sink_.of<SweepEvent::ChatsResolved>();
  ASSERT_EQ(resolved.size(), 1u);
  EXPECT_EQ(resolved[0].window, "P");
  EXPECT_EQ(resolved[0].chats, options_.chats);
  ASSERT_EQ(resolved[0].missing.size(), 1u);
  EXPECT_EQ(resolved[0].missing[0].first, "old");
  EXPECT_EQ(sink_.of<SweepEvent::Started>().at(0).posting, "P");
  const auto lost = sink_.of<SweepEvent::WindowLost>();
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_FALSE(lost[0].realm.has_value()) << "a posting window carries no realm";
  EXPECT_EQ(lost[0].window, "P");
  EXPECT_EQ(sink_.names(kPosterEvents).at(4), "Reconnected");
  EXPECT_EQ(posting->posts(), (std::vector<HouseRecord>{testing::house(11, 7, 7)}));
  EXPECT_EQ(sink_.of<SweepEvent::Posted>().at(0).window, "P");
  EXPECT_EQ(summary.posted, 1u);
  expect_finished(summary, false);
}

TEST_F(AutoSearchTest, AFaultBeforeTheCyclesStillEndsTheRunAndTheChatUpkeep) {
  struct ChatLookupThrows : FakeWindow {
    using FakeWindow::FakeWindow;
    std::vector<FailedChat> resolve_chats(const std::vector<std::string>&, StopFlag) override {
      throw std::runtime_error("chat list unreadable");
    }
  };
  set_crash_reporter([](const std::string&, const std::string&) {});
  auto a = std::make_shared<FakeWindow>("A");
  auto posting = std::make_shared<ChatLookupThrows>("P");
  options_.chats = {"houses"};
  auto context = make({a}, posting);
  ASSERT_TRUE(context->begin_run());
  std::atomic<bool> upkeep_told_to_end{false};
  SearchSummary summary;
  EXPECT_NO_THROW(summary = auto_search_scope(*context, options_, [&](const std::atomic<bool>& run) {
    // Bounded, so that a scope that never clears the flag fails instead of hanging.
    upkeep_told_to_end.store(testing::eventually([&] { return !run.load(); }, std::chrono::seconds(5)));
  }));
  set_crash_reporter({});
  EXPECT_TRUE(upkeep_told_to_end.load());
  expect_finished(summary, false);
  EXPECT_EQ(sink_.notices(), (std::vector<std::string>{"the auto search stopped on an error: chat list unreadable"}));
  EXPECT_TRUE(a->swept().empty());
}

TEST_F(AutoSearchTest, ChatUpkeepRunsBesideTheSearchAndEndsAfterIt) {
  auto a = std::make_shared<FakeWindow>("A");
  auto context = make({a});
  std::atomic<bool> upkeep_started{false};
  std::atomic<bool> upkeep_ended{false};
  ASSERT_TRUE(context->begin_run());
  a->before_sweep([&](std::int64_t) { EXPECT_TRUE(testing::eventually([&] { return upkeep_started.load(); })); });
  auto_search_scope(*context, options_, [&](const std::atomic<bool>& run) {
    upkeep_started.store(true);
    while (run.load()) std::this_thread::sleep_for(Millis(1));
    upkeep_ended.store(true);
  });
  EXPECT_TRUE(upkeep_ended.load()) << "joined before the scope returns";
  EXPECT_EQ(a->swept().size(), 2u);
}

}  // namespace
}  // namespace qv::muster
