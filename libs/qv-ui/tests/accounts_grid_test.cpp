// The accounts grid and the posting accounts as a person uses them, on
// headless frames of the Settings window: clicks and typing by label, the
// widget probe read back, Save's files checked.
#include "qv/ui/accounts_grid.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "qv/config/json_files.hpp"
#include "qv/testing/frame_driver.hpp"
#include "qv/testing/temp_dir.hpp"
#include "qv/ui/settings_window.hpp"

namespace qv::ui {
namespace {
namespace fs = std::filesystem;
using config::Json;

class AccountsGridTest : public ::testing::Test {
 protected:
  // Opens the window over an accounts file holding `accounts`.
  void open(const std::string& accounts) {
    fs::create_directories(paths_.accounts_file.parent_path());
    std::ofstream(paths_.accounts_file) << accounts;
    window_ = open_settings_window(paths_, true);
    driver_.frame(2);
  }

  std::string text(const std::string& label) const {
    const auto widget = driver_.probe(label);
    return widget ? widget->text : "<not drawn>";
  }

  void save() {
    ASSERT_TRUE(driver_.click("Save##settings"));
    ASSERT_EQ(window_->status_colour, settings_status::kGreen) << window_->status;
  }

  std::vector<std::string> saved_names() const {
    std::vector<std::string> names;
    const Json file = config::read_json_object(paths_.accounts_file);
    for (const auto& account : file["accounts"]) names.push_back(account["name"]);
    return names;
  }

  qv::testing::TempDir root_;
  config::ConfigPaths paths_ = config::config_paths(root_.path());
  std::optional<SettingsWindow> window_;
  GuiContext gui_ = GuiContext::headless();
  qv::testing::FrameDriver driver_{[this] {
                                     if (window_) {
                                       show_settings_window(gui_, "settings", {"Settings", {1040, 720}, {900, 500}},
                                                            *window_);
                                     }
                                   },
                                   ImVec2(1040, 720)};
};

TEST_F(AccountsGridTest, AlwaysFourRowsFillingOneAddsAnAccountEmptyingOneDropsIt) {
  open(R"({"accounts": [{"name": "A"}, {"name": "B"}, {"name": "C"}, {"name": "D"}, {"name": "E"}, {"name": "F"}]})");
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(driver_.probe("Name##row" + std::to_string(n))) << n;
  EXPECT_FALSE(driver_.probe("Name##row5"));
  EXPECT_EQ(text("Name##row4"), "D");

  open(R"({"accounts": [{"name": "A", "cdp_port": 9222}, {"name": "B", "login": "b@x", "cdp_port": 9223}]})");
  EXPECT_EQ(text("Active##row3"), "[off]");
  ASSERT_TRUE(driver_.type("Name##row3", "Scout"));
  ASSERT_TRUE(driver_.click("Active##row3"));
  EXPECT_EQ(text("Active##row3"), "[on]");
  save();
  EXPECT_EQ(saved_names(), (std::vector<std::string>{"A", "B", "Scout"}));

  ASSERT_TRUE(driver_.type("Name##row2", "", ImGuiKey_Delete));
  ASSERT_TRUE(driver_.type("User##row2", "", ImGuiKey_Delete));
  ASSERT_TRUE(driver_.click("Active##row2"));
  EXPECT_EQ(text("Name##row2"), "");
  save();
  EXPECT_EQ(saved_names(), (std::vector<std::string>{"A", "Scout"}));
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(driver_.probe("Name##row" + std::to_string(n))) << n;
}

TEST_F(AccountsGridTest, SomeAccountAlwaysPostsAndEachPostsItsOwnWay) {
  open(R"({"accounts": [{"name": "A", "publisher": true}, {"name": "B", "cdp_port": 9223}]})");
  ASSERT_TRUE(driver_.click("Mustergate##tab"));
  EXPECT_EQ(text("A##posts"), "A [on]");
  EXPECT_EQ(text("B##posts"), "B [off]");
  ASSERT_TRUE(driver_.probe("B##method"));
  EXPECT_FALSE(driver_.probe("B##method")->enabled) << "a method is picked only for an account that posts";

  // The last posting account cannot be unticked; with two, one can.
  ASSERT_TRUE(driver_.click("A##posts"));
  EXPECT_EQ(text("A##posts"), "A [on]");
  ASSERT_TRUE(driver_.click("B##posts"));
  ASSERT_TRUE(driver_.click("A##posts"));
  EXPECT_EQ(text("A##posts"), "A [off]");
  EXPECT_EQ(text("B##posts"), "B [on]");

  ASSERT_TRUE(driver_.click("B##method"));
  ASSERT_TRUE(driver_.click("WebSocket##choice"));
  EXPECT_EQ(text("B##method"), "WebSocket");
  EXPECT_EQ(text("A##method"), "Screen");

  // The posting account made inactive: the first active one posts.
  ASSERT_TRUE(driver_.click("General##tab"));
  ASSERT_TRUE(driver_.click("Active##row2"));
  ASSERT_TRUE(driver_.click("Mustergate##tab"));
  EXPECT_EQ(text("A##posts"), "A [on]");
  EXPECT_FALSE(driver_.probe("B##posts"));
  save();
  const Json saved = config::read_json_object(paths_.accounts_file)["accounts"];
  EXPECT_EQ(saved[0]["publisher"], true);
  EXPECT_EQ(saved[1]["publisher"], false);
  EXPECT_EQ(saved[1]["post_method"], "socket") << "an account that stops posting keeps its method";
}

TEST_F(AccountsGridTest, APortBeingTypedHidesNoPostingAccount) {
  open(R"({"accounts": [{"name": "A", "cdp_port": 9222},
                        {"name": "B", "cdp_port": 9223, "publisher": true, "post_method": "socket"}]})");
  ASSERT_TRUE(driver_.type("Port##row1", "abc"));
  ASSERT_TRUE(driver_.click("Mustergate##tab"));
  EXPECT_EQ(text("A##posts"), "A [off]");
  EXPECT_EQ(text("B##posts"), "B [on]");
  EXPECT_EQ(text("B##method"), "WebSocket");
  ASSERT_TRUE(driver_.click("General##tab"));
  ASSERT_TRUE(driver_.type("Port##row1", "9222"));
  save();
  const Json saved = config::read_json_object(paths_.accounts_file)["accounts"];
  EXPECT_EQ(saved[0]["publisher"], false);
  EXPECT_EQ(saved[1]["publisher"], true);
  EXPECT_EQ(saved[1]["post_method"], "socket");
}

}  // namespace
}  // namespace qv::ui
