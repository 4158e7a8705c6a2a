// The application's game windows against real chromium and the game
// stand-in: the watcher finds the browser already open on the account's
// port and connects it automatically; without a browser it says so.
#include <gtest/gtest.h>

#include <thread>

#include "app/app_state.hpp"
#include "gui/frame.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/game_standin.hpp"
#include "suite_tree.hpp"

namespace qv::muster {
namespace {
using namespace std::chrono_literals;
using testing::SuiteTree;
using testing::messages;
using testing::joined;
namespace t = qv::testing;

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

void write_accounts(const SuiteTree& tree, std::uint16_t port) {
  SuiteTree::write_at(tree.accounts_file(), R"({"accounts": [{"name": "Account 1", "cdp_port": )" + std::to_string(port) +
                                                R"(, "profile_dir": "profile"}]})");
}

TEST(AppWindowsBrowser, AnOpenBrowserIsConnectedAutomaticallyUntilReady) {
  t::GameStandinOptions options;
  options.login_variant = t::LoginVariant::already_authenticated;
  options.page_interval = 300ms;
  auto game = t::GameStandin::start(options);
  ASSERT_TRUE(game) << game.error();
  t::ChromiumOptions browser;
  browser.game_port = (*game)->port();
  browser.start_url = (*game)->game_url();
  auto chromium = t::ChromiumHarness::start(browser);
  ASSERT_TRUE(chromium) << chromium.error();

  SuiteTree tree;
  write_accounts(tree, (*chromium)->port());
  SuiteTree::write_at(tree.settings_file(), nlohmann::json{{"browser",
                                                            {{"game_url", (*game)->game_url()},
                                                             {"game_url_filter", "quelvane.test"},
                                                             {"realm_host_pattern", (*game)->realm_host_pattern()}}},
                                                           {"login", {{"enabled", false}}}}
                                                .dump());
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
  EXPECT_TRUE((*chromium)->alive()) << "disconnecting leaves the browser open";
}

TEST(AppWindowsBrowser, WithoutABrowserTheWatcherSaysNoWindowIsOpen) {
  SuiteTree tree;
  write_accounts(tree, t::ChromiumHarness::free_port());
  auto app = tree.make_app();
  app->spawn_window_watcher();
  EXPECT_TRUE(wait_for_line(*app, "No game window open: click Open windows, then Connect.", 30s)) << joined(messages(*app));
}

}  // namespace
}  // namespace qv::muster
