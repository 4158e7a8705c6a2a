// The auto-search worker: every SweepEvent reaches the window unchanged,
// the run always ends with the end event naming it, the keep-awake counter
// is given back, and a stop given before the worker runs is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "../core/search_fakes.hpp"
#include "app/auto_search_task.hpp"
#include "qv/base/fake_clock.hpp"
#include "qv/game/keep_awake.hpp"

namespace qv::muster {
namespace {

using testing::FakeDirectory;
using testing::FakeWindow;

struct Fixture {
  FakeClock clock;
  std::shared_ptr<UiEventChannel> channel = UiEventChannel::create();
  std::shared_ptr<PostHistory> history = std::make_shared<PostHistory>(
      std::filesystem::temp_directory_path() / "auto-search-task-test-unused.json", clock);
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>("Account 1");

  AutoSearchJob job(std::uint64_t run) {
    AutoSearchJob j;
    j.sink = {channel, {}};
    j.run = run;
    j.options.base = 10;
    j.options.count = 1;
    j.options.cycles = 1;
    j.options.pause = Millis(0);
    j.options.publish = false;
    j.context = SearchContext::create({window}, std::make_shared<FakeDirectory>(), nullptr, history,
                                      auto_search_event_sink(j.sink), std::make_shared<std::atomic<bool>>(false), clock);
    return j;
  }

  // "Started", "Finished", ... for the wrapped events, "ended {run}" for the end.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    while (auto event = channel->try_receive()) {
      if (auto* step = std::get_if<UiEvent::AutoSearch>(&event->kind)) out.emplace_back(sweep_event_name(step->event));
      if (auto* end = std::get_if<UiEvent::AutoSearchEnded>(&event->kind)) out.push_back("ended " + std::to_string(end->run));
      if (auto* log = std::get_if<UiEvent::Log>(&event->kind)) out.push_back(log->text);
    }
    return out;
  }
};

TEST(AutoSearchTaskTest, ListingOnlyRunReportsEveryStepAndEndsNamingItsRun) {
  Fixture f;
  f.window->plant(9, testing::house(9, 1, 2));
  auto job = f.job(7);
  ASSERT_TRUE(job.context->begin_run());
  const auto before = game::keep_awake_count();
  int welcomes = 0;
  job.welcome = [&] { ++welcomes; };
  auto_search_task(job);
  EXPECT_EQ(welcomes, 1);
  EXPECT_EQ(game::keep_awake_count(), before);
  EXPECT_FALSE(job.context->is_running());
  const auto events = f.sent();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front(), "Started");
  EXPECT_EQ(events[events.size() - 2], "Finished");
  EXPECT_EQ(events.back(), "ended 7");
  EXPECT_EQ(f.window->swept(), (std::vector<std::int64_t>{9}));
}

TEST(AutoSearchTaskTest, AStopDuringTheWelcomeEndsTheRunWithoutSweeping) {
  Fixture f;
  auto job = f.job(3);
  ASSERT_TRUE(job.context->begin_run());
  job.welcome = [&] {
    job.context->stop();
    throw std::runtime_error("chat unreachable");
  };
  auto_search_task(job);
  const auto events = f.sent();
  EXPECT_EQ(events.front(), "   ⚠ welcome message not posted: chat unreachable");
  EXPECT_EQ(events.back(), "ended 3");
  EXPECT_TRUE(f.window->swept().empty());
}

}  // namespace
}  // namespace qv::muster
