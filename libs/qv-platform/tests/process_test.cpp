#include "qv/platform/process.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "qv/platform/files.hpp"
#include "qv/platform/instance_lock.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::platform {
namespace {

using namespace std::chrono_literals;
using qv::testing::TempDir;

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

TEST(OpenUrl, RefusesAllButSecureWebAddresses) {
  for (const char* url : {"http://quelvane.com/", "HTTPS://quelvane.com/", "file:///etc/passwd", "-n"}) {
    auto r = open_url(url);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error(), std::string("Not a web address: ") + url);
  }
}

TEST(FindOnPath, FindsExecutablesOnly) {
  EXPECT_TRUE(find_on_path("sh"));
  EXPECT_FALSE(find_on_path("qv-no-such-program"));
  EXPECT_FALSE(find_on_path(""));
}

}  // namespace
}  // namespace qv::platform
