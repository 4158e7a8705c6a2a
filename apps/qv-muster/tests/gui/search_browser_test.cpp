// Both searches through the application against real chromium and the game
// stand-in: the auto search's refusals with a ready window, a manual search
// of one realm that lists exactly the houses planted in it, and a
// listing-only auto search of one cycle that logs its whole run.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <algorithm>
#include <set>
#include <thread>
#include <tuple>

#include "app/app_state.hpp"
#include "qv/testing/box_recorder.hpp"
#include "game_browser.hpp"
#include "gui/frame.hpp"

namespace qv::muster::testing {
namespace {

// Drains the state's events until a line starting with `prefix` is logged
// after the first `skip` lines, or `limit` passed.
std::optional<std::string> wait_for_line(AppState& app, const std::string& prefix, std::size_t skip,
                                         std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    drain_ui_events(app);
    const auto lines = messages(app);
    for (std::size_t i = skip; i < lines.size(); ++i) {
      if (lines[i].rfind(prefix, 0) == 0) return lines[i];
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

std::size_t count_containing(const std::vector<std::string>& lines, std::size_t from, const std::string& part) {
  return std::size_t(std::count_if(lines.begin() + std::ptrdiff_t(from), lines.end(),
                                   [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

TEST(SearchBrowser, ManualSearchListsThePlantedHousesAndAutoSearchRunsOneListingCycle) {
  const auto browser = start_game_browser();
  ASSERT_TRUE(browser.error.empty()) << browser.error;
  const auto& game = browser.game;
  const auto planted = game->planted_houses(9);
  ASSERT_FALSE(planted.empty());

  SuiteTree tree;
  write_account(tree, browser.chromium->port(), R"(, "publisher": true, "post_method": "socket")");
  write_game_settings(tree, *game);
  tree.write("config/config.json", R"({"busca_automatica": {"publicar_chat": false}})");
  tree.write("config/realms.json", nlohmann::json{{"hosts", {{"9", game->realm_host(9)}}}}.dump());
  auto app = tree.make_app();
  app->spawn_window_watcher();
  ASSERT_TRUE(wait_for_line(*app, "1 of 1 window(s) ready: Account 1", 0, 120s)) << joined(messages(*app));

  qv::testing::BoxRecorder boxes({true, true});  // Yes to both questions

  // With a ready window the start checks its fields in order and reports
  // the first failing one only; a screen posting window needs a complete
  // calibration. Nothing starts.
  {
    const struct {
      const char* name;
      void (*change)(AppState&);
      std::string text;
    } refusals[] = {
        {"realms", [](AppState& a) { a.side.realms = "+12"; a.side.wait = "-1"; }, "'No. of realms' must be a whole number."},
        {"wait", [](AppState& a) { a.side.wait = "-1"; }, "'Wait (min)' must be a number greater than or equal to zero."},
        {"cycles", [](AppState& a) { a.side.cycles = "4294967296"; }, "'No. of cycles' must be a whole number."},
        {"count", [](AppState& a) { a.side.realms = "0"; }, "At least 1 realm is needed to search."},
        {"screen", [](AppState& a) { a.game.posting_ports.begin()->second = false; },
         "Account 1 post(s) through the screen (Settings), but the screen calibration is incomplete (Chat options → "
         "Calibration).\n\nMissing: "},
    };
    const SearchFields fields = app->side;
    const auto ports = app->game.posting_ports;
    for (const auto& refusal : refusals) {
      const auto before = boxes.boxes().size();
      refusal.change(*app);
      app->start_auto_search();
      const auto shown = boxes.boxes();
      ASSERT_EQ(shown.size(), before + 1) << refusal.name;
      EXPECT_EQ(shown.back().caption, "Auto search") << refusal.name;
      EXPECT_EQ(shown.back().text.substr(0, refusal.text.size()), refusal.text) << refusal.name;
      EXPECT_FALSE(app->searches.runs.any_on()) << refusal.name;
      app->side = fields;
      app->game.posting_ports = ports;
    }
  }
  const auto refused = boxes.boxes().size();

  // The manual search of realm 9.
  app->side.manual_realms_text = "9";
  std::size_t from = messages(*app).size();
  app->manual_search_button();
  ASSERT_TRUE(app->searches.runs.manual_on()) << joined(messages(*app));
  const auto finished = wait_for_line(*app, "MANUAL SEARCH FINISHED at ", from, 120s);
  ASSERT_TRUE(finished) << joined(messages(*app));
  EXPECT_TRUE(RE2::FullMatch(*finished, R"(MANUAL SEARCH FINISHED at \d\d:\d\d:\d\d\. (\d+) house\(s\) in the list\.)"))
      << *finished;
  EXPECT_NE(finished->find(". " + std::to_string(planted.size()) + " house(s)"), std::string::npos) << *finished;
  std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> listed, wanted;
  for (const auto& house : app->found.houses) listed.emplace(house.k, house.x, house.y);
  for (const auto& house : planted) wanted.emplace(house.k, house.x, house.y);
  EXPECT_EQ(listed, wanted);
  EXPECT_EQ(app->search.realm_states.at(9), "found");
  EXPECT_FALSE(app->searches.runs.manual_on());

  // A listing-only auto search of one cycle over base 10 (realm 9 is the
  // one neighbour with a known server).
  app->clear_found_houses();
  app->side.base = "10";
  app->side.realms = "1";
  app->side.cycles = "1";
  from = messages(*app).size();
  app->start_auto_search();
  ASSERT_TRUE(app->searches.runs.auto_on()) << joined(messages(*app));
  ASSERT_TRUE(wait_for_line(*app, "Final summary: ", from, 180s)) << joined(messages(*app));
  const auto lines = messages(*app);
  const auto summary = std::size_t(std::find_if(lines.begin() + std::ptrdiff_t(from), lines.end(),
                                                [](const std::string& l) { return l.starts_with("Final summary: "); }) -
                                   lines.begin());
  EXPECT_EQ(count_containing(lines, from, "AUTO SEARCH STARTED at "), 1u) << joined(lines);
  EXPECT_EQ(count_containing(lines, from, "CYCLE 1/1 STARTED at "), 1u) << joined(lines);
  EXPECT_EQ(count_containing(lines, from, "· listed only"), planted.size()) << joined(lines);
  EXPECT_EQ(count_containing(lines, from, "AUTO SEARCH FINISHED at "), 1u) << joined(lines);
  // The summary ends the run's log; the page's own bridge messages go on
  // being logged meanwhile and may follow it.
  EXPECT_EQ(lines[summary - 1].rfind("AUTO SEARCH FINISHED at ", 0), 0u) << joined(lines);
  EXPECT_EQ(lines[summary].rfind("Final summary: 1 cycle(s), 1 realm(s), ", 0), 0u) << lines[summary];
  for (std::size_t i = summary + 1; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with("bridge ← ")) << lines[i];
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (app->searches.runs.auto_on() && std::chrono::steady_clock::now() < until) {
    drain_ui_events(*app);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(app->searches.runs.auto_on());
  EXPECT_EQ(app->search.search_status, (StatusLine{"stopped", colours::kGrey}));

  const auto all = boxes.boxes();
  const std::vector<qv::testing::RecordedBox> shown(all.begin() + std::ptrdiff_t(refused), all.end());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, "Start the search?");
  EXPECT_EQ(shown[1].caption, "Start the auto search?");
  EXPECT_EQ(shown[1].text.rfind("Windows searching: 1 (Account 1)\nPosts to chat: Account 1 (WebSocket)\nRealms: 9\n", 0),
            0u)
      << shown[1].text;
}

}  // namespace
}  // namespace qv::muster::testing
