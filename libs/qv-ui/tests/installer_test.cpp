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
  // The fixture, written without its execute bit (POSIX): run_installer
  // sets it. Each end has a file of its own: Windows does not let a
  // program still running be written over.
  fs::path write_fixture(InstallerEnd end) {
    const fs::path path = temp_ / ("QuelvaneTools-muster-1.6." + std::to_string(static_cast<int>(end)) + ".exe");
    {
      std::ofstream out(path, std::ios::binary);
      out << qv::testing::installer_fixture(arguments_, end);
      EXPECT_TRUE(out.flush()) << path;
    }
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    return path;
  }

  qv::testing::TempDir temp_;
  const fs::path arguments_ = temp_ / "arguments.txt";
  // Characters a shell or the command line would take apart (a Windows
  // name cannot hold a double quote).
#ifdef _WIN32
  const fs::path root_ = temp_ / "suite root $(x) & 'q' %PATH% ^";
#else
  const fs::path root_ = temp_ / "suite root $(x) \"q\"";
#endif
};

TEST_F(InstallerTest, ArgumentFileHoldsEverySwitchAndTheRootWhole) {
  const fs::path installer = write_fixture(InstallerEnd::ExitZero);
  EXPECT_EQ(run_installer(installer, root_, "muster"), std::nullopt);
  const std::vector<std::string> expected = {"/SILENT",   "/RELAUNCH=1", "/SUPPRESSMSGBOXES",
                                             "/NORESTART", "/SP-",        "/NOCANCEL",
                                             "/DIR=" + root_.string(),
                                             "/LOG=" + (root_ / "logs" / "install-muster.log").string()};
  EXPECT_EQ(lines_of(arguments_), expected);
#ifndef _WIN32
  EXPECT_EQ(fs::status(installer).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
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

  // A file that is no program cannot start: here a Windows program's
  // first bytes, and nothing after them.
  const fs::path broken = temp_ / "QuelvaneTools-muster-1.7.0.exe";
  std::ofstream(broken, std::ios::binary) << "MZ\x90" << std::string(64, '\0');
  const auto refused = run_installer(broken, root_, "muster");
#ifdef _WIN32
  // The system's own words follow.
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->rfind("Could not start " + broken.string() + ": ", 0), 0u) << *refused;
  EXPECT_GT(refused->size(), ("Could not start " + broken.string() + ": ").size()) << *refused;
#else
  EXPECT_EQ(refused, "Could not start " + broken.string() + ": Exec format error");
#endif
}

}  // namespace
}  // namespace qv::ui
