// The real program under the test run's X display with a chromium on the
// account's port showing the game stand-in, driven from outside as a person
// would: it connects by itself, "Copy" fills the desktop's clipboard, "Clear"
// asks and empties the list, "Disconnect" disconnects, and closing the
// window ends it with code 0. Widgets are found through the program's
// widget probe file; on a failure the screen is kept as a picture.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

// Last: it brings Xlib.
#include "window_test.hpp"

namespace qv::muster::testing {
namespace {

class HousesWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_desk("qv-houses-window"));
    // Newest first: K12, then K13.
    std::ofstream(desk_->module() / "logs" / "casas_mercenarios.json") << R"([
      {"k": 13, "x": 1, "y": 2, "marchas": 0, "jogadores": 0, "unidades": 0, "primeira_chegada": null, "quando": "2024-05-01T10:00:00"},
      {"k": 12, "x": 216, "y": 232, "marchas": 1, "jogadores": 1, "unidades": 5, "primeira_chegada": 1.0, "quando": "2024-05-01T13:45:10"}])";
  }

  void start_program() {
    window_ = std::make_unique<ProgramWindow>(desk_->root(), desk_->module());
    ASSERT_FALSE(window_->window().empty()) << "no main window";
  }
};

TEST_F(HousesWindowTest, ConnectsCopiesClearsDisconnectsAndClosesWithCodeZero) {
  start_program();
  ProgramWindow& w = *window_;

  // The watcher finds the browser on the account's port and connects it.
  const auto dot = wait_connected(w);
  ASSERT_TRUE(dot) << w.log_text();
  EXPECT_EQ((*dot)["colour"], kGreen);
  ASSERT_TRUE(w.wait_widget("Disconnect", [](const auto&) { return true; }, kConnectLimit));
  EXPECT_TRUE(w.log_has("1 of 1 window(s) ready: Account 1", kConnectLimit));

  // "Copy" puts the houses on the desktop's clipboard, newest first.
  const auto copy = w.wait_widget("Copy");
  ASSERT_TRUE(copy);
  w.click(*copy);
  ASSERT_TRUE(w.log_has("2 house(s) copied."));
  EXPECT_EQ(qv::muster::testing::clipboard_text(), "K12 X:216 Y:232\nK13 X:1 Y:2");

  // "Clear" asks; Yes (the box's default button) empties list and file.
  const auto clear = w.wait_widget("Clear");
  ASSERT_TRUE(clear);
  w.click(*clear);
  ASSERT_TRUE(w.answer_box("Clear")) << "no question box";
  for (const auto until = Clock::now() + kUiLimit;
       Clock::now() < until && read_text(desk_->module() / "logs" / "casas_mercenarios.json") != "[]";) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(read_text(desk_->module() / "logs" / "casas_mercenarios.json"), "[]");

  // "Disconnect" drops the connection and says so.
  const auto disconnect = w.wait_widget("Disconnect");
  ASSERT_TRUE(disconnect);
  w.click(*disconnect);
  EXPECT_TRUE(w.log_has("Disconnected from all windows."));
  EXPECT_TRUE(w.wait_widget("Connect to Game"));

  ASSERT_TRUE(qv::muster::testing::request_close(w.window()));
  EXPECT_EQ(w.program().wait_exit(kUiLimit), 0) << w.standard_error();
  EXPECT_TRUE(desk_->chromium().alive()) << "the browser stays open when close_on_exit is off";
}

}  // namespace
}  // namespace qv::muster::testing
