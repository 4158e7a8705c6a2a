// The update row: its state machine, its texts, and the shell's bar drawn
// headless, clicked by label with the question answered from a script.
#include "qv/ui/top_bar.hpp"

#include <gtest/gtest.h>

#include "qv/testing/frame_driver.hpp"
#include "qv/testing/temp_dir.hpp"
#include "qv/testing/wait_until.hpp"
#include "qv/ui/shell_services.hpp"

namespace qv::ui {
namespace {

Entry entry(std::uint64_t size = 10'485'760) {
  return {.id = "muster", .version = "1.6.0", .file = "QuelvaneTools-muster-1.6.0.exe", .size = size,
          .sha256 = std::string(64, 'a')};
}

TEST(TopBarTest, TransitionTable) {
  using S = UpdateState;
  using E = UpdateEvent;
  const Entry e = entry();
  Entry other = e;
  other.version = "1.7.0";
  const S idle{S::Idle{}};
  const S available{S::Available{e}};
  const S downloading{S::Downloading{e, 5}};
  const S failed{S::Failed{e, "the site answered 404"}};
  struct Case {
    const char* name;
    S state;
    E event;
    S expected;
  };
  const Case cases[] = {
      {"an offer while idle", idle, {E::Available{e}}, available},
      {"no offer", idle, {E::Available{}}, idle},
      {"no offer while available", available, {E::Available{}}, available},
      {"a second offer is dropped", available, {E::Available{other}}, available},
      {"an offer while downloading", downloading, {E::Available{other}}, downloading},
      {"an offer after a failure", failed, {E::Available{other}}, failed},
      {"progress", downloading, {E::Progress{7}}, S{S::Downloading{e, 7}}},
      {"progress after the failure", failed, {E::Progress{7}}, failed},
      {"progress while idle", idle, {E::Progress{7}}, idle},
      {"an error ends the download", downloading, {E::Finished{std::string("boom")}}, S{S::Failed{e, "boom"}}},
      {"an installer path waits for the installer", downloading, {E::Finished{std::filesystem::path("/x")}},
       downloading},
  };
  for (const Case& c : cases) EXPECT_EQ(after_event(c.state, c.event), c.expected) << c.name;

  EXPECT_EQ(after_accept(available), (S{S::Downloading{e, 0}}));
  EXPECT_EQ(after_accept(failed), (S{S::Downloading{e, 0}}));
  EXPECT_EQ(after_accept(idle), idle);
  EXPECT_EQ(after_accept(downloading), downloading);
  EXPECT_EQ(after_installer(downloading, std::nullopt), idle);
  EXPECT_EQ(after_installer(downloading, "Could not start x: Exec format error"),
            (S{S::Failed{e, "Could not start x: Exec format error"}}));
}

TEST(TopBarTest, RowTexts) {
  using S = UpdateState;
  struct Case {
    S state;
    const char* text;
    const char* button;
  };
  const Case cases[] = {
      {S{S::Idle{}}, "", ""},
      {S{S::Available{entry()}}, "·  Version 1.6.0 is available.", "Update to v1.6.0"},
      {S{S::Downloading{entry(), 5'242'880}}, "·  Downloading v1.6.0... 50%  (5.0 MB of 10.0 MB)", ""},
      {S{S::Downloading{entry(0), 0}}, "·  Downloading v1.6.0... 0%  (0.0 MB of 0.0 MB)", ""},
      {S{S::Failed{entry(), "the site answered 404"}}, "·  Could not update: the site answered 404",
       "Try v1.6.0 again"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(update_row_text(c.state), c.text);
    EXPECT_EQ(update_row_button(c.state), c.button);
  }
}

// The shell's bar over headless frames; the download goes to a port where
// nothing listens, so it fails.
TEST(TopBarTest, ShellBarOffersAsksAndRetries) {
  qv::testing::TempDir temp;
  ShellServices shell = build_shell_services({"muster", "Quelvane Mustergate", "d", "qv-mustergate", "1.5.3"});
  shell.updater = {.site = {.verifying_key = "k",
                            .base_url = "https://updates.quelvane.test",
                            .test_route = http::HttpAgentTestRoute{.port = 1, .ca_file = "/nonexistent"}},
                   .temp_root = temp.path()};
  shell.folders = {temp.path(), temp.path() / "modules" / "muster"};
  GuiContext gui = GuiContext::headless();
  ShellFrame last;
  qv::testing::FrameDriver driver([&] { last = shell.update(gui); });

  const auto label = driver.probe("app_version");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text, "Quelvane Mustergate v1.5.3");
  EXPECT_EQ(label->colour, (Rgba{139, 148, 158}));
  EXPECT_FALSE(driver.probe("update_state"));
  EXPECT_GT(last.bar_bottom, 28.0f);
  // One Settings window: the button waits until it is closed.
  ASSERT_TRUE(driver.click("Settings"));
  EXPECT_TRUE(shell.settings_window);
  EXPECT_FALSE(driver.probe("Settings")->enabled);
  shell.settings_window->open = false;
  driver.frame(2);
  EXPECT_FALSE(shell.settings_window);
  EXPECT_TRUE(driver.probe("Settings")->enabled);

  shell.updates->send({UpdateEvent::Available{entry()}});
  driver.frame();
  EXPECT_EQ(driver.probe("update_state")->colour, (Rgba{63, 185, 80}));
  EXPECT_EQ(driver.probe("Update to v1.6.0")->colour, (Rgba{35, 134, 54}));

  driver.answer_questions({false});
  ASSERT_TRUE(driver.click("Update to v1.6.0"));
  driver.frame();
  ASSERT_EQ(driver.boxes().size(), 1u);
  EXPECT_EQ(driver.boxes()[0].caption, "Update");
  EXPECT_EQ(driver.boxes()[0].text,
            "Update Quelvane Mustergate to v1.6.0?\n\nThe window closes, the new version is installed and Quelvane "
            "Mustergate opens again. Anything running now (a search, a monitor) stops.");
  EXPECT_TRUE(driver.probe("Update to v1.6.0"));
  EXPECT_FALSE(shell.install_running->load());

  driver.answer_questions({true});
  ASSERT_TRUE(driver.click("Update to v1.6.0"));
  EXPECT_EQ(driver.probe("update_state")->text, "·  Downloading v1.6.0... 0%  (0.0 MB of 10.0 MB)");
  ASSERT_TRUE(qv::testing::wait_until([&] {
    driver.frame();
    return driver.probe("Try v1.6.0 again").has_value();
  }));
  EXPECT_EQ(driver.probe("update_state")->text, "·  Could not update: network error (Connection Failed)");
  EXPECT_EQ(driver.probe("update_state")->colour, (Rgba{248, 81, 73}));
  EXPECT_EQ(driver.probe("Try v1.6.0 again")->colour, (Rgba{33, 38, 45}));
  EXPECT_FALSE(gui.close_requested());

  // Asked again; Yes shows 0% at once.
  driver.answer_questions({true});
  ASSERT_TRUE(driver.click("Try v1.6.0 again"));
  EXPECT_EQ(driver.probe("update_state")->text, "·  Downloading v1.6.0... 0%  (0.0 MB of 10.0 MB)");
  EXPECT_EQ(driver.boxes().size(), 3u);
}

}  // namespace
}  // namespace qv::ui
