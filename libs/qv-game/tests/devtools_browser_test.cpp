// DevToolsBrowser and DevToolsConnection against the real headless chromium,
// on pages served by the test itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "page_server.hpp"
#include "qv/base/channel.hpp"
#include "qv/game/browser.hpp"
#include "qv/platform/folders.hpp"
#include "qv/platform/process.hpp"
#include "qv/testing/chromium_harness.hpp"

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using qv::testing::ChromiumHarness;
using qv::testing::ChromiumOptions;

// The page of the input tests: it records what arrives in window.events.
constexpr const char* kInputPage = R"(<!doctype html>
<html><head><title>Quelvane input test</title>
<style>body{margin:0} #field{position:absolute;left:20px;top:20px;width:300px;height:30px}
#button{position:absolute;left:20px;top:80px;width:120px;height:40px} #flat{width:0;height:10px}</style>
</head><body>
<form id="form"><input id="field" autocomplete="off"></form>
<button id="button">press</button><div id="flat"></div>
<script>
window.events = [];
window.submitted = 0;
for (const type of ['mousedown', 'mouseup', 'click', 'dblclick'])
  document.getElementById('button').addEventListener(type, e =>
    window.events.push({type, x: e.clientX, y: e.clientY, detail: e.detail}));
document.getElementById('form').addEventListener('submit', e => { e.preventDefault(); window.submitted++; });
</script></body></html>)";

constexpr const char* kOtherPage = "<!doctype html><html><head><title>Plain page</title></head><body>x</body></html>";

// Navigates to a fresh copy of `url` and waits until that copy is loaded:
// an earlier document may still report itself complete for a moment.
void load(DevToolsBrowser& browser, const std::string& url) {
  static std::atomic<int> visits{0};
  const std::string search = fmt::format("?visit={}", ++visits);
  ASSERT_TRUE(browser.navigate(url + search, true));
  ASSERT_TRUE(browser.wait_until(
      fmt::format("location.search === {} && document.readyState === 'complete'", json(search).dump()), 10s, 20ms));
}

class PageSite {
 public:
  PageSite()
      : server_({{"/input.html", kInputPage},
                 {"/other.html", kOtherPage},
                 {"/blank.html", "<!doctype html><html><head><title>Blank</title></head></html>"}}) {}
  std::string url(const std::string& path) const { return server_.url(path); }

 private:
  testing::PageServer server_;
};

// One chromium on the input page for the tests that only read and act on it.
class BrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new PageSite();
    ChromiumOptions options;
    options.start_url = site_->url("/input.html");
    auto started = ChromiumHarness::start(options);
    ASSERT_TRUE(started) << started.error();
    chromium_ = started->release();
  }
  static void TearDownTestSuite() {
    delete chromium_;
    delete site_;
  }

  void SetUp() override {
    ASSERT_NE(chromium_, nullptr);
    BrowserSettings settings;
    settings.game_url = site_->url("/input.html");
    browser_ = std::make_unique<DevToolsBrowser>(settings, chromium_->port(), chromium_->profile());
    ASSERT_TRUE(browser_->connect());
    load(*browser_, site_->url("/input.html"));
  }

  static PageSite* site_;
  static ChromiumHarness* chromium_;
  std::unique_ptr<DevToolsBrowser> browser_;
};

PageSite* BrowserTest::site_ = nullptr;
ChromiumHarness* BrowserTest::chromium_ = nullptr;

TEST_F(BrowserTest, EvaluateGivesValueAndKeepsErrors) {
  EXPECT_EQ(browser_->evaluate("1 + 2"), json(3));
  EXPECT_EQ(browser_->evaluate("Promise.resolve({a: [1, 'x']})"), json::parse(R"({"a":[1,"x"]})"));
  EXPECT_EQ(browser_->evaluate("null"), std::nullopt);
  EXPECT_EQ(browser_->evaluate("undefined"), std::nullopt);

  // A thrown script gives nothing, or its exception with evaluate_checked;
  // the connection stays usable.
  EXPECT_EQ(browser_->evaluate("(() => { throw new Error('boom'); })()"), std::nullopt);
  auto thrown = browser_->evaluate_checked("(() => { throw new Error('boom'); })()");
  ASSERT_FALSE(thrown);
  EXPECT_NE(thrown.error().find("Error: boom"), std::string::npos) << thrown.error();

  auto unknown = browser_->command("Nothing.here", json::object());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().rfind("Nothing.here: ", 0), 0u) << unknown.error();
  EXPECT_TRUE(browser_->connected());
  EXPECT_EQ(browser_->evaluate("document.title"), json("Quelvane input test"));
}

TEST_F(BrowserTest, NavigateReloadActivate) {
  ASSERT_TRUE(browser_->navigate(site_->url("/other.html"), true));
  EXPECT_EQ(browser_->evaluate("document.title"), json("Plain page"));
  // An address the browser cannot reach is a failure, not a page.
  auto refused = browser_->navigate("http://127.0.0.1:1/", false);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("ERR_"), std::string::npos) << refused.error();

  ASSERT_TRUE(browser_->navigate(std::nullopt, true));  // the game page of the settings
  EXPECT_EQ(browser_->evaluate("document.title"), json("Quelvane input test"));

  ASSERT_TRUE(browser_->evaluate("window.marker = 7"));
  const auto target = browser_->find_game_target();
  ASSERT_TRUE(target);
  EXPECT_EQ(target->type, "page");
  EXPECT_TRUE(browser_->activate_tab());

  EXPECT_TRUE(browser_->reload_page());
  EXPECT_FALSE(browser_->connected());  // the reload drops the control connection
  // The next command reconnects by itself and sees the reloaded page.
  EXPECT_TRUE(browser_->wait_until("window.marker === undefined && document.readyState === 'complete'", 10s, 100ms));
}

TEST_F(BrowserTest, InputArrivesInThePage) {
  const auto button = browser_->element_rect("#button");
  ASSERT_TRUE(button);
  EXPECT_DOUBLE_EQ(button->width, 120);
  EXPECT_FALSE(browser_->element_rect("#flat"));     // zero width
  EXPECT_FALSE(browser_->element_rect("#missing"));  // no element
  EXPECT_FALSE(browser_->element_rect("'); throw 1; ('"));  // the selector is data, not script

  ASSERT_TRUE(browser_->click(button->x + 10, button->y + 5, 0ms));
  ASSERT_TRUE(browser_->click(button->x + 20, button->y + 6, 0ms, 2));
  const auto events = browser_->evaluate("window.events");
  ASSERT_TRUE(events);
  const auto expected = json::parse(R"([
    {"type":"mousedown","x":30,"y":85,"detail":1},{"type":"mouseup","x":30,"y":85,"detail":1},
    {"type":"click","x":30,"y":85,"detail":1},
    {"type":"mousedown","x":40,"y":86,"detail":1},{"type":"mouseup","x":40,"y":86,"detail":1},
    {"type":"click","x":40,"y":86,"detail":1},
    {"type":"mousedown","x":40,"y":86,"detail":2},{"type":"mouseup","x":40,"y":86,"detail":2},
    {"type":"click","x":40,"y":86,"detail":2},{"type":"dblclick","x":40,"y":86,"detail":2}])");
  EXPECT_EQ(*events, expected);

  // Characters whose code points are also navigation keys ("#" End, "$"
  // Home, "%" Left, "&" Up, "'" Right, "(" Down) are typed as text.
  const auto field = browser_->element_rect("#field");
  ASSERT_TRUE(field);
  ASSERT_TRUE(browser_->click(field->x + 5, field->y + 5, 0ms));
  const std::string typed = "!\"#$%&'() Aa1,-.é";
  ASSERT_TRUE(browser_->type_text(typed, 0ms));
  EXPECT_EQ(browser_->evaluate("document.getElementById('field').value"), json(typed));

  ASSERT_TRUE(browser_->key_event("Enter", 0ms));
  EXPECT_TRUE(browser_->wait_until("window.submitted === 1", 5s, 20ms));

  ASSERT_TRUE(browser_->key_event("Backspace", 0ms));
  EXPECT_EQ(browser_->evaluate("document.getElementById('field').value"), json(typed.substr(0, typed.size() - 2)));
  ASSERT_TRUE(browser_->clear_field());
  EXPECT_EQ(browser_->evaluate("document.getElementById('field').value"), json(""));
}

// The width and height of a PNG from its header chunk.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::vector<std::uint8_t>& png) {
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 | std::uint32_t(png[at + 2]) << 8 |
           std::uint32_t(png[at + 3]);
  };
  if (png.size() < 24 || png[1] != 'P' || png[2] != 'N' || png[3] != 'G') return {0, 0};
  return {be32(16), be32(20)};
}

TEST_F(BrowserTest, ScreenshotsHaveTheAskedSize) {
  const auto viewport = browser_->viewport_size();
  ASSERT_GT(viewport.width, 0);
  ASSERT_GT(viewport.height, 0);
  const auto whole = browser_->screenshot_viewport();
  ASSERT_TRUE(whole);
  EXPECT_EQ(png_size(*whole), std::make_pair(std::uint32_t(viewport.width), std::uint32_t(viewport.height)));

  const auto part = browser_->screenshot(10, 10, 100, 50);
  ASSERT_TRUE(part);
  EXPECT_EQ(png_size(*part), std::make_pair(100u, 50u));
  EXPECT_FALSE(browser_->screenshot(0, 0, 0, 50));
}

TEST_F(BrowserTest, ConnectionCarriesSessionsEventsAndParallelCalls) {
  auto opened = DevToolsConnection::open(chromium_->browser_websocket_url());
  ASSERT_TRUE(opened) << opened.error();
  auto connection = *opened;

  auto created = connection->call("Target.createTarget", {{"url", site_->url("/other.html")}}, 10s);
  ASSERT_TRUE(created) << created.error();
  auto attached = connection->call("Target.attachToTarget",
                                   {{"targetId", (*created)["targetId"]}, {"flatten", true}}, 10s);
  ASSERT_TRUE(attached) << attached.error();
  auto session = connection->session((*attached)["sessionId"].get<std::string>());

  auto logs = Channel<std::string>::create();
  const auto handler = session.on_event("Runtime.consoleAPICalled", [logs](const std::string&, const json& params) {
    logs->send(params["args"][0].value("value", ""));
  });
  ASSERT_TRUE(session.call("Runtime.enable", json::object(), 10s));
  ASSERT_TRUE(session.call("Runtime.evaluate", {{"expression", "console.log('hello')"}}, 10s));
  EXPECT_EQ(logs->receive_for(5s), "hello");

  // Many threads at once on two sessions: each gets its own reply.
  std::vector<std::future<bool>> results;
  for (int i = 0; i < 8; ++i) {
    results.push_back(std::async(std::launch::async, [&, i] {
      for (int k = 0; k < 20; ++k) {
        const int n = i * 100 + k;
        auto reply = (i % 2 ? session.call("Runtime.evaluate", {{"expression", fmt::format("{} * 2", n)}}, 10s)
                            : connection->call("Target.getTargets", json::object(), 10s));
        if (!reply) return false;
        if (i % 2 && (*reply)["result"]["value"] != n * 2) return false;
        if (!(i % 2) && !(*reply)["targetInfos"].is_array()) return false;
      }
      return true;
    }));
  }
  for (auto& result : results) EXPECT_TRUE(result.get());

  connection->off(handler);
  ASSERT_TRUE(session.call("Runtime.evaluate", {{"expression", "console.log('again')"}}, 10s));
  EXPECT_FALSE(logs->receive_for(300ms));

  // A call from inside a handler would stall the reader: it fails at once.
  auto nested = OneShot<std::string>::create();
  session.on_event("Runtime.consoleAPICalled", [nested, session](const std::string&, const json&) {
    auto reply = session.call("Runtime.evaluate", {{"expression", "1"}}, 10s);
    nested->set(reply ? "answered" : reply.error());
  });
  ASSERT_TRUE(session.call("Runtime.evaluate", {{"expression", "console.log('inner')"}}, 10s));
  EXPECT_EQ(nested->wait_for(5s), "Runtime.evaluate called from an event handler");

  EXPECT_TRUE(connection->call("Target.closeTarget", {{"targetId", (*created)["targetId"]}}, 10s));
  connection->close();
  EXPECT_FALSE(connection->is_open());
  EXPECT_EQ(connection->call("Target.getTargets", json::object(), 10s).error(), "connection closed");
}

TEST_F(BrowserTest, CommandOutlivingItsTimeOutEndsInTime) {
  auto reply = browser_->send("Runtime.evaluate", {{"expression", "new Promise(() => {})"}, {"awaitPromise", true}}, 300ms);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Timeout waiting for response from Runtime.evaluate.");
  // The connection was dropped and the next command reconnects.
  EXPECT_EQ(browser_->evaluate("40 + 2"), json(42));
}

// --- Tests with a browser of their own --------------------------------------

fs::path temp_folder(const std::string& name) {
  return platform::known_folder(platform::KnownFolder::Temp) /
         fmt::format("qv-devtools-{}-{}", name, std::chrono::steady_clock::now().time_since_epoch().count());
}

TEST(BrowserLaunchTest, LaunchesOnItsPortAndProfileThenReusesThePort) {
  PageSite site;
  const auto port = ChromiumHarness::free_port();
  const auto root = temp_folder("launch");
  const auto profile = root / "profile with space";
  BrowserSettings settings;
  settings.custom_executable_path = "/usr/bin/chromium";
  settings.game_url = site.url("/input.html");
  settings.start_maximized = false;
  settings.window_width = 800;
  settings.window_height = 600;
  LaunchOptions launch;
  launch.extra_arguments = ChromiumHarness::headless_arguments(std::nullopt);

  DevToolsBrowser browser(settings, port, profile, system_clock(), {}, launch);
  EXPECT_FALSE(browser.is_port_open());
  ASSERT_TRUE(browser.launch());
  const auto pid = browser.launched_pid();
  ASSERT_TRUE(pid);
  EXPECT_TRUE(browser.is_port_open());
  EXPECT_TRUE(fs::exists(profile / "Default")) << "the browser writes into the given profile";
  ASSERT_TRUE(browser.connect());
  EXPECT_TRUE(browser.wait_until("document.title === 'Quelvane input test'", 10s, 50ms));

  // A second window object on the same port finds the browser running and
  // starts nothing, creating no profile.
  const auto other_profile = root / "unused";
  DevToolsBrowser again(settings, port, other_profile, system_clock(), {}, launch);
  EXPECT_TRUE(again.launch(site.url("/other.html")));
  EXPECT_FALSE(again.launched_pid());
  EXPECT_FALSE(fs::exists(other_profile));

  // Closing the browser ends its process.
  EXPECT_TRUE(again.close_browser());
  for (int i = 0; i < 100 && platform::process_alive(*pid); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(platform::process_alive(*pid));
  platform::kill_process(*pid);
  qv::testing::remove_profile(root);
}

TEST(BrowserLaunchTest, ChoosesTheGameTab) {
  PageSite site;
  ChromiumOptions options;
  options.start_url = site.url("/other.html");
  auto chromium = ChromiumHarness::start(options);
  ASSERT_TRUE(chromium) << chromium.error();
  const auto port = (*chromium)->port();
  auto browser_level = DevToolsConnection::open((*chromium)->browser_websocket_url());
  ASSERT_TRUE(browser_level);
  auto open_tab = [&](const std::string& url) {
    ASSERT_TRUE((*browser_level)->call("Target.createTarget", {{"url", url}}, 10s));
    // Wait until the new tab is listed with its loaded title.
    for (int i = 0; i < 200; ++i) {
      const auto list = devtools_get_json("127.0.0.1", port, "/json/list", 1s);
      for (const auto& entry : list.value_or(json::array())) {
        const auto target = DevToolsTarget::from_json(entry);
        if (target.url == url && !target.title.empty() && target.title != url) return;
      }
      std::this_thread::sleep_for(25ms);
    }
    FAIL() << url << " never loaded";
  };
  auto title_chosen_with = [&](const std::string& filter) {
    BrowserSettings settings;
    settings.game_url_filter = filter;
    DevToolsBrowser browser(settings, port, (*chromium)->profile());
    return browser.evaluate("document.title").value_or(json()).get<std::string>();
  };
  open_tab(site.url("/blank.html"));

  // Nothing matches: the first ordinary page of the list (the newest tab).
  EXPECT_EQ(title_chosen_with("quelvane.com"), "Blank");
  // The filter picks the tab by its address.
  EXPECT_EQ(title_chosen_with("/other.html"), "Plain page");
  // A page titled with the game's name is the game tab.
  open_tab(site.url("/input.html"));
  EXPECT_EQ(title_chosen_with("quelvane.com"), "Quelvane input test");
}

TEST(BrowserLaunchTest, ScaledDisplayGivesOnePixelPerCssPixel) {
  PageSite site;
  ChromiumOptions options;
  options.start_url = site.url("/input.html");
  options.extra_arguments = {"--force-device-scale-factor=2"};
  auto chromium = ChromiumHarness::start(options);
  ASSERT_TRUE(chromium) << chromium.error();
  DevToolsBrowser browser(BrowserSettings{}, (*chromium)->port(), (*chromium)->profile());
  ASSERT_TRUE(browser.connect());
  EXPECT_EQ(browser.device_pixel_ratio(), 2.0);
  const auto image = browser.screenshot(10, 10, 100, 50);
  ASSERT_TRUE(image);
  EXPECT_EQ(png_size(*image), std::make_pair(100u, 50u));
}

TEST(BrowserLaunchTest, KilledBrowserEndsThePendingCommand) {
  PageSite site;
  ChromiumOptions options;
  options.start_url = site.url("/input.html");
  auto chromium = ChromiumHarness::start(options);
  ASSERT_TRUE(chromium) << chromium.error();
  DevToolsBrowser browser(BrowserSettings{}, (*chromium)->port(), (*chromium)->profile());
  ASSERT_TRUE(browser.connect());
  load(browser, site.url("/input.html"));

  auto pending = std::async(std::launch::async, [&] {
    return browser.send("Runtime.evaluate", {{"expression", "new Promise(() => {})"}, {"awaitPromise", true}}, 60s);
  });
  // Kill once the command is surely on its way; the reply can never come.
  std::this_thread::sleep_for(300ms);
  (*chromium)->kill();
  const auto reply = pending.get();
  ASSERT_FALSE(reply);
  // Ended by the lost socket (its own reason follows), not by the time-out.
  EXPECT_TRUE(reply.error().starts_with("CDP connection lost during Runtime.evaluate: ")) << reply.error();
  EXPECT_FALSE(browser.connected());
  EXPECT_EQ(browser.command("Runtime.evaluate", {{"expression", "1"}}).error(), "No active CDP connection.");
}

}  // namespace
}  // namespace qv::game
