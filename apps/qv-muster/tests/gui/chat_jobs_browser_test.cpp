// The Chat options jobs through the application against real chromium, the
// game stand-in and the chat stand-in: a realm scan with its clan names, a
// generated chat that becomes the one in the settings, the list applied to
// it, and the welcome message posted when an auto search starts.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "qv/testing/box_recorder.hpp"
#include "game_browser.hpp"
#include "gui/frame.hpp"

namespace qv::muster::testing {
namespace {

// Applies the state's events until `done` holds or `limit` has passed.
template <class Condition>
bool drain_until(AppState& app, Condition done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    drain_ui_events(app);
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

std::optional<std::string> line_starting(const AppState& app, const std::string& prefix) {
  for (const auto& line : messages(app)) {
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return std::nullopt;
}

TEST(ChatJobsBrowser, ScanGenerateApplyAndWelcome) {
  auto chat = qv::testing::ChatStandin::start();
  ASSERT_TRUE(chat) << chat.error();
  (*chat)->add_user("U1", "Una");
  (*chat)->add_user("qv:77", "Pia");

  const auto browser = start_game_browser(chat->get());
  ASSERT_TRUE(browser.error.empty()) << browser.error;
  const auto& game = browser.game;

  SuiteTree tree;
  write_account(tree, browser.chromium->port(), R"(, "publisher": true, "post_method": "socket")");
  write_game_settings(tree, *game);
  tree.write("config/config.json", R"({"busca_automatica": {"publicar_chat": true, "velocidade": "Fast",
    "chat_options": {"prefix": "hq", "length": 4, "chars": "digits", "welcome": "hi"}}})");
  tree.write("config/realms.json", nlohmann::json{{"hosts", {{"9", game->realm_host(9)}}}}.dump());
  StartInputs inputs = tree.inputs();
  inputs.window_options.chat_domain = (*chat)->domain();
  auto app = std::make_unique<AppState>(std::move(inputs));
  app->spawn_window_watcher();
  ASSERT_TRUE(drain_until(*app, [&] { return line_starting(*app, "1 of 1 window(s) ready: Account 1").has_value(); },
                          120s))
      << joined(messages(*app));
  const auto window = app->game.windows.front();
  // The page may have opened its chat before the hook was there.
  (void)window->game_window()->traffic_capture()->evaluate("location.reload(); true", 5s);
  ASSERT_TRUE(drain_until(*app, [&] { return window->chat_user_of_window() == "U1"; }, 60s));

  // A scan of realm 9 reads its planted players and names their clans.
  app->chat.scan_realms_text = " 9 ";
  app->carry_out_chat_options({chat_action::ScanRealms{}});
  ASSERT_TRUE(app->chat.chat_scan_running);
  ASSERT_TRUE(drain_until(*app, [&] { return !app->chat.chat_scan_running; }, 180s)) << app->chat.chat_options_status.text;
  const auto planted = game->planted_players(9);
  EXPECT_EQ(app->chat.chat_options_status.text,
            fmt::format("Scan finished: {} player(s) read in 1 realm(s).", planted.size()));
  EXPECT_EQ(app->chat.found_players.size(), planted.size());
  ASSERT_FALSE(app->chat.found_clans.empty());
  for (const auto& clan : app->chat.found_clans) {
    EXPECT_EQ(app->chat.clan_names[clan.id], fmt::format("Clan {}", clan.id)) << clan.id;
  }
  EXPECT_EQ(nlohmann::json::parse(tree.read("config/config.json"))["busca_automatica"]["chat_scan_realms"], "9");

  // "Generate chat": nothing listed, so the log line ends with its space.
  app->carry_out_chat_options({chat_action::GenerateChat{}});
  ASSERT_TRUE(drain_until(*app, [&] { return !app->chat.chat_work_busy; }, 60s));
  const auto created = line_starting(*app, "chat '");
  ASSERT_TRUE(created) << joined(messages(*app));
  std::string name;
  EXPECT_TRUE(RE2::FullMatch(*created, R"(chat '(hq\d{4})' created\. )", &name)) << *created;
  const auto search = nlohmann::json::parse(tree.read("config/config.json"))["busca_automatica"];
  EXPECT_EQ(search["chats"], name);
  EXPECT_EQ(search["chat_options"]["mode"], "auto");
  const auto made = (*chat)->channel_named(name);
  ASSERT_TRUE(made);

  // "Apply to chat now" invites a listed player.
  app->chat.chat_options.players = {{"qv:77", "Pia", std::nullopt, "", std::nullopt}};
  app->carry_out_chat_options({chat_action::ApplyListToChat{}});
  ASSERT_TRUE(app->chat.chat_work_busy);
  ASSERT_TRUE(drain_until(*app, [&] { return !app->chat.chat_work_busy; }, 60s));
  const auto members = (*chat)->channel(made->url)->members;
  EXPECT_TRUE(std::any_of(members.begin(), members.end(), [](const auto& m) { return m.user_id == "qv:77"; }))
      << app->chat.chat_options_status.text;

  // An auto search with the chat switch on posts the welcome first.
  qv::testing::BoxRecorder boxes({true});
  // Realm 9 is the one realm with a known server: a fixed realm here.
  app->side.base = "9";
  app->side.realms = "1";
  app->side.fixed = "9";
  app->side.cycles = "1";
  app->start_auto_search();
  ASSERT_TRUE(app->searches.runs.auto_on()) << joined(messages(*app));
  const std::string posted = fmt::format("   ✔ [Account 1] welcome message posted in '{}'", name);
  ASSERT_TRUE(drain_until(*app, [&] { return line_starting(*app, posted).has_value(); }, 60s))
      << joined(messages(*app));
  app->start_auto_search();  // stop
  ASSERT_TRUE(drain_until(*app, [&] { return !app->searches.runs.auto_on(); }, 120s));
  const auto texts = (*chat)->channel(made->url)->messages;
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const auto& m) { return m.message == "hi"; }));
  app->on_exit();
}

}  // namespace
}  // namespace qv::muster::testing
