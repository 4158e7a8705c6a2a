// Starting the installer: its argument list reaches it whole, and how long
// run_installer waits decides between started and failed.
#include "qv/ui/updates/installer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "qv/testing/temp_dir.hpp"
#include "qv/testing/update_site.hpp"
#include "qv/testing/wait_until.hpp"

namespace qv::ui {
namespace {

namespace fs = std::filesystem;
using qv::testing::InstallerEnd;

std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class InstallerTest : public ::testing::Test {
 protected:
  // The fixture, written without its execute bit: run_installer sets it.
  fs::path write_fixture(InstallerEnd end) {
    const fs::path path = temp_ / "QuelvaneTools-muster-1.6.0.exe";
    std::ofstream(path) << qv::testing::installer_fixture(arguments_, end);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    return path;
  }

  qv::testing::TempDir temp_;
  const fs::path arguments_ = temp_ / "arguments.txt";
  const fs::path root_ = temp_ / "suite root $(x) \"q\"";
};

TEST_F(InstallerTest, ArgumentFileHoldsEverySwitchAndTheRootWhole) {
  const fs::path installer = write_fixture(InstallerEnd::ExitZero);
  EXPECT_EQ(run_installer(installer, root_, "muster"), std::nullopt);
  const std::vector<std::string> expected = {"/SILENT",   "/RELAUNCH=1", "/SUPPRESSMSGBOXES",
                                             "/NORESTART", "/SP-",        "/NOCANCEL",
                                             "/DIR=" + root_.string(),
                                             "/LOG=" + (root_ / "logs" / "install-muster.log").string()};
  EXPECT_EQ(lines_of(arguments_), expected);
  EXPECT_EQ(fs::status(installer).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(fs::is_directory(root_ / "logs"));

  const auto quiet = installer_arguments(root_.string() + "/", root_ / "log", false);
  ASSERT_GE(quiet.size(), 2u);
  EXPECT_EQ(quiet[0], "/VERYSILENT");
  EXPECT_EQ(quiet[1], "/SUPPRESSMSGBOXES");
  EXPECT_EQ(quiet[5], "/DIR=" + root_.string());
}

TEST_F(InstallerTest, StillRunningAfterTheWaitHasStartedAnEarlyFailureHasNot) {
  const fs::path sleeper = write_fixture(InstallerEnd::SleepFive);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(run_installer(sleeper, root_, "muster"), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - began, InstallerConstants::kStartWait);
  // The fixture wrote its arguments while it runs on.
  EXPECT_TRUE(qv::testing::wait_until([&] { return lines_of(arguments_).size() == 8; }));

  EXPECT_EQ(run_installer(write_fixture(InstallerEnd::ExitThree), root_, "muster"),
            "the installer ended with code 3");

  // A Windows program cannot start here.
  const fs::path windows = temp_ / "QuelvaneTools-muster-1.7.0.exe";
  std::ofstream(windows) << "MZ\x90" << std::string(64, '\0');
  EXPECT_EQ(run_installer(windows, root_, "muster"), "Could not start " + windows.string() + ": Exec format error");
}

}  // namespace
}  // namespace qv::ui
