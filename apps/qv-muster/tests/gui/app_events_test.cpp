// The state's handling of what workers report: connection outcomes, lists
// of open windows, houses, progress and realm states, and "Clear".
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/game_windows.hpp"
#include "gui/frame.hpp"
#include "qv/platform/message_box.hpp"
#include "suite_tree.hpp"

namespace qv::muster {
namespace {
using testing::SuiteTree;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Two accounts on ports where nothing listens, and a "browser" that exits at
// once, so a connection the test starts fails within milliseconds.
class AppEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SuiteTree::write_at(tree_.accounts_file(), R"({"accounts": [
      {"name": "A", "cdp_port": 9, "profile_dir": "pa", "publisher": true},
      {"name": "B", "cdp_port": 13, "profile_dir": "pb"}]})");
    SuiteTree::write_at(tree_.settings_file(), R"({"browser": {"custom_executable_path": "/bin/false"}})");
    auto start = tree_.inputs();
    start.window_options.window.browser_timings.launch_tries = 1;
    start.window_options.window.browser_timings.launch_poll = 1ms;
    start.window_options.window.browser_timings.port_test = 200ms;
    start.window_options.window.timings.connect = 10ms;
    app_ = std::make_unique<AppState>(std::move(start));
    platform::set_message_box_backend({[this](platform::BoxKind, const std::string& caption, const std::string& text) {
                                         boxes_.push_back(caption + ": " + text);
                                       },
                                       [](const std::string&, const std::string&) { return false; }});
  }
  void TearDown() override { platform::set_message_box_backend({}); }

  std::vector<std::string> new_messages() {
    std::vector<std::string> out;
    const auto& lines = app_->log_lines.lines();
    for (std::size_t i = seen_; i < lines.size(); ++i) out.push_back(lines[i].substr(lines[i].find("] ") + 2));
    seen_ = lines.size();
    return out;
  }

  // Drains events until the running connection has ended.
  void wait_connection_end() {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (app_->game.connecting && std::chrono::steady_clock::now() < until) {
      drain_ui_events(*app_);
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(app_->game.connecting);
  }

  SuiteTree tree_;
  std::unique_ptr<AppState> app_;
  std::vector<std::string> boxes_;
  std::size_t seen_ = 2;  // the two start-up lines
};

TEST_F(AppEventsTest, ConnectFinishedNamesTheReadyWindowsThenTheWaitingOnes) {
  app_->game.connecting = true;
  app_->game.auto_connect = true;
  app_->apply(UiEvent::ConnectFinished{{{"A", false}, {"B", true}, {"C", false}}});
  EXPECT_EQ(new_messages(), (std::vector<std::string>{
                                "1 of 3 window(s) ready: B",
                                "no template request in: A, C — wait for the game to load in those windows and click "
                                "Open windows.",
                            }));
  EXPECT_FALSE(app_->game.connecting);
  EXPECT_FALSE(app_->game.auto_connect);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(AppEventsTest, NoReadyWindowIsABoxOnlyWhenTheUserConnected) {
  app_->game.connecting = true;
  app_->game.auto_connect = true;
  app_->apply(UiEvent::ConnectFinished{{{"A", false}}});
  EXPECT_EQ(new_messages(), (std::vector<std::string>{
                                "Could not connect automatically: check that the game has loaded and click Open windows."}));
  EXPECT_TRUE(boxes_.empty());

  app_->game.connecting = true;
  app_->apply(UiEvent::ConnectFinished{{{"A", false}}});
  EXPECT_TRUE(new_messages().empty());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0],
            "Could not connect: No window became ready.\n\nOpen the windows with 'Open windows', log into Quelvane and\n"
            "wait for the game to load in each one.");
}

TEST_F(AppEventsTest, OpenWindowListsConnectTheCurrentWindowsOnlyAndWaitDuringAConnection) {
  app_->apply(UiEvent::WindowsChanged{{}});
  EXPECT_EQ(new_messages(), (std::vector<std::string>{"No game window open: click Open windows, then Connect."}));

  // A window from before a settings reload is not the state's any more.
  const auto stale = make_game_window(config::Account{}, app_->settings, app_->events.event_sink,
                                      app_->shared.seen_houses, false);
  app_->apply(UiEvent::WindowsChanged{{stale}});
  EXPECT_TRUE(new_messages().empty());
  EXPECT_FALSE(app_->game.connecting);

  // During a connection the latest list waits and is taken up after it.
  app_->game.connecting = true;
  app_->apply(UiEvent::WindowsChanged{{stale}});
  app_->apply(UiEvent::WindowsChanged{{app_->game.windows[1]}});
  ASSERT_TRUE(app_->game.pending_windows);
  EXPECT_EQ(*app_->game.pending_windows, WindowList{app_->game.windows[1]});
  EXPECT_TRUE(new_messages().empty());

  app_->apply(UiEvent::ConnectFinished{{{"A", true}}});
  EXPECT_FALSE(app_->game.pending_windows);
  EXPECT_EQ(new_messages(), (std::vector<std::string>{"1 of 1 window(s) ready: A",
                                                      "1 open window(s) not connected: connecting automatically..."}));
  EXPECT_TRUE(app_->game.connecting);
  EXPECT_TRUE(app_->game.auto_connect);
  wait_connection_end();
  const auto lines = new_messages();
  EXPECT_EQ(lines.back(), "Could not connect automatically: check that the game has loaded and click Open windows.");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(AppEventsTest, HousesProgressAndRealmStates) {
  const HouseRecord house{{MarchRecord{10, "ann", 1'700'000'600}}, 12, 216, 232};
  app_->found.selected = 0;
  app_->apply(UiEvent::HouseFound{house});
  app_->apply(UiEvent::HouseFound{HouseRecord{{}, 12, 216, 232}});  // listed already
  app_->apply(UiEvent::RealmState{"cancelled", 7});
  app_->apply(UiEvent::Progress{"A", "K12  1/2500 chunks · 1 house(s) · 0s", 0.25f});
  app_->apply(UiEvent::Progress{"A", "K12  2/2500 chunks · 1 house(s) · 1s", 0.5f});

  EXPECT_EQ(new_messages(), (std::vector<std::string>{"K12: HOUSE at X:216 Y:232", "K12: HOUSE at X:216 Y:232"}));
  ASSERT_EQ(app_->found.houses.size(), 1u);
  EXPECT_EQ(app_->found.houses[0].marchas, 1);
  EXPECT_FALSE(app_->found.selected);
  EXPECT_EQ(app_->search.realm_states, (std::map<std::int64_t, std::string>{{7, "cancelled"}, {12, "found"}}));
  EXPECT_EQ(app_->search.progress_lines, (std::map<std::string, std::string>{{"A", "K12  2/2500 chunks · 1 house(s) · 1s"}}));
  EXPECT_EQ(app_->search.progress_fraction, 0.5f);
  const auto file = Json::parse(tree_.read("logs/casas_mercenarios.json"));
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0]["k"], 12);
  EXPECT_EQ(file[0]["unidades"], 10);
}

TEST_F(AppEventsTest, ClearForgetsTheListWhatWasSeenAndWhatWasPosted) {
  app_->add_found_house(HouseRecord{{}, 12, 216, 232});
  app_->shared.post_history->record(12, 216, 232);
  app_->shared.seen_houses->houses.emplace(12, 216, 232);
  app_->clear_found_houses();
  EXPECT_TRUE(app_->found.houses.empty());
  EXPECT_EQ(tree_.read("logs/casas_mercenarios.json"), "[]");
  EXPECT_EQ(Json::parse(tree_.read("logs/publicadas.json")), Json::object());
  EXPECT_TRUE(app_->shared.seen_houses->houses.empty());
  // Found again, it is listed again.
  app_->apply(UiEvent::HouseFound{HouseRecord{{}, 12, 216, 232}});
  EXPECT_EQ(app_->found.houses.size(), 1u);
}

TEST_F(AppEventsTest, ExitDisconnectsEveryWindowAndSavesTheChatName) {
  app_->side.chat_name = "  houses\nsecond";
  app_->on_exit();
  EXPECT_EQ(Json::parse(tree_.read("config/config.json"))["busca_automatica"]["chats"], "houses");
  for (const auto& window : app_->game.windows) EXPECT_FALSE(window->is_ready());
  // Later sends are dropped quietly.
  send_ui_event(app_->events.event_sink, UiEvent::Log{"late"});
  EXPECT_EQ(drain_ui_events(*app_), 0);
}

}  // namespace
}  // namespace qv::muster
