// The screen route and the close-'X' step against the real headless
// chromium on the stand-in's screen page: calibrated from screenshots at the
// page's known places, saved and loaded, then a house posted by clicks.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "publishing/screen/calibration.hpp"
#include "publishing/screen/close_button.hpp"
#include "publishing/screen/close_stray_window.hpp"
#include "publishing/screen/screen_route.hpp"
#include "publishing/screen/window_screen_driver.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/game_standin.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::muster {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The repository, whose assets folder holds the built-in close 'X'
// (QV_SUPPORT_WEB_DIR is <repository>/tests/support/web).
const fs::path kRepositoryRoot = fs::path(QV_SUPPORT_WEB_DIR).parent_path().parent_path().parent_path();

class Lines {
 public:
  game::MessageSink sink() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class ScreenPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The built-in template is read from the working directory.
    fs::current_path(kRepositoryRoot);
    auto standin = testing::GameStandin::start();
    ASSERT_TRUE(standin) << standin.error();
    standin_ = standin->release();
    testing::ChromiumOptions options;
    options.game_port = standin_->port();
    options.start_url = standin_->game_url() + "screen/";
    options.window_width = 1280;
    options.window_height = 720;
    auto chromium = testing::ChromiumHarness::start(options);
    ASSERT_TRUE(chromium) << chromium.error();
    chromium_ = chromium->release();
    config::Account account;
    account.name = "Screen";
    account.cdp_port = chromium_->port();
    config::Json settings = {{"browser", {{"game_url_filter", "quelvane.test"}}}};
    window_ = new std::shared_ptr<game::GameWindow>(game::GameWindow::create(account, settings, lines_.sink()));
    // The page is laid out for a 1280 x 720 viewport, whatever the window's
    // own frame takes.
    ASSERT_TRUE(browser()->command("Emulation.setDeviceMetricsOverride",
                                   {{"width", 1280}, {"height", 720}, {"deviceScaleFactor", 1}, {"mobile", false}}));
  }
  static void TearDownTestSuite() {
    delete window_;
    delete chromium_;
    delete standin_;
  }

  void SetUp() override {
    ASSERT_TRUE(browser()->wait_until("!!window.__standinScreen", 20s, 50ms));
    ASSERT_TRUE(browser()->evaluate("window.__standinScreen.reset(), true"));
    lines_.take();
  }

  static const std::shared_ptr<game::DevToolsBrowser>& browser() { return (*window_)->devtools_browser(); }

  static ScreenRect rect_of(const std::string& selector) {
    auto r = browser()->element_rect(selector);
    EXPECT_TRUE(r) << selector;
    if (!r) return {};
    return {std::int64_t(r->x), std::int64_t(r->y), std::int64_t(r->width), std::int64_t(r->height)};
  }
  static ScreenPoint centre_of(const std::string& selector) { return rect_of(selector).centre(); }

  static json page(const std::string& expression) {
    auto value = browser()->evaluate(expression);
    return value ? *value : json();
  }

  // Marks every step as a user would in the calibration window: each screen
  // check on a screenshot of that screen, each point on the page's element.
  static Calibration calibrate(const fs::path& folder) {
    WindowScreenDriver driver(*window_);
    Calibration c;
    c.folder = folder;
    auto mark = [&](const char* key, const char* selector) {
      auto shot = driver.screenshot(std::nullopt);
      ASSERT_TRUE(shot);
      auto marked = c.set_region_from_shot(key, rect_of(selector), *shot);
      ASSERT_TRUE(marked) << key << ": " << marked.error();
    };
    auto click = [&](const char* selector) {
      const ScreenPoint p = centre_of(selector);
      ASSERT_TRUE(driver.click(p.x, p.y, 20ms, 20ms));
      std::this_thread::sleep_for(150ms);
    };
    mark("lupa", "#lupa");
    click("#lupa");
    mark("tela_coordenadas", "#search-title");
    auto point = [&](const char* key, const char* selector) { c.set_point(key, centre_of(selector)); };
    point("campo_reino", "#realm");
    point("campo_x", "#cx");
    point("campo_y", "#cy");
    point("botao_go", "#go");
    click("#go");
    point("casa", "#house");
    click("#house");
    mark("tela_mercenario", "#merc-title");
    point("botao_copiar", "#copy");
    point("menu_chat", "#chatmenu");
    click("#chatmenu");
    mark("tela_chat", "#chat-title");
    point("botao_colar", "#paste");
    point("botao_enviar", "#send");
    c.chat_slots = {{"Houses", centre_of("#chat-houses"), true}};
    c.viewport = driver.viewport_size();
    return c;
  }

  std::shared_ptr<SharedCalibration> saved_and_loaded(const fs::path& folder) {
    Calibration made = calibrate(folder);
    EXPECT_TRUE(made.save());
    auto shared = std::make_shared<SharedCalibration>();
    shared->calibration = load_calibration(folder);
    EXPECT_TRUE(missing_calibration_steps(shared->calibration).empty());
    EXPECT_EQ(shared->calibration.viewport, made.viewport);
    return shared;
  }

  static inline testing::GameStandin* standin_ = nullptr;
  static inline testing::ChromiumHarness* chromium_ = nullptr;
  static inline std::shared_ptr<game::GameWindow>* window_ = nullptr;
  static inline Lines lines_;
};

TEST_F(ScreenPageTest, PostsAHouseByClicksFromASavedCalibration) {
  qv::testing::TempDir dir;
  auto shared = saved_and_loaded(dir / "config");
  ASSERT_TRUE(browser()->evaluate("window.__standinScreen.reset(), true"));
  lines_.take();

  ScreenRoute route("Screen", close_button_template(), shared, std::make_unique<WindowScreenDriver>(*window_));
  ASSERT_TRUE(close_button_template());
  const PostOutcome outcome = route.post(HouseRecord{{}, 12, 216, 232}, nullptr);

  ASSERT_TRUE(outcome.failed.empty()) << outcome.failed.front().second;
  ASSERT_EQ(outcome.posted.size(), 1u);
  EXPECT_EQ(outcome.posted[0].name, "Houses");
  EXPECT_EQ(outcome.posted[0].route, "screen");
  EXPECT_EQ(page("window.__standinScreen.posts"), json::parse(R"([{"chat": "Houses", "text": "K12 X:216 Y:232"}])"));

  const std::vector<std::string> lines = lines_.take();
  const std::vector<std::string> expected = {
      "screen: opening the coordinate search...", "screen: K12 X:216 Y:232...", "screen: copying the coordinates...",
      "screen: opening the chat...", "screen: posting in 'Houses'..."};
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
  // The house window is closed by its red 'X' at the end.
  EXPECT_EQ(page("window.__standinScreen.closed"), json(1));
}

TEST_F(ScreenPageTest, CityScreenIsLeftThroughTheCityMapButton) {
  qv::testing::TempDir dir;
  auto shared = saved_and_loaded(dir / "config");
  ASSERT_TRUE(browser()->evaluate("window.__standinScreen.reset(), window.__standinScreen.show('city'), true"));
  ASSERT_TRUE(shared->calibration.set_region("botao_cidade_mapa", rect_of("#city-map")));
  lines_.take();

  ScreenRoute route("Screen", std::nullopt, shared, std::make_unique<WindowScreenDriver>(*window_));
  const PostOutcome outcome = route.post(HouseRecord{{}, 3, 10, 20}, nullptr);
  ASSERT_TRUE(outcome.any_posted) << (outcome.failed.empty() ? "" : outcome.failed.front().second);
  const std::vector<std::string> lines = lines_.take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "screen: the magnifier is not on screen (try 1/3): clicking the City / Map button...");
}

TEST_F(ScreenPageTest, StrayWindowIsClosedByItsRedX) {
  ASSERT_TRUE(browser()->evaluate("window.__standinScreen.show('notice'), true"));
  EXPECT_TRUE(close_stray_window(**window_));
  const std::vector<std::string> lines = lines_.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(window with an 'X' button detected \(\d+%\); closing\.\.\.)")))
      << lines[0];
  EXPECT_EQ(page("window.__standinScreen.closed"), json(1));
  EXPECT_FALSE(close_stray_window(**window_)) << "nothing left to close";
  EXPECT_TRUE(lines_.take().empty());
}

TEST_F(ScreenPageTest, ViewportScreenshotIsTheWholePageInRgb) {
  WindowScreenDriver driver(*window_);
  const ViewportExtent size = driver.viewport_size();
  auto shot = driver.screenshot(std::nullopt);
  ASSERT_TRUE(shot);
  EXPECT_EQ(std::int64_t(shot->width), size.width);
  EXPECT_EQ(std::int64_t(shot->height), size.height);
  EXPECT_EQ(size, (ViewportExtent{1280, 720}));
  auto part = driver.screenshot(ScreenRect{10, 20, 30, 40});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->width, 30u);
  EXPECT_EQ(part->height, 40u);
  EXPECT_FALSE(driver.status());
}

}  // namespace
}  // namespace qv::muster
