// The application's game windows against real chromium and the game
// stand-in: the watcher finds the browser already open on the account's
// port and connects it automatically; without a browser it says so.
#include <gtest/gtest.h>

#include <thread>

#include "app/app_state.hpp"
#include "game_browser.hpp"
#include "gui/frame.hpp"

namespace qv::muster::testing {
namespace {

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Drains the state's events until `line` is logged or `limit` passed.
bool wait_for_line(AppState& app, const std::string& line, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    drain_ui_events(app);
    if (has(messages(app), line)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(AppWindowsBrowser, AnOpenBrowserIsConnectedAutomaticallyUntilReady) {
  const auto browser = start_game_browser();
  ASSERT_TRUE(browser.error.empty()) << browser.error;

  SuiteTree tree;
  write_account(tree, browser.chromium->port());
  write_game_settings(tree, *browser.game);
  auto app = tree.make_app();
  app->spawn_window_watcher();
  ASSERT_TRUE(wait_for_line(*app, "1 of 1 window(s) ready: Account 1", 120s)) << joined(messages(*app));
  const auto lines = messages(*app);
  const auto connecting = std::find(lines.begin(), lines.end(), "1 open window(s) not connected: connecting automatically...");
  const auto ready = std::find(lines.begin(), lines.end(), "1 of 1 window(s) ready: Account 1");
  EXPECT_LT(connecting, ready) << joined(lines);
  EXPECT_TRUE(app->game.windows[0]->is_ready());
  EXPECT_FALSE(app->game.connecting);

  app->toggle_connection();
  EXPECT_EQ(messages(*app).back(), "Disconnected from all windows.");
  EXPECT_FALSE(app->game.windows[0]->is_ready());
  EXPECT_TRUE(browser.chromium->alive()) << "disconnecting leaves the browser open";
}

TEST(AppWindowsBrowser, WithoutABrowserTheWatcherSaysNoWindowIsOpen) {
  SuiteTree tree;
  write_account(tree, qv::testing::ChromiumHarness::free_port());
  auto app = tree.make_app();
  app->spawn_window_watcher();
  EXPECT_TRUE(wait_for_line(*app, "No game window open: click Open windows, then Connect.", 30s)) << joined(messages(*app));
}

}  // namespace
}  // namespace qv::muster::testing
