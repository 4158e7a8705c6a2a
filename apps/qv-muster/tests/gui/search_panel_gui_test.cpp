// The search panel of the real program under the test run's X display,
// with a chromium on the account's port showing the game stand-in, driven
// from outside as a person would: the blocked list applied when its box is
// left, a manual search of realm 9 that turns its queue line green, and a
// listing-only auto search of one cycle that ends "stopped" in grey.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

// Last: it brings Xlib.
#include "window_test.hpp"

namespace qv::muster::testing {
namespace {

constexpr auto kSearchLimit = 180s;

class SearchPanelWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    // One account posting through the game socket; realm 9 has a known server.
    ASSERT_NO_FATAL_FAILURE(open_desk("qv-search-panel", Json{{"publisher", true}, {"post_method", "socket"}}));
    std::ofstream(desk_->module() / "config" / "realms.json") << Json{{"hosts", {{"9", desk_->game().realm_host(9)}}}};
  }
};

TEST_F(SearchPanelWindowTest, BlockedListManualSearchAndAListingOnlyAutoSearch) {
  ASSERT_FALSE(desk_->game().planted_houses(9).empty());
  window_ = std::make_unique<ProgramWindow>(desk_->root(), desk_->module());
  ProgramWindow& w = *window_;
  ASSERT_FALSE(w.window().empty()) << "no main window";
  ASSERT_TRUE(wait_connected(w)) << w.log_text();

  // The blocked box is applied when the user clicks elsewhere.
  const auto blocked = w.wait_widget("Blocked realms box");
  ASSERT_TRUE(blocked);
  ASSERT_TRUE(w.type_into(*blocked, "12, 13, 12 0 007"));
  const auto heading = w.wait_widget("Queue progress");
  ASSERT_TRUE(heading);
  w.click(*heading);
  EXPECT_TRUE(w.log_has("blocked realms: 12, 13, 7")) << w.log_text();
  EXPECT_EQ(Json::parse(read_text(desk_->module() / "config" / "reinos_bloqueados.json"), nullptr, false),
            Json::parse(R"({"reinos": [7, 12, 13]})"));
  EXPECT_TRUE(w.wait_widget("blocked count", [](const auto& x) { return x["text"] == "3 blocked realm(s)"; }));

  // A manual search of realm 9, answered Yes, turns its line green.
  const auto manual = w.wait_widget("Manual search box");
  ASSERT_TRUE(manual);
  ASSERT_TRUE(w.type_into(*manual, "9"));
  const auto search = w.wait_widget("Search##manual");
  ASSERT_TRUE(search);
  w.click(*search);
  ASSERT_TRUE(w.answer_box("Start the search?"));
  auto found = w.wait_widget("queue K9", [](const auto& x) { return x["text"] == "K9  —  found"; }, kSearchLimit);
  ASSERT_TRUE(found) << w.log_text();
  EXPECT_EQ((*found)["colour"], kGreen);
  // The queue lines sit at the foot of the side panel, below the window's
  // edge under the suite's top bar: the wheel brings them into view.
  w.wheel_down_over(*manual, 10);
  found = w.wait_widget("queue K9", [](const Json& x) { return x["rect"][1].get<double>() + x["rect"][3].get<double>() < 640; });
  ASSERT_TRUE(found) << "the queue line stays below the window's edge";
  // Smoothed small text never shows the exact colour: count clearly green pixels.
  EXPECT_GT(w.pixels_where(*found, [](int r, int g, int b) { return g > r + 50 && g > b + 40; }), 10)
      << "no green on screen where the line is";
  ASSERT_TRUE(w.wait_widget("Search##manual", [](const auto&) { return true; }, kSearchLimit)) << w.log_text();

  // "Send to chat" unticked: an auto search of one cycle over base 10 (its
  // neighbour 9 has a known server) only lists, then ends "stopped".
  const auto posting = w.wait_widget("Send to chat");
  ASSERT_TRUE(posting);
  w.click(*posting);
  EXPECT_TRUE(w.wait_widget("Send to chat", [](const auto& x) { return x["text"] == "Send to chat [off]"; }));
  const struct {
    const char* label;
    const char* text;
  } fields[] = {{"Base realm", "10"}, {"No. of realms", "1"}, {"No. of cycles", "1"}};
  for (const auto& field : fields) {
    const auto box = w.wait_widget(field.label);
    ASSERT_TRUE(box) << field.label;
    ASSERT_TRUE(w.type_into(*box, field.text)) << field.label;
  }
  const auto start = w.wait_widget("Auto search##auto");
  ASSERT_TRUE(start);
  w.click(*start);
  ASSERT_TRUE(w.answer_box("Start the auto search?"));
  // The status was "stopped" before the run too: wait for the run's end first.
  for (const auto until = Clock::now() + kSearchLimit;
       Clock::now() < until && w.log_text().find("Final summary: ") == std::string::npos;) {
    std::this_thread::sleep_for(100ms);
  }
  const std::string log = w.log_text();
  EXPECT_NE(log.find("AUTO SEARCH STARTED at "), std::string::npos) << log;
  EXPECT_NE(log.find("CYCLE 1/1 STARTED at "), std::string::npos) << log;
  EXPECT_NE(log.find("· listed only"), std::string::npos) << log;
  ASSERT_NE(log.find("Final summary: 1 cycle(s), 1 realm(s), "), std::string::npos) << log;
  const auto stopped = w.wait_widget("search status", [](const auto& x) { return x["text"] == "stopped"; });
  ASSERT_TRUE(stopped);
  EXPECT_EQ((*stopped)["colour"], kGrey);
  EXPECT_TRUE(w.wait_widget("Auto search##auto"));
}

}  // namespace
}  // namespace qv::muster::testing
