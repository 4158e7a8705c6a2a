// The screen driver's own rules over a game window that is not connected:
// the status test and the log form. Its page operations are covered by the
// screen page's browser test.
#include <gtest/gtest.h>

#include <mutex>

#include "publishing/screen/window_screen_driver.hpp"

namespace qv::muster {
namespace {

TEST(WindowScreenDriver, StatusNamesTheFirstReasonAndLogLinesAreMarked) {
  std::mutex mutex;
  std::vector<std::string> lines;
  config::Account account;
  account.cdp_port = 1;  // nothing listens there
  auto window = game::GameWindow::create(account, config::Json::object(), [&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  WindowScreenDriver driver(window);

  const struct {
    bool busy;
    const char* problem;
    std::optional<std::string> status;
  } kCases[] = {
      {false, "", std::nullopt},
      {true, "", "the posting window is reconnecting"},
      {false, "RuntimeError: memory access out of bounds", "the game crashed in the posting window; waiting for it to reload"},
      {true, "RuntimeError: memory access out of bounds", "the posting window is reconnecting"},
  };
  for (const auto& c : kCases) {
    if (c.busy) window->set_busy(true);
    if (*c.problem) {
      window->traffic_capture()->set_page_problem(c.problem);
    } else {
      window->traffic_capture()->clear_page_problem();
    }
    EXPECT_EQ(driver.status(), c.status) << c.busy << " " << c.problem;
    if (c.busy) window->set_busy(false);
  }

  driver.log("opening the chat...");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "screen: opening the chat...");
  EXPECT_FALSE(driver.screenshot(std::nullopt)) << "an unreachable page gives no screenshot, not an error";
  EXPECT_FALSE(driver.click(10, 20, Millis(0), Millis(0)));
}

TEST(WindowScreenDriver, MouseEventsAreLeftButtonSingleClicks) {
  EXPECT_EQ(mouse_event_params("mousePressed", 12, 34, 1),
            (nlohmann::json{{"type", "mousePressed"}, {"x", 12.0}, {"y", 34.0}, {"button", "left"},
                            {"clickCount", 1}, {"buttons", 1}}));
  EXPECT_EQ(mouse_event_params("mouseReleased", 12, 34, 0)["buttons"], 0);
}

}  // namespace
}  // namespace qv::muster
