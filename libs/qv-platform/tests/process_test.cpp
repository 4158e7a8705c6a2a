#include "qv/platform/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "qv/platform/files.hpp"
#include "qv/platform/folders.hpp"
#include "qv/platform/instance_lock.hpp"
#include "qv/testing/temp_dir.hpp"
#include "win32_child.hpp"

namespace qv::platform {
namespace {

using namespace std::chrono_literals;
using qv::testing::TempDir;

#ifndef _WIN32
TEST(RunAndWait, ReturnsExitCodeAndPassesArgumentsLiterally) {
  auto sh = find_on_path("sh");
  ASSERT_TRUE(sh);
  auto code = run_and_wait(*sh, {"-c", "exit 7"}, 10s);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 7);

  // A text full of shell syntax reaches the program as one argument.
  TempDir dir;
  const auto out = dir / "args.txt";
  const std::string hostile = "a b; touch pwned $(id) `id` > x";
  auto printf_path = find_on_path("printf");
  ASSERT_TRUE(printf_path);
  auto pid = start_process(*printf_path, {"[%s]", hostile}, {.working_dir = dir.path(), .output_file = out});
  ASSERT_TRUE(pid) << pid.error();
  for (int i = 0; i < 500 && process_alive(*pid); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(*read_file(out), "[" + hostile + "]");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(RunAndWait, TimeOutKillsTheProgram) {
  auto sleep = find_on_path("sleep");
  ASSERT_TRUE(sleep);
  auto r = run_and_wait(*sleep, {"30"}, 200ms);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("did not end"), std::string::npos) << r.error();
}

TEST(RunAndWait, MissingProgramFailsWithItsPath) {
  auto r = run_and_wait("/nonexistent/installer", {}, 5s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Could not start /nonexistent/installer: ", 0), 0u) << r.error();
}

TEST(StartProcess, KillProcessEndsAndReapsTheChild) {
  auto sleep = find_on_path("sleep");
  ASSERT_TRUE(sleep);
  auto pid = start_process(*sleep, {"30"});
  ASSERT_TRUE(pid);
  EXPECT_TRUE(process_alive(*pid));
  kill_process(*pid, 200ms);
  EXPECT_FALSE(process_alive(*pid));
}

// A started program must not inherit our lock: once we let it go, another
// taker gets it although the child still runs.
TEST(StartProcess, ChildDoesNotInheritInstanceLock) {
  TempDir dir;
  ::setenv(kTestLockFolderVariable, dir.path().c_str(), 1);
  auto lock = InstanceLock::acquire("Local\\QuelvaneTools_inherit");
  ASSERT_TRUE(lock && *lock);
  auto pid = start_process(*find_on_path("sleep"), {"30"});
  ASSERT_TRUE(pid);
  lock->reset();
  auto again = InstanceLock::acquire("Local\\QuelvaneTools_inherit");
  kill_process(*pid, 200ms);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->has_value());
}

// The output file is opened by its name: a link planted under that name
// (pointing at a file the user holds dear) is refused, never written
// through.
TEST(StartProcess, OutputFileThatIsALinkIsRefused) {
  TempDir dir;
  ASSERT_TRUE(write_file_atomic(dir / "precious", "keep"));
  std::filesystem::create_symlink(dir / "precious", dir / "out.txt");
  auto pid = start_process(*find_on_path("sh"), {"-c", "echo written"}, {.working_dir = {}, .output_file = dir / "out.txt"});
  if (pid) {
    for (int i = 0; i < 200 && process_alive(*pid); ++i) std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(pid) << "started with its output through a link";
  EXPECT_EQ(*read_file(dir / "precious"), "keep");
}

#endif  // !_WIN32

#ifdef _WIN32
// The children are this test program again (win32_child.hpp).
class ChildTest : public ::testing::Test {
 protected:
  void TearDown() override { testing_child::set_mode(""); }
  static std::filesystem::path self() { return executable_path(); }
};

TEST_F(ChildTest, RunAndWaitReturnsTheExitCodeAndStartArgumentsArriveLiterally) {
  testing_child::set_mode("exit:7");
  auto code = run_and_wait(self(), {}, 20s);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 7);

  // Texts full of command-interpreter syntax, a folder ending in a
  // backslash and an empty argument reach the program unchanged.
  TempDir dir;
  const auto out = dir / "args.txt";
  const std::vector<std::string> args = {"a b; touch pwned & calc | x > y", R"(C:\My Profile\)", "", "%PATH%",
                                         R"(say "hi")", "last"};
  testing_child::set_mode("echo-args");
  auto pid = start_process(self(), args, {.working_dir = dir.path(), .output_file = out});
  ASSERT_TRUE(pid) << pid.error();
  for (int i = 0; i < 1000 && process_alive(*pid); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(process_alive(*pid));
  std::string expected;
  for (const auto& a : args) expected += a + '\0';
  EXPECT_EQ(*read_file(out), expected);
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST_F(ChildTest, RunAndWaitTimeOutStopsTheProgram) {
  testing_child::set_mode("sleep");
  auto r = run_and_wait(self(), {}, 300ms);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("did not end"), std::string::npos) << r.error();
}

TEST(RunAndWait, MissingProgramFailsWithItsPath) {
  auto r = run_and_wait("C:\\nonexistent\\installer.exe", {}, 5s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Could not start C:\\nonexistent\\installer.exe: ", 0), 0u) << r.error();
  auto started = start_process("C:\\nonexistent\\browser.exe", {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().rfind("Could not start C:\\nonexistent\\browser.exe: ", 0), 0u) << started.error();
}

TEST_F(ChildTest, KillProcessEndsTheChild) {
  testing_child::set_mode("sleep");
  auto pid = start_process(self(), {});
  ASSERT_TRUE(pid) << pid.error();
  EXPECT_TRUE(process_alive(*pid));
  kill_process(*pid, 200ms);
  EXPECT_FALSE(process_alive(*pid));
}

// A started program must not inherit our lock: once we let it go, another
// taker gets it although the child still runs.
TEST_F(ChildTest, ChildDoesNotInheritInstanceLock) {
  TempDir dir;
  ::SetEnvironmentVariableW(L"QV_TEST_LOCK_DIR", dir.path().c_str());
  auto lock = InstanceLock::acquire("Local\\QuelvaneTools_inherit");
  ASSERT_TRUE(lock && *lock);
  testing_child::set_mode("sleep");
  auto pid = start_process(self(), {});
  ASSERT_TRUE(pid) << pid.error();
  lock->reset();
  auto again = InstanceLock::acquire("Local\\QuelvaneTools_inherit");
  kill_process(*pid, 200ms);
  ::SetEnvironmentVariableW(L"QV_TEST_LOCK_DIR", nullptr);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->has_value());
}

TEST(FindOnPath, FindsProgramsWithTheEndingsOfPathext) {
  const auto cmd = find_on_path("cmd");
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->filename().extension().string().size(), 4u) << cmd->string();
  EXPECT_TRUE(find_on_path("cmd.exe"));
  EXPECT_FALSE(find_on_path("qv-no-such-program"));
  EXPECT_FALSE(find_on_path(""));
  EXPECT_FALSE(running_as_root());
}
#endif  // _WIN32

TEST(OpenUrl, RefusesAllButSecureWebAddresses) {
  for (const char* url : {"http://quelvane.com/", "HTTPS://quelvane.com/", "file:///etc/passwd", "-n"}) {
    auto r = open_url(url);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error(), std::string("Not a web address: ") + url);
  }
}

#ifndef _WIN32
TEST(FindOnPath, FindsExecutablesOnly) {
  EXPECT_TRUE(find_on_path("sh"));
  EXPECT_FALSE(find_on_path("qv-no-such-program"));
  EXPECT_FALSE(find_on_path(""));
}
#endif

}  // namespace
}  // namespace qv::platform
