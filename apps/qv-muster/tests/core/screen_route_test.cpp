// The screen route over a scripted game screen: screenshots are drawn from
// what the game shows, and clicks on calibrated places change it.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>
#include <set>

#include "publishing/screen/screen_route.hpp"
#include "screen_images.hpp"

namespace qv::muster {
namespace {

using namespace std::chrono_literals;

constexpr ViewportExtent kViewport{400, 300};

// A picture no other part of the screen resembles.
RgbImage noise(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  std::mt19937 random(seed);
  RgbImage image = make_rgb(width, height, 0, 0, 0);
  for (auto& v : image.pixels) v = std::uint8_t(random());
  return image;
}

// What the scripted game shows, and where.
struct FakeGame {
  std::set<std::string> showing = {"lupa"};
  std::map<std::string, RgbImage> looks;      // each screen's picture
  std::map<std::string, ScreenRect> where;    // and its place
  RgbImage background = testing::busy_screenshot(400, 300, 11);
  std::optional<ScreenPoint> stray_x;         // a window with a red 'X' at this corner
  std::string selected_chat;
  std::vector<std::string> sent;              // chats in which the house was sent

  RgbImage draw() const {
    RgbImage image = background;
    for (const auto& key : showing) {
      const ScreenRect& r = where.at(key);
      const RgbImage& look = looks.at(key);
      for (std::uint32_t y = 0; y < look.height; ++y) {
        std::copy_n(look.at(0, y), look.width * 3,
                    &image.pixels[(std::size_t(r.top + y) * image.width + r.left) * 3]);
      }
    }
    if (stray_x) testing::draw_close_x(image, std::uint32_t(stray_x->x), std::uint32_t(stray_x->y), 24);
    return image;
  }
};

class ScriptedDriver : public ScreenDriver {
 public:
  explicit ScriptedDriver(FakeGame& game) : game_(game) {}

  std::optional<RgbImage> screenshot(const std::optional<ScreenRect>& area) override {
    ++screenshots;
    const RgbImage whole = game_.draw();
    if (!area) return whole;
    const auto right = std::min<std::int64_t>(area->left + area->width, whole.width);
    const auto bottom = std::min<std::int64_t>(area->top + area->height, whole.height);
    return crop(whole, std::uint32_t(area->left), std::uint32_t(area->top), std::uint32_t(right - area->left),
                std::uint32_t(bottom - area->top));
  }
  Result<void> click(std::int64_t x, std::int64_t y, Millis, Millis) override {
    clicks.push_back({x, y});
    if (on_click) on_click(ScreenPoint{x, y});
    return {};
  }
  Result<void> type_text(const std::string& text) override {
    typed.push_back(text);
    return {};
  }
  bool activate() override { return true; }
  void log(const std::string& line) override { lines.push_back(line); }
  void sleep(Millis d) override { elapsed += d; }
  ViewportExtent viewport_size() override { return viewport; }
  std::optional<std::string> status() override { return status_text; }
  Clock::TimePoint now() override { return Clock::TimePoint(elapsed); }

  std::function<void(ScreenPoint)> on_click;
  std::vector<ScreenPoint> clicks;
  std::vector<std::string> typed;
  std::vector<std::string> lines;
  Millis elapsed{0};
  int screenshots = 0;
  ViewportExtent viewport = kViewport;
  std::optional<std::string> status_text;

 private:
  FakeGame& game_;
};

// A complete calibration of the scripted screen, and a game that plays along.
struct ScreenRig {
  ScreenRig() {
    const std::pair<const char*, ScreenRect> screens[] = {
        {"lupa", {10, 10, 24, 24}},          {"tela_coordenadas", {100, 40, 24, 24}},
        {"tela_mercenario", {160, 100, 24, 24}}, {"tela_chat", {250, 10, 24, 24}},
        {"tela_loja", {300, 200, 24, 24}},   {"tela_cidade", {10, 250, 24, 24}}};
    std::uint32_t seed = 20;
    for (const auto& [key, rect] : screens) {
      game_.where[key] = rect;
      game_.looks[key] = noise(24, 24, seed++);
    }
    Calibration& c = shared_->calibration;
    c.viewport = kViewport;
    for (const char* key : {"lupa", "tela_coordenadas", "tela_mercenario", "tela_chat"}) {
      c.regions[key] = game_.where[key];
      c.references[key] = game_.looks[key];
    }
    c.points = {{"campo_reino", {100, 80}}, {"campo_x", {130, 80}},     {"campo_y", {160, 80}},
                {"botao_go", {190, 80}},    {"casa", {200, 150}},       {"botao_copiar", {220, 150}},
                {"menu_chat", {380, 10}},   {"botao_colar", {300, 280}}, {"botao_enviar", {350, 280}}};
    c.chat_slots = {{"Houses", {260, 60}, true}, {"Off", {260, 75}, false}, {"Trade", {260, 90}, true}};

    auto driver = std::make_unique<ScriptedDriver>(game_);
    driver_ = driver.get();
    driver_->on_click = [this](ScreenPoint p) { play(p); };
    route_ = std::make_unique<ScreenRoute>("Main", testing::close_x_image(24), shared_, std::move(driver));
  }

  // The game's answer to a click at `p`.
  void play(ScreenPoint p) {
    auto at = [&](const char* key) { return p == shared_->calibration.points.at(key); };
    auto on = [&](const char* key) { return p == game_.where.at(key).centre(); };
    if (on("lupa")) game_.showing.insert("tela_coordenadas");
    if (at("botao_go")) game_.showing.erase("tela_coordenadas");
    if (at("casa") && house_opens_) game_.showing.insert("tela_mercenario");
    if (at("menu_chat") && chat_opens_) {
      game_.showing.erase("tela_mercenario");
      game_.showing.insert("tela_chat");
    }
    for (const ChatSlot& slot : shared_->calibration.chat_slots) {
      if (p == slot.position) game_.selected_chat = slot.name;
    }
    if (at("botao_enviar")) {
      game_.sent.push_back(game_.selected_chat);
      if (send_closes_chat_) game_.showing.erase("tela_chat");
    }
    if (shared_->calibration.points.count("fechar_loja") && at("fechar_loja") && shop_closes_) {
      game_.showing.erase("tela_loja");
    }
    if (shared_->calibration.regions.count("botao_cidade_mapa") &&
        p == shared_->calibration.regions.at("botao_cidade_mapa").centre() && city_button_works_) {
      game_.showing.insert("lupa");
    }
    if (game_.stray_x && p.x == game_.stray_x->x + 12 && p.y == game_.stray_x->y + 12) {
      game_.stray_x.reset();
      game_.showing.insert("lupa");
    }
  }

  void calibrate_shop() {
    Calibration& c = shared_->calibration;
    c.regions["tela_loja"] = game_.where["tela_loja"];
    c.references["tela_loja"] = game_.looks["tela_loja"];
    c.points["fechar_loja"] = {330, 200};
  }

  PostOutcome post(StopFlag stop = nullptr) { return route_->post(HouseRecord{{}, 12, 216, 232}, stop); }

  std::vector<FailedChat> every_chat_fails(const std::string& text) {
    return {{"Houses (screen)", text}, {"Trade (screen)", text}};
  }

  FakeGame game_;
  std::shared_ptr<SharedCalibration> shared_ = std::make_shared<SharedCalibration>();
  ScriptedDriver* driver_ = nullptr;
  std::unique_ptr<ScreenRoute> route_;
  bool house_opens_ = true;
  bool send_closes_chat_ = false;
  bool shop_closes_ = true;
  bool city_button_works_ = true;
  bool chat_opens_ = true;
};

class ScreenRouteTest : public ::testing::Test, public ScreenRig {};

TEST_F(ScreenRouteTest, PostsInEveryActiveChatInOrder) {
  const PostOutcome outcome = post();
  ASSERT_TRUE(outcome.failed.empty()) << outcome.failed.front().second;
  EXPECT_TRUE(outcome.any_posted);
  // Each chat: its place, 0.6 s, paste and send with 0.5 s after each.
  EXPECT_EQ(outcome.posted, (std::vector<PostedEntry>{{1600, "Houses", "screen"}, {1600, "Trade", "screen"}}));
  EXPECT_EQ(game_.sent, (std::vector<std::string>{"Houses", "Trade"}));
  EXPECT_EQ(driver_->typed, (std::vector<std::string>{"12", "216", "232"}));
  EXPECT_EQ(driver_->lines,
            (std::vector<std::string>{"opening the coordinate search...", "K12 X:216 Y:232...",
                                      "copying the coordinates...", "opening the chat...", "posting in 'Houses'...",
                                      "posting in 'Trade'..."}));
  const ScreenPoint menu = shared_->calibration.points.at("menu_chat");
  EXPECT_EQ(std::count(driver_->clicks.begin(), driver_->clicks.end(), menu), 1)
      << "the chat screen stayed open, so the second chat does not reopen it";
}

TEST_F(ScreenRouteTest, SecondChatReopensAChatScreenThatClosed) {
  send_closes_chat_ = true;
  const PostOutcome outcome = post();
  EXPECT_EQ(outcome.posted.size(), 2u);
  const ScreenPoint menu = shared_->calibration.points.at("menu_chat");
  EXPECT_EQ(std::count(driver_->clicks.begin(), driver_->clicks.end(), menu), 2);
}

TEST_F(ScreenRouteTest, RefusalsBeforeAnyClick) {
  const struct {
    const char* name;
    std::function<void(ScreenRig&)> arrange;
    std::string error;
  } kCases[] = {
      {"window size", [](ScreenRig& t) { t.shared_->calibration.viewport = {1280, 721}; t.driver_->viewport = {1280, 720}; },
       "the game window is 1280x720 but the calibration was made at 1280x721: resize the window to 1280x721 or "
       "recalibrate"},
      {"window unusable", [](ScreenRig& t) { t.driver_->status_text = "the posting window is reconnecting"; },
       "the posting window is reconnecting"},
      {"incomplete", [](ScreenRig& t) { t.shared_->calibration.points.erase("casa"); t.shared_->calibration.references.erase("lupa"); },
       "screen calibration incomplete: missing Coordinates magnifier, Mercenary Exchange"},
  };
  for (const auto& c : kCases) {
    ScreenRig& t = *this;
    const Calibration saved = shared_->calibration;
    c.arrange(t);
    driver_->clicks.clear();
    EXPECT_EQ(post().failed, every_chat_fails(c.error)) << c.name;
    EXPECT_TRUE(driver_->clicks.empty()) << c.name;
    shared_->calibration = saved;
    driver_->viewport = kViewport;
    driver_->status_text.reset();
  }
  // Without a recorded size the window is not measured against it.
  shared_->calibration.viewport = {0, 0};
  driver_->viewport = {1280, 720};
  EXPECT_TRUE(post().any_posted);
}

TEST_F(ScreenRouteTest, NoActiveChatMeansDisabledAndEmptyOutcome) {
  EXPECT_TRUE(route_->is_enabled());
  route_->enabled_flag()->store(false);
  EXPECT_FALSE(route_->is_enabled());
  route_->enabled_flag()->store(true);
  for (ChatSlot& slot : shared_->calibration.chat_slots) slot.active = false;
  EXPECT_FALSE(route_->is_enabled());
  const PostOutcome outcome = post();
  EXPECT_TRUE(outcome.posted.empty());
  EXPECT_TRUE(outcome.failed.empty());
  EXPECT_FALSE(outcome.any_posted);
}

TEST_F(ScreenRouteTest, HiddenMagnifier) {
  const std::string kNotCalibrated =
      "the magnifier is not on screen and the 'City / Map button' is not calibrated. Check the game, or calibrate "
      "it.";
  const std::string kCrashed =
      "the magnifier did not appear after 3 tries (shop check, City / Map button, 2 s wait): the game may have "
      "crashed. Check the game window.";
  const std::string kShop =
      "the shop stayed open after 3 tries to close it. Close it in the game, or recalibrate 'Close the shop'.";
  const struct {
    const char* name;
    std::function<void(ScreenRig&)> arrange;
    std::string error;  // empty: the post goes through
    std::vector<std::string> first_lines;
  } kCases[] = {
      {"no City / Map button", [](ScreenRig&) {}, kNotCalibrated, {}},
      {"City / Map button does not help",
       [](ScreenRig& t) {
         t.shared_->calibration.regions["botao_cidade_mapa"] = {60, 250, 10, 10};
         t.city_button_works_ = false;
       },
       kCrashed,
       {"the magnifier is not on screen (try 1/3): clicking the City / Map button...",
        "the magnifier is not on screen (try 2/3): clicking the City / Map button...",
        "the magnifier is not on screen (try 3/3): clicking the City / Map button..."}},
      {"City / Map button brings the map",
       [](ScreenRig& t) { t.shared_->calibration.regions["botao_cidade_mapa"] = {60, 250, 10, 10}; }, "",
       {"the magnifier is not on screen (try 1/3): clicking the City / Map button...",
        "opening the coordinate search..."}},
      {"shop that will not close",
       [](ScreenRig& t) {
         t.calibrate_shop();
         t.game_.showing.insert("tela_loja");
         t.shop_closes_ = false;
       },
       kShop, {"the shop is open; closing it..."}},
      {"shop over the map",
       [](ScreenRig& t) {
         t.calibrate_shop();
         t.game_.showing.insert("tela_loja");
         t.shop_closes_ = true;
         t.city_button_works_ = false;
         t.shared_->calibration.regions["botao_cidade_mapa"] = {60, 250, 10, 10};
       },  // the shop is closed before the City / Map button is tried
       kCrashed, {"the shop is open; closing it...", "the magnifier is not on screen (try 1/3): clicking the City / Map button..."}},
      {"stray window",
       [](ScreenRig& t) { t.game_.stray_x = ScreenPoint{200, 200}; },
       "", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScreenRig t;
    t.game_.showing.erase("lupa");
    c.arrange(t);
    const PostOutcome outcome = t.post();
    if (c.error.empty()) {
      EXPECT_TRUE(outcome.any_posted);
    } else {
      EXPECT_EQ(outcome.failed, t.every_chat_fails(c.error));
    }
    ASSERT_GE(t.driver_->lines.size(), c.first_lines.size());
    EXPECT_EQ(std::vector<std::string>(t.driver_->lines.begin(), t.driver_->lines.begin() + c.first_lines.size()),
              c.first_lines);
    if (c.error == kNotCalibrated) {
      EXPECT_TRUE(t.driver_->clicks.empty()) << "no City / Map click";
    }
  }
}

TEST_F(ScreenRouteTest, StrayWindowIsClosedWithTheBuiltInTemplate) {
  game_.showing.erase("lupa");
  game_.stray_x = ScreenPoint{200, 200};
  const PostOutcome outcome = post();
  EXPECT_TRUE(outcome.any_posted);
  ASSERT_FALSE(driver_->lines.empty());
  EXPECT_TRUE(std::regex_match(driver_->lines.front(), std::regex(R"(window with an 'X' detected \(\d+%\); closing\.\.\.)")))
      << driver_->lines.front();
  EXPECT_EQ(driver_->clicks.front(), (ScreenPoint{212, 212}));
}

TEST_F(ScreenRouteTest, CalibratedCloseXReplacesTheBuiltInOnlyWhenTheStepIsDone) {
  // A crop that matches nothing on screen shows which template was used.
  const struct {
    const char* name;
    bool with_region;
    bool closed;
  } kCases[] = {{"calibrated: its crop is used", true, false},
                {"a crop left without its area: the built-in is used", false, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScreenRig t;
    t.game_.showing.erase("lupa");
    t.game_.stray_x = ScreenPoint{200, 200};
    t.shared_->calibration.references["fechar_x"] = noise(24, 24, 99);
    if (c.with_region) t.shared_->calibration.regions["fechar_x"] = {190, 190, 44, 44};
    EXPECT_EQ(t.post().any_posted, c.closed);
    EXPECT_EQ(!t.game_.stray_x.has_value(), c.closed);
  }
}

TEST_F(ScreenRouteTest, HouseThatNeverOpens) {
  house_opens_ = false;
  const PostOutcome outcome = post();
  ASSERT_EQ(outcome.failed.size(), 2u);
  EXPECT_TRUE(std::regex_match(outcome.failed[0].second,
                               std::regex(R"(the house window did not open after 3 clicks \(best match \d+%\): the house may be gone\.)")))
      << outcome.failed[0].second;
  const ScreenPoint house = shared_->calibration.points.at("casa");
  EXPECT_EQ(std::count(driver_->clicks.begin(), driver_->clicks.end(), house), 3);
  EXPECT_NE(std::find(driver_->lines.begin(), driver_->lines.end(), "the house did not open; clicking again (3th time)..."),
            driver_->lines.end());
}

TEST_F(ScreenRouteTest, ScreenThatNeverComes) {
  chat_opens_ = false;
  const PostOutcome outcome = post();
  ASSERT_EQ(outcome.failed.size(), 2u);
  EXPECT_EQ(outcome.failed[0].second.substr(0, 56), "the screen 'tela_chat' did not appear after 3 tries (bes");
  EXPECT_NE(std::find(driver_->lines.begin(), driver_->lines.end(),
                      "screen 'tela_chat' did not open; clicking again (2th time)..."),
            driver_->lines.end());
}

TEST_F(ScreenRouteTest, StopDuringTheChatsEndsAfterTheCurrentOne) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  shared_->calibration.chat_slots.push_back({"Late", {260, 120}, true});
  const ScreenPoint trade = {260, 90};
  driver_->on_click = [this, stop, trade](ScreenPoint p) {
    play(p);
    if (p == trade) stop->store(true);
  };
  const PostOutcome outcome = post(stop);
  EXPECT_EQ(outcome.posted, (std::vector<PostedEntry>{{1600, "Houses", "screen"}}));
  EXPECT_EQ(outcome.failed, (std::vector<FailedChat>{{"Trade (screen)", "stopped"}}));
  EXPECT_EQ(game_.sent, (std::vector<std::string>{"Houses"}));
}

}  // namespace
}  // namespace qv::muster
