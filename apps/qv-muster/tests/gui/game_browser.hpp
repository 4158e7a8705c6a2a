// The game stand-in and a chromium showing it, for tests of the application
// state against a real browser, and the suite tree's files that point the
// application at them.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "qv/testing/chat_standin.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/game_standin.hpp"
#include "suite_tree.hpp"

namespace qv::muster::testing {

using namespace std::chrono_literals;

// The stand-in's page is signed in and sends every 300 ms; with `chat` the
// page opens that chat stand-in's chat over its socket as user "U1", and
// the chromium reaches the stand-in on its port. Check error first.
struct GameBrowser {
  std::string error;
  std::unique_ptr<qv::testing::GameStandin> game;
  std::unique_ptr<qv::testing::ChromiumHarness> chromium;
};

inline GameBrowser start_game_browser(const qv::testing::ChatStandin* chat = nullptr) {
  GameBrowser started;
  qv::testing::GameStandinOptions options;
  options.login_variant = qv::testing::LoginVariant::already_authenticated;
  options.page_interval = 300ms;
  if (chat) {
    options.chat = qv::testing::GameChatOptions{chat->domain(), chat->app_id(), "U1", "", qv::testing::ChatOpening::socket, {}};
  }
  auto game = qv::testing::GameStandin::start(options);
  if (!game) {
    started.error = game.error();
    return started;
  }
  started.game = std::move(*game);
  qv::testing::ChromiumOptions browser;
  browser.game_port = started.game->port();
  if (chat) browser.chat_port = chat->port();
  browser.start_url = started.game->game_url();
  auto chromium = qv::testing::ChromiumHarness::start(browser);
  if (!chromium) {
    started.error = chromium.error();
    return started;
  }
  started.chromium = std::move(*chromium);
  return started;
}

// The accounts file of `tree` with the one "Account 1" on `port`, the
// account's further fields `more` written after its profile as JSON text
// (", \"publisher\": true").
inline void write_account(const SuiteTree& tree, std::uint16_t port, const std::string& more = "") {
  SuiteTree::write_at(tree.accounts_file(), R"({"accounts": [{"name": "Account 1", "cdp_port": )" + std::to_string(port) +
                                                R"(, "profile_dir": "profile")" + more + "}]}");
}

// The settings file of `tree` with the game's address and realm hosts of
// `game` and the automatic login off.
inline void write_game_settings(const SuiteTree& tree, const qv::testing::GameStandin& game) {
  SuiteTree::write_at(tree.settings_file(), nlohmann::json{{"browser",
                                                            {{"game_url", game.game_url()},
                                                             {"game_url_filter", "quelvane.test"},
                                                             {"realm_host_pattern", game.realm_host_pattern()}}},
                                                           {"login", {{"enabled", false}}}}
                                                .dump());
}

}  // namespace qv::muster::testing
