// The "Screen calibration" wizard in the application, drawn headless over a
// temporary calibration store and a fake screen driver: marking areas and
// points on the screenshot, what forgets a pending corner, the test click's
// plan, the scores of the screen checks, the scaled screenshot and the
// refusals (a small area, another viewport, no posting window).
#include <gtest/gtest.h>
#include <imgui.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "../core/screen_images.hpp"
#include "app/app_state.hpp"
#include "app/calibration_actions.hpp"
#include "gui/frame.hpp"
#include "qv/testing/frame_driver.hpp"
#include "suite_tree.hpp"

namespace qv::muster {
namespace {
using testing::SuiteTree;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* kPoster = R"({"accounts": [{"name": "Account 1", "cdp_port": 9, "publisher": true}]})";

// What the page would show and do, scripted; records every call.
struct FakeScreen {
  std::mutex mutex;
  std::optional<RgbImage> image = testing::busy_screenshot(640, 360);
  ViewportExtent viewport{640, 360};
  std::vector<ScreenPoint> clicks;
  std::vector<std::string> typed;
  std::vector<Millis> sleeps;
  int shots = 0;
};

class FakeDriver : public ScreenDriver {
 public:
  explicit FakeDriver(std::shared_ptr<FakeScreen> screen) : screen_(std::move(screen)) {}
  std::optional<RgbImage> screenshot(const std::optional<ScreenRect>&) override {
    std::lock_guard lock(screen_->mutex);
    ++screen_->shots;
    return screen_->image;
  }
  Result<void> click(std::int64_t x, std::int64_t y, Millis, Millis) override {
    std::lock_guard lock(screen_->mutex);
    screen_->clicks.push_back({x, y});
    return {};
  }
  Result<void> type_text(const std::string& text) override {
    std::lock_guard lock(screen_->mutex);
    screen_->typed.push_back(text);
    return {};
  }
  bool activate() override { return true; }
  void log(const std::string&) override {}
  void sleep(Millis duration) override {
    std::lock_guard lock(screen_->mutex);
    screen_->sleeps.push_back(duration);
  }
  ViewportExtent viewport_size() override {
    std::lock_guard lock(screen_->mutex);
    return screen_->viewport;
  }
  std::optional<std::string> status() override { return std::nullopt; }
  Clock::TimePoint now() override { return {}; }

 private:
  std::shared_ptr<FakeScreen> screen_;
};

class CalibrationWindowTest : public ::testing::Test {
 protected:
  void start(const char* accounts = kPoster) {
    SuiteTree::write_at(tree_.accounts_file(), accounts);
    StartInputs inputs = tree_.inputs();
    inputs.screen_driver = [screen = screen_](std::shared_ptr<game::GameWindow>) {
      return std::make_unique<FakeDriver>(screen);
    };
    app_ = std::make_unique<AppState>(std::move(inputs));
    driver_ = std::make_unique<qv::testing::FrameDriver>([this] { draw_frame(*app_, gui_); }, ImVec2(1400, 900));
    app_->start_calibration();
    settle();
  }
  // Frames until no shot or test click is under way.
  void settle() {
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         app_->calibration.calibration_busy && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(1ms);
      driver_->frame();
    }
    ASSERT_FALSE(app_->calibration.calibration_busy);
    driver_->frame(2);
  }
  // Clicks screenshot pixel (x, y) where the window draws it.
  void click_shot(double x, double y) {
    const auto shot = driver_->probe("calibration shot");
    ASSERT_TRUE(shot && app_->calibration.shot);
    const float scale = shot->width / float(app_->calibration.shot->image.width);
    driver_->click_away(ImVec2(shot->x + float(x) * scale, shot->y + float(y) * scale));
    settle();
  }
  void pick(int row) {
    ASSERT_TRUE(driver_->click("step " + std::to_string(row)));
    driver_->frame(2);
  }
  void untick(const char* label) {
    ASSERT_TRUE(driver_->click(label));
    driver_->frame(2);
  }
  StatusLine status() const { return app_->calibration.calibration_status; }
  Calibration store() const {
    std::lock_guard lock(app_->calibration.shared_calibration->mutex);
    return app_->calibration.shared_calibration->calibration;
  }
  std::string text(std::string_view label) const {
    const auto found = driver_->probe(label);
    return found ? found->text : std::string();
  }

  SuiteTree tree_;
  std::shared_ptr<FakeScreen> screen_ = std::make_shared<FakeScreen>();
  ui::GuiContext gui_ = ui::GuiContext::headless();
  std::unique_ptr<AppState> app_;
  std::unique_ptr<qv::testing::FrameDriver> driver_;
};

TEST_F(CalibrationWindowTest, TwoCornersInEitherOrderGiveOneRectangle) {
  start();
  untick("Go to the next step automatically");
  EXPECT_EQ(text("calibration step"), "Step 1 of 19  ·  an area with a reference image");
  const struct {
    ScreenPoint first, second;
  } kOrders[] = {{{10, 12}, {50, 40}}, {{50, 40}, {10, 12}}};
  for (const auto& order : kOrders) {
    click_shot(double(order.first.x), double(order.first.y));
    EXPECT_EQ(status().text, fmt::format("first corner at ({}, {}): now click the opposite corner.", order.first.x,
                                         order.first.y));
    click_shot(double(order.second.x), double(order.second.y));
    EXPECT_EQ(store().regions.at("lupa"), (ScreenRect{10, 12, 40, 28}));
    EXPECT_TRUE(fs::exists(tree_.module() / "config" / "calib_refs" / "lupa.png"));
  }
  // The test click went to the area's centre, and the store was saved.
  std::lock_guard lock(screen_->mutex);
  EXPECT_EQ(screen_->clicks.back(), (ScreenPoint{30, 26}));
  EXPECT_NE(tree_.read("config/calibration.json").find("\"lupa\""), std::string::npos);
}

TEST_F(CalibrationWindowTest, PickingAStepOrANewShotForgetsThePendingCorner) {
  start();
  click_shot(10, 10);
  pick(1);
  click_shot(60, 60);
  EXPECT_EQ(status().text, "first corner at (60, 60): now click the opposite corner.");
  EXPECT_EQ(store().regions.count("lupa"), 0u);

  ASSERT_TRUE(driver_->click("New screenshot##calibration"));
  settle();
  click_shot(20, 20);
  EXPECT_EQ(status().text, "first corner at (20, 20): now click the opposite corner.")
      << "a corner of the previous shot is forgotten";
  EXPECT_EQ(store().regions.count("lupa"), 0u);
}

TEST_F(CalibrationWindowTest, TheTestClickFollowsTheStepsPlan) {
  start();
  untick("Go to the next step automatically");
  // "botao_enviar" (after the chat position) is never clicked in the game.
  pick(14);
  EXPECT_EQ(text("calibration label"), "Send");
  click_shot(100, 200);
  EXPECT_EQ(status(), (StatusLine{"✔ point saved at X=100, Y=200 (not clicked, so no test message goes to the chat)",
                                  colours::kGreen}));
  EXPECT_EQ(store().points.at("botao_enviar"), (ScreenPoint{100, 200}));
  {
    std::lock_guard lock(screen_->mutex);
    EXPECT_TRUE(screen_->clicks.empty());
  }
  // "campo_x" with no X types nothing and waits 0.6 s; "campo_reino" types K.
  pick(4);
  click_shot(30, 40);
  // The new shot that follows keeps this green text.
  EXPECT_EQ(status().text, "✔ point saved at X=30, Y=40 — clicked in the game, taking a new screenshot...");
  {
    std::lock_guard lock(screen_->mutex);
    EXPECT_EQ(screen_->clicks, (std::vector<ScreenPoint>{{30, 40}}));
    EXPECT_TRUE(screen_->typed.empty());
    EXPECT_EQ(screen_->sleeps.back(), Millis(600));
  }
  ASSERT_TRUE(driver_->type("calibration K", " 12 "));
  pick(3);
  click_shot(5, 6);
  std::lock_guard lock(screen_->mutex);
  EXPECT_EQ(screen_->typed, std::vector<std::string>{"12"});
}

TEST_F(CalibrationWindowTest, AClickWithoutAShotOrWithCloseDoesNothing) {
  screen_->image.reset();
  start();
  EXPECT_EQ(status(), (StatusLine{"the game page did not answer the screenshot (is the window connected?)", colours::kRed}));
  EXPECT_FALSE(app_->calibration.shot);
  EXPECT_EQ(text("calibration shot"), "no screenshot yet: press 'New screenshot'.");
  ASSERT_TRUE(driver_->click("calibration shot"));
  driver_->frame(2);
  EXPECT_TRUE(store().regions.empty() && app_->calibration.first_corner == std::nullopt);

  screen_->image = testing::busy_screenshot(640, 360);
  ASSERT_TRUE(driver_->click("New screenshot##calibration"));
  settle();
  pick(3);
  CalibrationActions both;
  both.close = true;
  both.click = ScreenPoint{5, 5};
  carry_out_calibration_actions(*app_, both, 19);
  EXPECT_FALSE(app_->calibration.wizard_open);
  EXPECT_EQ(store().points.count("campo_reino"), 0u);
}

TEST_F(CalibrationWindowTest, AScoreOfEightyPercentReadsAsRecognised) {
  start();
  const struct {
    double score;
    const char* text;
    ui::Rgba colour;
  } kScores[] = {
      {0.8, "✔ this screen is recognized in the screenshot (80%)", colours::kGreen},
      {0.79, "this screen is not in the screenshot (79%)", colours::kGrey},
  };
  for (const auto& c : kScores) {
    UiEvent::CalibrationShot::Image image;
    image.width = 4;
    image.height = 2;
    image.rgba.assign(4 * 2 * 4, 9);
    image.viewport_width = 4;
    image.viewport_height = 2;
    image.scores = {{"lupa", c.score}};
    app_->apply(UiEvent::CalibrationShot{std::move(image)});
    driver_->frame(2);
    const auto line = driver_->probe("calibration score");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, c.text);
    EXPECT_EQ(line->colour, c.colour);
  }
}

TEST_F(CalibrationWindowTest, AWideShotIsScaledDownAndClicksMapBackToItsPixels) {
  screen_->image = testing::busy_screenshot(2400, 600);
  screen_->viewport = {2400, 600};
  start();
  const auto shot = driver_->probe("calibration shot");
  ASSERT_TRUE(shot);
  EXPECT_LT(shot->width, 2400);
  EXPECT_NEAR(shot->height / shot->width, 600.0 / 2400.0, 0.01);
  pick(3);
  click_shot(1800, 450);
  // The pointer moves in whole window points: one is 1/scale shot pixels.
  const double tolerance = 2400.0 / shot->width;
  const ScreenPoint point = store().points.at("campo_reino");
  EXPECT_NEAR(double(point.x), 1800, tolerance);
  EXPECT_NEAR(double(point.y), 450, tolerance);

  // A smaller one is never enlarged.
  screen_->image = testing::busy_screenshot(300, 200);
  ASSERT_TRUE(driver_->click("New screenshot##calibration"));
  settle();
  EXPECT_FLOAT_EQ(driver_->probe("calibration shot")->width, 300);
}

TEST_F(CalibrationWindowTest, ASmallAreaOrAnotherViewportIsNotSaved) {
  start();
  const std::string before = tree_.read("config/calibration.json");
  click_shot(10, 10);
  click_shot(12, 12);
  EXPECT_EQ(status(), (StatusLine{"✖ the marked area is too small: click two opposite corners", colours::kRed}));
  EXPECT_EQ(store().regions.count("lupa"), 0u);
  EXPECT_FALSE(fs::exists(tree_.module() / "config" / "calib_refs" / "lupa.png"));
  EXPECT_EQ(tree_.read("config/calibration.json"), before);

  // A store without marks takes the shot's size with its first mark ...
  pick(3);
  click_shot(5, 5);
  EXPECT_EQ(store().viewport, (ViewportExtent{640, 360}));
  // ... and one with marks of another size refuses a new mark.
  screen_->viewport = {800, 600};
  ASSERT_TRUE(driver_->click("New screenshot##calibration"));
  settle();
  EXPECT_EQ(text("calibration viewport"),
            "⚠ the game window is 800x600, but the calibration was made at 640x360: posting will refuse to click "
            "until they match (or recalibrate everything).");
  pick(4);
  click_shot(7, 7);
  EXPECT_EQ(status().colour, colours::kAmber);
  EXPECT_TRUE(status().text.starts_with("⚠ the game window is 800x600")) << status().text;
  EXPECT_EQ(store().points.count("campo_x"), 0u);
  EXPECT_EQ(store().viewport, (ViewportExtent{640, 360}));
}

TEST_F(CalibrationWindowTest, WithoutAPostingWindowNothingStarts) {
  start(R"({"accounts": [{"name": "Off", "enabled": false}]})");
  EXPECT_EQ(status(), (StatusLine{"Open the game windows first: the calibration uses the posting account's window.",
                                  colours::kAmber}));
  EXPECT_FALSE(app_->calibration.calibration_busy);
  std::lock_guard lock(screen_->mutex);
  EXPECT_EQ(screen_->shots, 0);
}

}  // namespace
}  // namespace qv::muster

namespace qv::muster {
namespace {

TEST(CalibrationSteps, TheChatSlotsFollowTheChatScreenCheck) {
  Calibration store;
  EXPECT_EQ(calibration_steps(store).size(), 18u);
  store.chat_slots = {{"  houses ", {0, 0}, true}, {" ", {4, 5}, false}};
  const auto rows = calibration_step_rows(store);
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[10].entry.key, "tela_chat");
  EXPECT_EQ(rows[11].label, "Chat: houses");
  EXPECT_FALSE(rows[11].done);
  EXPECT_EQ(rows[12].label, "Chat position");
  EXPECT_TRUE(rows[12].done);
  EXPECT_FALSE(rows[12].optional);
  EXPECT_EQ(rows[13].entry.key, "botao_colar");
}

// Screen checks are matched in their area grown by 12 px and clamped to the
// shot; one without a crop, or whose grown area misses the shot, scores
// nothing.
TEST(CalibrationSteps, MatchScoresOfTheScreenChecks) {
  const RgbImage shot = testing::busy_screenshot(200, 100, 5);
  Calibration store;
  store.regions["lupa"] = {0, 0, 20, 20};  // in the corner: the grown area is clamped
  store.references["lupa"] = crop(shot, 0, 0, 20, 20);
  store.regions["tela_chat"] = {150, 60, 30, 30};  // no crop
  store.regions["tela_loja"] = {400, 300, 10, 10};  // outside the shot
  store.references["tela_loja"] = crop(shot, 0, 0, 10, 10);
  const MatchScores scores = calibration_match_scores(store, shot);
  ASSERT_EQ(scores.size(), 1u);
  EXPECT_EQ(scores[0].first, "lupa");
  EXPECT_NEAR(scores[0].second, 1.0, 1e-9);
  EXPECT_EQ(grown_area({0, 0, 20, 20}, 12, 200, 100), (ScreenRect{0, 0, 32, 32}));
  EXPECT_EQ(grown_area({190, 90, 20, 20}, 12, 200, 100), (ScreenRect{178, 78, 22, 22}));
}

}  // namespace
}  // namespace qv::muster
