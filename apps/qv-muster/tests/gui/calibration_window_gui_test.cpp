// The calibration wizard and the destinations window of the real program
// under the test run's X display, driven from outside as a person would:
// "Calibration ⚠" opens "Screen calibration" as a window of its own on a
// screenshot of the connected game window (the stand-in's screen page);
// two clicks around the magnifier store its area and crop, click it in the
// game and recognise it in the next screenshot. Then a Telegram chat id is
// saved trimmed, and a test without a bot token is refused in red.
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "qv/game/game_window.hpp"
#ifdef _WIN32
#include "qv/testing/socket_owners.hpp"
#endif

// Last: it brings Xlib.
#include "window_test.hpp"

namespace qv::muster::testing {
namespace {

class CalibrationWindowGuiTest : public WindowTest {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // The test's own DevTools client below must tell the browser's socket
    // as the user's, where Wine names no owner.
    qv::testing::answer_socket_owners();
#endif
    ASSERT_NO_FATAL_FAILURE(open_desk("qv-calibration", Json{{"publisher", true}, {"post_method", "screen"}}));
  }
  void release() override { page_.reset(); }
  // The test's own DevTools client of the game tab, beside the program's.
  game::DevToolsBrowser& page() {
    if (!page_) {
      config::Account account;
      account.name = "Test";
      account.cdp_port = desk_->chromium().port();
      page_ = game::GameWindow::create(account, Json{{"browser", {{"game_url_filter", "quelvane.test"}}}}, [](const std::string&) {});
    }
    return *page_->devtools_browser();
  }

  std::shared_ptr<game::GameWindow> page_;
};

TEST_F(CalibrationWindowGuiTest, MarkTheMagnifierThenSaveATelegramChatId) {
  window_ = std::make_unique<ProgramWindow>(desk_->root(), desk_->module());
  ProgramWindow& w = *window_;
  ASSERT_FALSE(w.window().empty()) << "no main window";
  ASSERT_TRUE(wait_connected(w)) << w.log_text();
  // Once connected, the game tab shows the screen the screen route clicks on.
  ASSERT_TRUE(page().evaluate("location.href = " + Json(desk_->game().game_url() + "screen/").dump() + ", true"));
  ASSERT_TRUE(page().wait_until("!!window.__standinScreen", 20s, 50ms));
  const auto lupa = page().element_rect("#lupa");
  ASSERT_TRUE(lupa);

  const auto button = w.wait_widget("Calibration ⚠##calibration");
  ASSERT_TRUE(button);
  w.click(*button);
  const std::string wizard = w.wait_window("Screen calibration");
  ASSERT_FALSE(wizard.empty()) << "the wizard is no window of its own";
  EXPECT_TRUE(w.wait_widget("calibration step",
                            [](const auto& x) { return x["text"] == "Step 1 of 19  ·  an area with a reference image"; }));
  EXPECT_TRUE(w.wait_widget("calibration label", [](const auto& x) { return x["text"] == "Coordinates magnifier"; }));
  // The controls move down once the screenshot is shown: wait for it first.
  const auto shot = w.wait_widget("calibration shot", [](const auto& x) { return x["text"].template get<std::string>().find('x') != std::string::npos; });
  ASSERT_TRUE(shot) << w.standard_error();
  const auto advance = w.wait_widget("Go to the next step automatically");
  ASSERT_TRUE(advance);
  w.click_in(wizard, *advance);
  ASSERT_TRUE(w.wait_widget("Go to the next step automatically", [](const auto& x) { return x["text"] == "[off]"; }));

  // Two clicks a little outside the magnifier's corners, in screenshot pixels.
  const std::string size = (*shot)["text"];
  const double shot_width = std::stod(size.substr(0, size.find('x')));
  const auto& r = (*shot)["rect"];
  const double scale = r[2].get<double>() / shot_width;
  const auto at = [&](double x, double y) {
    w.click_at(wizard, int(r[0].get<double>() + x * scale + 0.5), int(r[1].get<double>() + y * scale + 0.5));
  };
  at(lupa->x - 3, lupa->y - 3);
  ASSERT_TRUE(w.wait_widget("calibration status", [](const auto& x) {
    return x["text"].template get<std::string>().starts_with("first corner at (");
  }));
  at(lupa->x + lupa->width + 3, lupa->y + lupa->height + 3);

  const auto saved = w.wait_widget("calibration status", [](const auto& x) {
    return x["text"].template get<std::string>().starts_with("✔ area of ");
  });
  ASSERT_TRUE(saved) << w.standard_error();
  const Json calibration = Json::parse(read_text(desk_->module() / "config" / "calibration.json"), nullptr, false);
  ASSERT_TRUE(calibration["regioes"].contains("lupa")) << calibration.dump();
  const Json region = calibration["regioes"]["lupa"];
  const int width = region["width"].get<int>();
  const int height = region["height"].get<int>();
  EXPECT_EQ((*saved)["text"],
            fmt::format("✔ area of {}x{} px saved — clicked in the game, taking a new screenshot...", width, height));
  EXPECT_NEAR(width, lupa->width + 6, 2);
  int png_width = 0, png_height = 0, channels = 0;
  ASSERT_TRUE(stbi_info((desk_->module() / "config" / "calib_refs" / "lupa.png").string().c_str(), &png_width, &png_height, &channels));
  EXPECT_EQ(png_width, width);
  EXPECT_EQ(png_height, height);

  // The test click opened the search, and the next shot recognises the area.
  EXPECT_TRUE(page().wait_until("window.__standinScreen.clicks.slice(-1)[0] === 'lupa'", 20s, 50ms))
      << page().evaluate("JSON.stringify(window.__standinScreen.clicks)")->dump();
  EXPECT_TRUE(page().wait_until("!document.getElementById('search').classList.contains('hidden')", 20s, 50ms));
  const auto score = w.wait_widget("calibration score", [](const auto& x) {
    return x["text"] == "✔ this screen is recognized in the screenshot (100%)";
  });
  ASSERT_TRUE(score);
  EXPECT_EQ((*score)["colour"], kGreen);

  // The wizard closes; the destinations window keeps a trimmed chat id.
  const auto close = w.wait_widget("Close##calibration");
  ASSERT_TRUE(close);
  w.click_in(wizard, *close);
  const auto external = w.wait_widget("Discord / Telegram / WhatsApp##external");
  ASSERT_TRUE(external);
  w.click(*external);
  const auto telegram = w.wait_widget("Telegram");
  ASSERT_TRUE(telegram);
  w.click(*telegram);
  const auto chat = w.wait_widget("Chat id");
  ASSERT_TRUE(chat);
  ASSERT_TRUE(w.type_into(*chat, "  -100123  "));
  for (const auto until = Clock::now() + testing::kUiLimit; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
    const Json config = Json::parse(read_text(desk_->module() / "config" / "config.json"), nullptr, false);
    if (config.is_object() && config["busca_automatica"]["destinos_externos"]["telegram_chat"] == "-100123") break;
  }
  const Json config = Json::parse(read_text(desk_->module() / "config" / "config.json"), nullptr, false);
  EXPECT_EQ(config["busca_automatica"]["destinos_externos"]["telegram_chat"], "-100123");

  const auto test = w.wait_widget("Send test message##external_test");
  ASSERT_TRUE(test);
  w.click(*test);
  const auto refused = w.wait_widget("external status", [](const auto& x) {
    return x["text"] == "Telegram: the bot token looks like 908172:QRS... (from @BotFather)";
  });
  ASSERT_TRUE(refused) << w.standard_error();
  EXPECT_EQ((*refused)["colour"], kRed);
  EXPECT_EQ(w.log_text().find("test: "), std::string::npos) << "nothing was sent";
}

}  // namespace
}  // namespace qv::muster::testing
