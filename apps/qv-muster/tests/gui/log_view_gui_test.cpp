// The log view of the real program under the test run's X display, read
// from outside: lines naming accounts in Arabic and in Hebrew letters are
// drawn with those letters (the probe counts no character without a glyph,
// and the screenshot shows them), and a line wider than the view scrolls
// sideways until its end is in view.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

// Last: it brings Xlib.
#include "window_test.hpp"

namespace qv::muster::testing {
namespace {

// Two accounts, each on its own browser showing the game stand-in; the
// Hebrew name is long enough for the lines naming it to run past the view's
// edge.
const std::string kArabic = "فارس الصحراء";
const std::string kHebrew =
    "אביר המדבר הגדול מכל האבירים שבממלכה הרחוקה שמעבר להרים ולימים ומעבר לנהרות ולמדבריות הגדולים שבארץ "
    "ושומר השערים של העיר העתיקה";

class LogViewWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_desk("qv-log-view", Json{{"name", kArabic}}));
    qv::testing::ChromiumOptions browser;
    browser.game_port = desk_->game().port();
    browser.start_url = desk_->game().game_url();
    auto second = DeskBrowser::start(browser);
    ASSERT_TRUE(second) << second.error();
    second_ = std::move(*second);
    const Json accounts = {
        {"accounts",
         {{{"name", kArabic}, {"cdp_port", desk_->chromium().port()}, {"profile_dir", (desk_->root() / "p1").string()}},
          {{"name", kHebrew},
           {"cdp_port", second_->port()},
           {"profile_dir", (desk_->root() / "p2").string()}}}}};
    std::ofstream(desk_->root() / "config" / "accounts.json") << accounts;
  }

  void release() override { second_.reset(); }

  // The latest probe's last log line holding `part` and not `other`, in
  // the rows the view shows, once there is one.
  std::optional<Json> log_line_with(const std::string& part, const std::string& other,
                                    Clock::duration limit = kUiLimit) const {
    for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
      const auto probe = Json::parse(testing::read_text(desk_->root() / "probe.json"), nullptr, false);
      if (!probe.is_array()) continue;
      std::optional<Json> view;
      for (const auto& widget : probe) {
        if (widget["label"] == "log_view") view = widget;
      }
      if (!view) continue;
      std::optional<Json> found;
      for (const auto& widget : probe) {
        const std::string text = widget["text"];
        const double top = widget["rect"][1];
        const bool in_view = top >= (*view)["rect"][1].get<double>() &&
                             top + widget["rect"][3].get<double>() <= bottom_end(*view);
        if (widget["label"].get<std::string>().rfind("log_line:", 0) == 0 && in_view &&
            text.find(part) != std::string::npos && text.find(other) == std::string::npos) {
          found = widget;
        }
      }
      if (found) return found;
    }
    return std::nullopt;
  }

  // The widest log line of the latest probe in the rows the view shows.
  std::optional<Json> widest_line_in_view() const {
    const auto probe = Json::parse(testing::read_text(desk_->root() / "probe.json"), nullptr, false);
    if (!probe.is_array()) return std::nullopt;
    std::optional<Json> view;
    for (const auto& widget : probe) {
      if (widget["label"] == "log_view") view = widget;
    }
    if (!view) return std::nullopt;
    std::optional<Json> widest;
    for (const auto& widget : probe) {
      const double top = widget["rect"][1];
      if (widget["label"].get<std::string>().rfind("log_line:", 0) != 0 || top < (*view)["rect"][1].get<double>() ||
          top + widget["rect"][3].get<double>() > bottom_end(*view)) {
        continue;
      }
      if (!widest || widget["rect"][2].get<double>() > (*widest)["rect"][2].get<double>()) widest = widget;
    }
    return widest;
  }

  // Puts the pointer on the middle of the view as the latest probe places
  // it (the view grows with the log, and a sideways scroll bar pushes it
  // up), and gives the window the keyboard: the toolkit follows the pointer
  // only there. The view, or nothing when none came.
  std::optional<Json> point_at_view() const {
    const auto view = window_->wait_widget("log_view");
    if (!view) return std::nullopt;
    const auto& r = (*view)["rect"];
    raise_and_focus(window_->window());
    move_pointer_in(window_->window(), int(r[0].get<double>() + r[2].get<double>() / 2),
                    int(r[1].get<double>() + r[3].get<double>() / 2));
    std::this_thread::sleep_for(150ms);
    return view;
  }

  static double bottom_end(const Json& widget) {
    return widget["rect"][1].get<double>() + widget["rect"][3].get<double>();
  }

  std::unique_ptr<DeskBrowser> second_;
};

double right_end(const Json& widget) { return widget["rect"][0].get<double>() + widget["rect"][2].get<double>(); }

TEST_F(LogViewWindowTest, ArabicAndHebrewLinesShowTheirLettersAndALongLineScrollsToItsEnd) {
  window_ = std::make_unique<ProgramWindow>(desk_->root(), desk_->module());
  ProgramWindow& w = *window_;
  ASSERT_FALSE(w.window().empty()) << "no main window";
  // The watcher connects both windows, each saying so in lines naming it.
  ASSERT_TRUE(w.log_has("[" + kHebrew + "] waiting for the game to load in this window...", kConnectLimit));
  // The page's messages keep coming: the view is scrolled to its top and
  // one wheel step down (three rows), where it then stays, showing six of
  // the eight lines the two windows wrote while connecting, four each.
  const auto view = point_at_view();
  ASSERT_TRUE(view);
  wheel(-40, 20ms);
  ASSERT_TRUE(log_line_with("known realms in config/realms.json", "\n")) << "the view did not scroll to its top";
  wheel(1);

  const auto arabic = log_line_with(kArabic, kHebrew);
  ASSERT_TRUE(arabic) << w.log_text();
  EXPECT_EQ((*arabic)["missing_glyphs"], 0) << (*arabic)["text"];
  const auto hebrew = log_line_with(kHebrew, kArabic);
  ASSERT_TRUE(hebrew) << w.log_text();
  EXPECT_EQ((*hebrew)["missing_glyphs"], 0) << (*hebrew)["text"];
  // The screenshot shows the letters: the text colour fills part of the
  // rows (a row of "?" would too, which the probe above rules out).
  const auto lit = [](int r, int g, int b) { return r > 120 && g > 120 && b > 120; };
  EXPECT_GT(w.wait_pixels(*arabic, lit, 20), 20);
  EXPECT_GT(w.wait_pixels(*hebrew, lit, 20), 20);
  const fs::path shot = fs::temp_directory_path() / "qv-log-view-scripts.png";
  save_window_picture(w.window(), shot);
  std::cout << "log view screenshot: " << shot << "\n";

  // A Hebrew line runs past the view's right edge; scrolling sideways over
  // the view brings its end into view.
  const auto wide = widest_line_in_view();
  ASSERT_TRUE(wide);
  ASSERT_GT(right_end(*wide), right_end(*view)) << "the lines fit the view; make the name longer";
  // Shift with the wheel scrolls sideways; the toolkit reads the keys held
  // once a frame, so Shift stays down across the steps.
  ASSERT_TRUE(point_at_view());
  key_down("shift");
  std::this_thread::sleep_for(150ms);
  std::optional<Json> scrolled;
  for (int step = 0; step < 80 && !scrolled; ++step) {
    wheel(1);
    scrolled = log_line_with((*wide)["text"], "\n", 200ms);
    if (scrolled && right_end(*scrolled) > right_end(*view) + 1) scrolled.reset();
  }
  key_up("shift");
  ASSERT_TRUE(scrolled) << "the end of the line never came into view";
  EXPECT_LT((*scrolled)["rect"][0].get<double>(), (*wide)["rect"][0].get<double>());
  save_window_picture(w.window(), fs::temp_directory_path() / "qv-log-view-end.png");

  ASSERT_TRUE(qv::muster::testing::request_close(w.window()));
  EXPECT_EQ(w.program().wait_exit(kUiLimit), 0) << w.standard_error();
}

}  // namespace
}  // namespace qv::muster::testing
