// The login against a scripted DevTools endpoint and its origin rule: page
// values of any shape are failures, never exceptions, and nothing is ever
// typed unless the browser shows the game's own origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qv/game/login.hpp"
#include "qv/testing/devtools_standin.hpp"

namespace qv::game {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(LoginOriginTest, WebOriginOfAnAddress) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://quelvane.test/en/", "https://quelvane.test"},
      {"HTTPS://Quelvane.TEST:443/x?y#z", "https://quelvane.test"},
      {"https://quelvane.test:8443/en/", "https://quelvane.test:8443"},
      {"http://127.0.0.1:80/a", "http://127.0.0.1"},
      {"http://user:pw@quelvane.test.evil.example/", "http://quelvane.test.evil.example"},
      {"https://evil.example\\@quelvane.test/", "https://evil.example"},
      {"http://[::1]:9222/json", "http://[::1]:9222"},
      {"about:blank", std::nullopt},
      {"data:text/html,<title>Quelvane</title>", std::nullopt},
      {"file:///home/quelvane.test/index.html", std::nullopt},
      {"https://quelvane.test:x/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(web_origin(url), origin) << url;
}

// What the browser and the page answer, per command, and the login's last
// message after its first line.
struct Answers {
  json frame_tree;  // "result" of Page.getFrameTree
  json world;       // "result" of Page.createIsolatedWorld
  json value;       // the value of every Runtime.evaluate
  std::optional<std::string> problem;
};

// Each answer of an odd shape ends the login without an exception and
// without a key typed. The first case is the one a page could always
// produce: its script's values, with the frame and the world as the
// browser gives them.
TEST(LoginShapeTest, OddPageValuesAreFailuresNeverExceptions) {
  const json game_frame = {{"frameTree", {{"frame", {{"id", "F1"}, {"url", "https://quelvane.test/en/"}}}}}};
  const json world = {{"executionContextId", 7}};
  const std::string no_form = "the page has no login form; reloading...";
  const Answers cases[] = {
      {game_frame, world,
       {{"form_open", true}, {"form_in_dom", true}, {"opener", 7}, {"canvas", "no"}, {"origin", 5},
        {"game_origin", json::array()}, {"password", "true"}, {"email", 1}, {"submit", json::object()},
        {"foreign_frame", "yes"}},
       "password field not found on the login screen."},
      // Marked fields without a box to click: the attempt ends silently.
      {game_frame, world, {{"form_open", true}, {"form_in_dom", true}, {"password", true}, {"email", true}}, {}},
      {{{"frameTree", {{"frame", {{"id", 5}, {"url", json::array({"https://quelvane.test/"})}}}}}}, world,
       {{"form_open", true}, {"form_in_dom", true}}, no_form},
      {{{"frameTree", "F1"}}, world, {{"form_in_dom", true}}, no_form},
      {game_frame, {{"executionContextId", "7"}}, {{"form_open", true}, {"form_in_dom", true}}, no_form},
      {game_frame, world, json::array({1, 2}), no_form},
      {game_frame, world, "complete", no_form},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    testing::DevToolsStandinOptions options;
    options.answer = [&c](const json& command) -> std::optional<json> {
      const std::string method = command.value("method", "");
      if (method == "Page.getFrameTree") return json{{"result", c.frame_tree}};
      if (method == "Page.createIsolatedWorld") return json{{"result", c.world}};
      if (method == "Runtime.evaluate") return json{{"result", {{"result", {{"type", "object"}, {"value", c.value}}}}}};
      return json{{"result", json::object()}};
    };
    auto standin = testing::DevToolsStandin::start(options);
    ASSERT_TRUE(standin) << standin.error();
    BrowserSettings settings;
    settings.game_url = "https://quelvane.test/en/";
    auto browser = std::make_shared<DevToolsBrowser>(settings, (*standin)->port(), "/nonexistent/profile");
    ASSERT_TRUE(browser->connect());

    std::vector<std::string> messages;
    LoginState state;
    state.browser = browser;
    state.log = [&messages](const std::string& text) { messages.push_back(text); };
    state.max_attempts = 1;
    state.wait_after_submit = 200ms;
    for (auto* wait : {&state.timings.page_state, &state.timings.form_wait, &state.timings.opener_wait,
                       &state.timings.page_ready}) {
      *wait = 200ms;
    }
    state.timings.poll = state.timings.logged_in_check = 20ms;
    bool logged_in = true;
    EXPECT_NO_THROW(logged_in = run_login(state, "hero", "pw"));
    EXPECT_FALSE(logged_in);
    std::vector<std::string> expected = {"logging in as 'hero' (attempt 1/1)..."};
    if (c.problem) expected.push_back(*c.problem);
    EXPECT_EQ(messages, expected);
    EXPECT_NO_THROW((void)page_on_game_origin(state));
    const auto methods = (*standin)->methods();
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "Input.dispatchKeyEvent"), 0);
  }
}

}  // namespace
}  // namespace qv::game
