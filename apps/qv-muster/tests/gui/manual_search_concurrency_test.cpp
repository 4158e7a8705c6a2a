// The manual search's worker over scripted game windows, and the run
// numbers and stop flags that keep one run's end and stop from reaching
// another.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "../core/search_fakes.hpp"
#include "app/manual_search.hpp"
#include "app/search_runs.hpp"
#include "qv/game/keep_awake.hpp"

namespace qv::muster {
namespace {

using testing::FakeDirectory;
using testing::FakeWindow;

// What the worker sent, as text: "state K{realm}", the log lines, "finished {run}".
std::vector<std::string> sent(const std::shared_ptr<UiEventChannel>& channel) {
  std::vector<std::string> out;
  while (auto event = channel->try_receive()) {
    if (auto* log = std::get_if<UiEvent::Log>(&event->kind)) {
      out.push_back(log->text);
    } else if (auto* state = std::get_if<UiEvent::RealmState>(&event->kind)) {
      out.push_back(state->state + " K" + std::to_string(state->realm));
    } else if (auto* end = std::get_if<UiEvent::ManualSearchFinished>(&event->kind)) {
      out.push_back("finished " + std::to_string(end->run));
    }
  }
  return out;
}

// Drops the "[label] starting Realm K.. at hh:mm:ss..." lines, whose time varies.
std::vector<std::string> without_start_lines(std::vector<std::string> lines) {
  std::erase_if(lines, [](const std::string& l) { return l.find("] starting Realm K") != std::string::npos; });
  return lines;
}

struct Fixture {
  std::shared_ptr<UiEventChannel> channel = UiEventChannel::create();
  SearchRuns runs;

  ManualSearchJob job(std::vector<std::int64_t> realms, std::vector<std::shared_ptr<SearchWindow>> windows,
                      std::shared_ptr<RealmDirectory> directory = std::make_shared<FakeDirectory>()) {
    const auto run = runs.start_manual();
    ManualSearchJob j;
    j.sink = {channel, {}};
    j.run = run.id;
    j.realms = std::move(realms);
    j.windows = std::move(windows);
    j.pause = Millis(0);
    j.stop = run.stop;
    j.directory = std::move(directory);
    j.ids_per_request = 40;
    j.parallel = 4;
    return j;
  }
};

TEST(ManualSearchTest, EachRealmsOutcomeIsReportedAndTheRunEnds) {
  Fixture f;
  auto window = std::make_shared<FakeWindow>("Ann");
  window->on_sweep([&](std::int64_t realm, int) {
    if (realm == 4) return testing::gave_up_sweep();
    SweepProgress progress = testing::good_sweep(realm == 9 ? std::vector<HouseRecord>{testing::house(9, 10, 20), testing::house(9, 11, 21)}
                                                            : std::vector<HouseRecord>{});
    if (realm == 6) {
      progress.answered -= 5;
      progress.failed = 5;
    }
    if (realm == 8) {
      progress = {};
      progress.finished = true;  // no answer and no message
    }
    return progress;
  });
  const auto directory = std::make_shared<FakeDirectory>(std::set<std::int64_t>{3, 4, 6, 8, 9}, std::set<std::int64_t>{3});
  const auto job = f.job({3, 200, 4, 6, 8, 9}, {window}, directory);
  const auto before = game::keep_awake_count();
  manual_search_task(job);

  EXPECT_EQ(game::keep_awake_count(), before);
  EXPECT_EQ(window->swept(), (std::vector<std::int64_t>{4, 6, 8, 9}));
  EXPECT_EQ(without_start_lines(sent(f.channel)),
            (std::vector<std::string>{
                "blocked K3", "K3: on the blocked list — skipped.",
                "no server K200", "K200: unknown server. Visit the realm once in the game and try again.",
                "searching K4", "error K4", "[Ann] K4: failed — the page did not answer 3 requests in a row",
                "searching K6", "no house K6", "[Ann] Realm K6 finished (no house (5 chunks failed))",
                "searching K8", "error K8", "[Ann] K8: failed — no response",
                "searching K9", "found K9", "[Ann] Realm K9 finished (2 house(s))",
                "finished " + std::to_string(job.run)}));
  // Every sweep went to the realm's address at the chosen pace, under the run's stop flag.
  for (const auto& request : window->requests()) {
    EXPECT_EQ(request.batch, 40u);
    EXPECT_EQ(request.parallel, 4u);
    EXPECT_EQ(request.stop, job.stop);
    ASSERT_TRUE(request.endpoint);
  }
}

TEST(ManualSearchTest, StopCancelsTheSweepAndEveryRealmNeverTaken) {
  Fixture f;
  auto window = std::make_shared<FakeWindow>("Ann");
  window->before_sweep([&](std::int64_t) { EXPECT_TRUE(f.runs.stop_manual()); });
  const auto job = f.job({1, 2, 3, 4}, {window});
  manual_search_task(job);

  EXPECT_EQ(window->swept(), std::vector<std::int64_t>{1});
  EXPECT_EQ(without_start_lines(sent(f.channel)),
            (std::vector<std::string>{"searching K1", "cancelled K1", "cancelled K2", "cancelled K3", "cancelled K4",
                                      "finished " + std::to_string(job.run)}));
}

TEST(ManualSearchTest, EveryRealmIsSweptByExactlyOneWindow) {
  Fixture f;
  std::vector<std::shared_ptr<FakeWindow>> fakes;
  std::vector<std::shared_ptr<SearchWindow>> windows;
  for (const char* label : {"Ann", "Bob", "Cid"}) {
    fakes.push_back(std::make_shared<FakeWindow>(label));
    windows.push_back(fakes.back());
  }
  std::vector<std::int64_t> realms;
  for (std::int64_t r = 1; r <= 30; ++r) realms.push_back(r);
  manual_search_task(f.job(realms, windows));
  std::vector<std::int64_t> swept;
  for (const auto& fake : fakes) {
    const auto own = fake->swept();
    swept.insert(swept.end(), own.begin(), own.end());
  }
  std::sort(swept.begin(), swept.end());
  EXPECT_EQ(swept, realms);

  // One realm, two windows: one sweeps it, the other ends at once.
  Fixture g;
  auto ann = std::make_shared<FakeWindow>("Ann");
  auto bob = std::make_shared<FakeWindow>("Bob");
  manual_search_task(g.job({7}, {ann, bob}));
  EXPECT_EQ(ann->swept().size() + bob->swept().size(), 1u);
}

TEST(SearchRunsTest, AStoppedRunsEndAndStopNeverReachTheNextRun) {
  SearchRuns runs;
  const auto first = runs.start_manual();
  EXPECT_TRUE(runs.manual_on());
  EXPECT_TRUE(runs.stop_manual());
  EXPECT_FALSE(runs.stop_manual());  // a second click stops nothing more
  EXPECT_TRUE(runs.manual_on());     // still on until the workers have ended
  runs.manual_finished(first.id);
  EXPECT_FALSE(runs.manual_on());

  const auto second = runs.start_manual();
  EXPECT_TRUE(first.stop->load());    // the old workers stay stopped
  EXPECT_FALSE(second.stop->load());  // the new run has a flag of its own
  runs.manual_finished(first.id);     // a late end of the first run
  EXPECT_TRUE(runs.manual_on());
  runs.manual_finished(second.id);
  EXPECT_FALSE(runs.manual_on());

  const auto auto_run = runs.start_auto();
  EXPECT_TRUE(runs.any_on());
  runs.auto_ended(auto_run - 1);  // an end naming another run
  EXPECT_TRUE(runs.auto_on());
  runs.auto_ended(auto_run);
  EXPECT_FALSE(runs.any_on());
}

}  // namespace
}  // namespace qv::muster
