// The search side panel in the application, drawn headless and driven by
// its labels: the blocked list applied when its box is left, the queue
// progress lines, the two buttons following each run until its own end
// event, the start refusals without a ready window, and the settings
// reload with its deferral during a search.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "../core/search_fakes.hpp"
#include "app/app_state.hpp"
#include "gui/frame.hpp"
#include "qv/base/fake_clock.hpp"
#include "qv/testing/frame_driver.hpp"
#include "suite_tree.hpp"

namespace qv::muster {
namespace {
using testing::SuiteTree;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

const char* kNoWindowOpen = "No game window open: click Open windows, then Connect.";
const char* kNoWindow = R"({"accounts": [{"name": "Off", "enabled": false}]})";
const char* kOneAccount = R"({"accounts": [{"name": "Account 1", "cdp_port": 9, "publisher": true}]})";
const char* kTwoAccounts =
    R"({"accounts": [{"name": "Account 1", "cdp_port": 9, "publisher": true}, {"name": "Bob", "cdp_port": 13}]})";

class SearchPanelTest : public ::testing::Test {
 protected:
  void start(const std::string& accounts) {
    SuiteTree::write_at(tree_.accounts_file(), accounts);
    StartInputs inputs = tree_.inputs();
    inputs.clock = &clock_;
    app_ = std::make_unique<AppState>(std::move(inputs));
    driver_ = std::make_unique<qv::testing::FrameDriver>([this] { draw_frame(*app_, gui_); });
    driver_->frame(2);
    await_watcher_report();
  }
  // The first frame starts the window watcher, whose report (no DevTools
  // port answers here) is logged in whichever frame it reaches; waiting for
  // it keeps it from landing among the lines a case checks.
  void await_watcher_report() {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (messages_starting(kNoWindowOpen).empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(2ms);
      driver_->frame();
    }
    ASSERT_EQ(messages_starting(kNoWindowOpen).size(), 1u);
  }
  std::vector<std::string> messages() const { return testing::messages(*app_); }
  std::string last_message() const { return messages().back(); }
  // The log lines starting with `prefix` (the window watcher logs too).
  std::vector<std::string> messages_starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& line : messages()) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }
  ui::ProbedWidget widget(std::string_view label) const {
    auto found = driver_->probe(label);
    EXPECT_TRUE(found) << label;
    return found.value_or(ui::ProbedWidget{});
  }
  // Leaves the focused box: a click on the side panel below its controls.
  void click_away() {
    driver_->click_away(ImVec2(150, 630));
    driver_->frame(2);
  }
  // Writes the accounts file anew with a later time stamp.
  void rewrite_accounts(const std::string& accounts) {
    const auto before = std::filesystem::last_write_time(tree_.accounts_file());
    SuiteTree::write_at(tree_.accounts_file(), accounts);
    std::filesystem::last_write_time(tree_.accounts_file(), before + 2s);
  }
  // One settings check a second later.
  void next_check() {
    clock_.advance(Millis(1000));
    app_->check_settings();
  }

  FakeClock clock_;
  SuiteTree tree_;
  ui::GuiContext gui_ = ui::GuiContext::headless();
  std::unique_ptr<AppState> app_;
  std::unique_ptr<qv::testing::FrameDriver> driver_;
};

TEST_F(SearchPanelTest, TheBlockedListIsAppliedWhenItsBoxIsLeft) {
  start(kNoWindow);
  EXPECT_EQ(widget("blocked count").text, "no blocks");
  ASSERT_TRUE(driver_->type("Blocked realms box", "12, 13, 12 0 007"));
  driver_->frame(2);
  EXPECT_TRUE(messages_starting("blocked realms").empty());  // typing alone changes nothing
  click_away();
  EXPECT_EQ(messages_starting("blocked realms"), std::vector<std::string>{"blocked realms: 12, 13, 7"});
  EXPECT_EQ(Json::parse(tree_.read(kBlockedRealmsFile)), Json::parse(R"({"reinos": [7, 12, 13]})"));
  EXPECT_EQ(widget("blocked count").text, "3 blocked realm(s)");

  // Leaving it unchanged logs nothing; emptying it logs "none".
  ASSERT_TRUE(driver_->click("Blocked realms box"));
  click_away();
  EXPECT_EQ(messages_starting("blocked realms").size(), 1u);
  ASSERT_TRUE(driver_->type("Blocked realms box", " "));
  click_away();
  EXPECT_EQ(messages_starting("blocked realms").back(), "blocked realms: none");
  EXPECT_EQ(widget("blocked count").text, "no blocks");
}

TEST_F(SearchPanelTest, StartsWithoutAReadyWindowAreRefused) {
  start(kOneAccount);  // a window that is not connected
  ASSERT_TRUE(driver_->click("Search##manual"));
  ASSERT_TRUE(driver_->click("Auto search##auto"));
  const auto boxes = driver_->boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_EQ(boxes[0].text, "Connect to the game before searching.");
  EXPECT_EQ(boxes[1].caption, "Auto search");
  EXPECT_EQ(boxes[1].text, "Connect to the game before starting — no window is ready.");
  EXPECT_FALSE(app_->searches.runs.any_on());
}

TEST_F(SearchPanelTest, QueueLinesTakeTheirStatesColours) {
  start(kNoWindow);
  EXPECT_FALSE(driver_->probe("queue K9"));  // the heading stands alone
  app_->searches.queue_realms = {9, 10, 11, 12};
  app_->search.realm_states = {{9, "found"}, {10, "no server"}, {12, "no house"}};
  driver_->frame();
  const struct {
    const char* label;
    const char* text;
    ui::Rgba colour;
  } lines[] = {{"queue K9", "K9  —  found", colours::kGreen},
               {"queue K10", "K10  —  no server", colours::kRed},
               {"queue K11", "K11  —  queued", colours::kGrey},
               {"queue K12", "K12  —  no house", ui::Rgba{110, 118, 129}}};
  for (const auto& line : lines) {
    EXPECT_EQ(widget(line.label).text, line.text);
    EXPECT_EQ(widget(line.label).colour, line.colour) << line.label;
  }
}

TEST_F(SearchPanelTest, EachButtonFollowsItsRunUntilThatRunsEnd) {
  start(kNoWindow);
  app_->search.realm_states = {{5, "found"}, {9, "found"}, {7, "cancelled"}};
  const auto manual = app_->searches.runs.start_manual();
  driver_->frame();
  EXPECT_TRUE(widget("Stop##manual").enabled);
  EXPECT_FALSE(widget("Auto search##auto").enabled);  // both would stop the same sweeps
  ASSERT_TRUE(driver_->click("Stop##manual"));
  EXPECT_TRUE(manual.stop->load());
  EXPECT_EQ(last_message(), "Stopping after the current batch...");
  driver_->frame();
  EXPECT_TRUE(driver_->probe("Stop##manual"));  // until the workers have ended
  app_->apply(UiEvent::ManualSearchFinished{manual.id});
  driver_->frame();
  EXPECT_TRUE(driver_->probe("Search##manual"));
  EXPECT_EQ(app_->search.progress_text, "finished — 2 realm(s) with a house");
  EXPECT_TRUE(last_message().rfind("MANUAL SEARCH FINISHED at ", 0) == 0) << last_message();
  EXPECT_TRUE(last_message().ends_with(". 0 house(s) in the list.")) << last_message();

  // The auto search: a click stops the run, the end event of that run ends it.
  FakeClock clock;
  auto context = SearchContext::create({}, std::make_shared<testing::FakeDirectory>(), nullptr,
                                       std::make_shared<PostHistory>(tree_.module() / "unused.json", clock),
                                       [](SweepEvent) {}, nullptr, clock);
  ASSERT_TRUE(context->begin_run());
  app_->searches.auto_search = context;
  const auto run = app_->searches.runs.start_auto();
  driver_->frame();
  EXPECT_FALSE(widget("Search##manual").enabled);
  ASSERT_TRUE(driver_->click("Stop##auto"));
  EXPECT_TRUE(context->stop_requested());
  EXPECT_EQ(app_->search.search_status, (StatusLine{"stopping after the current batch...", colours::kAmber}));
  app_->apply(UiEvent::AutoSearchEnded{run + 1});  // not this run's end
  driver_->frame();
  EXPECT_TRUE(driver_->probe("Stop##auto"));
  app_->apply(UiEvent::AutoSearchEnded{run});
  driver_->frame();
  EXPECT_TRUE(driver_->probe("Auto search##auto"));
  EXPECT_EQ(widget("search status").text, "stopped");
  EXPECT_EQ(widget("search status").colour, colours::kGrey);
  EXPECT_TRUE(driver_->boxes().empty());
}

TEST_F(SearchPanelTest, AccountsChangedDuringASearchAreAppliedAfterIt) {
  start(kOneAccount);
  const auto first = app_->game.windows.at(0);
  next_check();
  EXPECT_TRUE(messages_starting("Settings").empty());  // nothing changed

  const auto run = app_->searches.runs.start_auto();
  rewrite_accounts(kTwoAccounts);
  next_check();
  next_check();
  next_check();
  EXPECT_EQ(messages_starting(kSettingsChangedNotice).size(), 1u);
  EXPECT_EQ(app_->game.windows.size(), 1u);

  app_->searches.runs.auto_ended(run);
  next_check();
  EXPECT_EQ(messages_starting("Settings applied"),
            std::vector<std::string>{"Settings applied: 2 account(s), new: Bob | posts to chat: Account 1"});
  ASSERT_EQ(app_->game.windows.size(), 2u);
  EXPECT_EQ(app_->game.windows[0], first);  // the unchanged account keeps its window
  next_check();
  EXPECT_EQ(messages_starting("Settings applied").size(), 1u);

  // Removing Bob closes his window.
  rewrite_accounts(kOneAccount);
  next_check();
  EXPECT_EQ(messages_starting("Settings applied").back(),
            "Settings applied: 1 account(s), disconnected: Bob | posts to chat: Account 1");
  EXPECT_EQ(app_->game.windows.at(0), first);
}

TEST_F(SearchPanelTest, OurOwnFirstAccountIsNoChange) {
  // No accounts file: "Account 1" is written at start, which is no reason
  // to reload.
  StartInputs inputs = tree_.inputs();
  inputs.clock = &clock_;
  app_ = std::make_unique<AppState>(std::move(inputs));
  ASSERT_TRUE(std::filesystem::exists(tree_.accounts_file()));
  next_check();
  EXPECT_TRUE(messages_starting("Settings").empty());
}

}  // namespace
}  // namespace qv::muster
