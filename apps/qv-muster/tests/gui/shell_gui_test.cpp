// The suite's top bar in real windows under the test run's X display: the
// real program's bar and its one Settings window, and the shell alone
// (qv-shell-host) pointed at the update site's stand-in, offering 1.6.0,
// asked to install it and starting the installer fixture or failing.
#include <gtest/gtest.h>

#include <fstream>

#include "qv/testing/temp_dir.hpp"
#include "qv/testing/update_site.hpp"
#include "qv/testing/web_peer_standin.hpp"
// Last: it brings Xlib.
#include "program_window.hpp"

namespace qv::muster::testing {
namespace {

using Json = nlohmann::json;
const std::string kSettingsTitle = "Settings - Quelvane Tools (Quelvane Mustergate)";

// The windows of process `pid` titled `name`.
std::vector<std::string> windows_named(int pid, const std::string& name) {
  std::vector<std::string> found;
  for (const auto& id : windows_of_process(pid)) {
    if (window_title(id) == name) found.push_back(id);
  }
  return found;
}

bool colour_is(const Json& widget, int r, int g, int b) { return widget["colour"] == Json::array({r, g, b}); }

TEST(ShellGuiTest, RealProgramBarOpensOneSettingsWindowAndSaveApplies) {
  WindowDesk desk("shell-bar");
  ASSERT_EQ(desk.error(), "");
  ProgramWindow window(desk.root(), desk.module());
  ASSERT_FALSE(window.window().empty()) << window.standard_error();

  const auto label = window.wait_widget("app_version");
  ASSERT_TRUE(label);
  EXPECT_EQ((*label)["text"], "Quelvane Mustergate v1.5.3");
  EXPECT_TRUE(colour_is(*label, 139, 148, 158));
  EXPECT_GT(window.pixels_where(*label, [](int r, int g, int b) { return r == 13 && g == 17 && b == 23; }), 50);

  const auto settings = window.wait_widget("Settings##top_bar", [](const Json& w) { return w["enabled"] == true; });
  ASSERT_TRUE(settings);
  window.click(*settings);
  std::vector<std::string> opened;
  for (const auto until = Clock::now() + kUiLimit; Clock::now() < until && opened.empty(); std::this_thread::sleep_for(100ms)) {
    opened = windows_named(window.program().pid(), kSettingsTitle);
  }
  ASSERT_EQ(opened.size(), 1u) << window.standard_error();
  ASSERT_TRUE(window.wait_widget("Settings##top_bar", [](const Json& w) { return w["enabled"] == false; }));
  window.click(*settings);  // disabled: nothing more opens
  ASSERT_TRUE(window.wait_widget("Save##settings"));
  EXPECT_EQ(windows_named(window.program().pid(), kSettingsTitle).size(), 1u);

  // Save, clicked inside the Settings window itself.
  const auto save = window.wait_widget("Save##settings");
  ASSERT_TRUE(save);
  window.click_in(opened[0], *save);
  EXPECT_TRUE(window.log_has("Settings applied: 1 account(s) | posts to chat: Account 1"))
      << window.log_text() << window.standard_error();
  if (HasFailure()) desk.keep_screen("shell-bar", window.standard_error());
}

// The shell alone, its update site the stand-in; each case its own host.
class ShellHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = qv::testing::WebPeerStandin::start();
    ASSERT_TRUE(started) << started.error();
    peers_ = std::move(*started);
    fs::create_directories(temp_ / "run");
    fs::permissions(temp_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  }

  // Offers `installer` as version 1.6.0 and serves it with `answer`.
  void offer(const std::string& installer, qv::testing::WebPeerAnswer answer) {
    const Json entry = qv::testing::catalog_entry("muster", "1.6.0", installer);
    peers_->serve_update("/downloads/catalog.json",
                         {.body = qv::testing::signed_catalog(key_, Json{{"apps", Json::array({entry})}}.dump())});
    answer.body = installer;
    peers_->serve_update("/downloads/" + entry["file"].get<std::string>(), std::move(answer));
  }

  std::unique_ptr<ProgramWindow> start_host() {
    return std::make_unique<ProgramWindow>(
        temp_.path(), temp_ / "modules" / "muster", ProgramWindow::Environment{}, QV_SHELL_HOST_EXE,
        std::vector<std::string>{key_.public_base64, qv::testing::kUpdateSiteUrl, std::to_string(peers_->port()),
                                 peers_->certificate_file(), root_.string(), (temp_ / "run" / "user").string()},
        "Shell host");
  }

  // Clicks the green "Update to v1.6.0" and says Yes in the "Update" box.
  void accept_update(const ProgramWindow& host) {
    const auto button =
        host.wait_widget("Update to v1.6.0", [](const Json& w) { return colour_is(w, 35, 134, 54); });
    ASSERT_TRUE(button) << host.standard_error();
    // The last case's click left the pointer where this window's button is.
    ProgramWindow::park_pointer();
    EXPECT_GT(host.wait_pixels(*button, [](int r, int g, int b) { return r == 35 && g == 134 && b == 54; }, 50), 50);
    host.click(*button);
    ASSERT_TRUE(host.answer_box("Update"));
  }

  qv::testing::CatalogKey key_ = qv::testing::make_catalog_key();
  std::unique_ptr<qv::testing::WebPeerStandin> peers_;
  qv::testing::TempDir temp_;
  const fs::path root_ = temp_ / "suite root";
  const fs::path arguments_ = temp_ / "arguments.txt";
};

TEST_F(ShellHostTest, AcceptedUpdateRunsTheInstallerAndTheHostExits) {
  offer(qv::testing::installer_fixture(arguments_, qv::testing::InstallerEnd::ExitZero), {});
  auto host = start_host();
  ASSERT_FALSE(host->window().empty()) << host->standard_error();
  accept_update(*host);
  EXPECT_EQ(host->program().wait_exit(kUiLimit), 0) << host->standard_error();
  const auto lines = lines_of(read_text(arguments_));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[6], "/DIR=" + root_.string());
}

TEST_F(ShellHostTest, FailedUpdateKeepsTheWindowAndOffersToTryAgain) {
  // What the system says of a file that is no program: its fixed words on
  // POSIX; on Windows its message text, which differs between versions and
  // languages (and under Wine), so only its place is checked.
#ifdef _WIN32
  const std::string kNotAProgram = ": ";
#else
  const std::string kNotAProgram = ": Exec format error";
#endif
  struct Case {
    const char* name;
    std::string installer;
    qv::testing::WebPeerAnswer answer;
    std::string shown;
  };
  const Case cases[] = {
      {"installer missing", "x", {.status = 404}, "·  Could not update: the site answered 404"},
      {"a Windows program", std::string("MZ\x90\0\3", 5), {},
       "·  Could not update: Could not start " +
           (temp_ / "run" / "user" / "QuelvaneTools" / "QuelvaneTools-muster-1.6.0.exe").string() +
           kNotAProgram},
  };
  for (const Case& c : cases) {
    offer(c.installer, c.answer);
    auto host = start_host();
    ASSERT_FALSE(host->window().empty()) << host->standard_error();
    accept_update(*host);
    EXPECT_TRUE(host->wait_widget("Try v1.6.0 again")) << c.name << host->standard_error();
    const auto state = host->wait_widget("update_state", [](const Json& w) { return colour_is(w, 248, 81, 73); });
    ASSERT_TRUE(state) << c.name;
    const std::string text = (*state)["text"];
    if (c.shown.ends_with(": ")) {
      // The system's own words follow, in its language.
      EXPECT_TRUE(text.starts_with(c.shown) && text.size() > c.shown.size()) << c.name << ": " << text;
    } else {
      EXPECT_EQ(text, c.shown) << c.name;
    }
    EXPECT_FALSE(host->program().wait_exit(500ms)) << c.name;
  }
}

}  // namespace
}  // namespace qv::muster::testing
