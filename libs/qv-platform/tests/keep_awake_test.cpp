#include "qv/platform/keep_awake.hpp"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <cstdlib>
#include <thread>

#include "qv/platform/files.hpp"
#include "qv/platform/process.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::platform {
namespace {

using namespace std::chrono_literals;
using qv::testing::TempDir;

#ifdef _WIN32
// The request belongs to the thread that made it: SetThreadExecutionState
// answers with the thread's state before the call.
DWORD thread_state() {
  const DWORD before = ::SetThreadExecutionState(ES_CONTINUOUS);
  ::SetThreadExecutionState(before);
  return before;
}

TEST(KeepAwake, AsksForTheSystemAndTheDisplayOnTheCallingThreadAndWithdraws) {
  constexpr DWORD kAwake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;
  set_keep_awake(true);
  EXPECT_TRUE(keep_awake_requested());
  EXPECT_EQ(thread_state() & kAwake, kAwake);
  set_keep_awake(false);
  EXPECT_FALSE(keep_awake_requested());
  EXPECT_EQ(thread_state() & (ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED), 0u);
}
#else
std::string env_or_empty() {
  const char* path = std::getenv("PATH");
  return path ? path : "";
}

// A stand-in systemd-inhibit on PATH records its arguments and runs the
// held command, as the real one does.
TEST(KeepAwake, HoldsAnInhibitorWhileOnAndReleasesIt) {
  TempDir dir;
  const auto fake = dir / "systemd-inhibit";
  const auto record = dir / "args.txt";
  ASSERT_TRUE(write_file_atomic(fake,
                                "#!/bin/sh\necho $$ > '" + record.string() + ".pid'\necho \"$@\" > '" +
                                    record.string() + "'\nshift 4\nexec \"$@\"\n",
                                {.mode = 0755}));
  const std::string old_path = env_or_empty();
  ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);

  set_keep_awake(true);
  EXPECT_TRUE(keep_awake_requested());
  std::string args;
  for (int i = 0; i < 200 && args.empty(); ++i) {
    if (auto r = read_file(record)) args = *r;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(args.rfind("--what=idle:sleep", 0), 0u) << args;
  EXPECT_NE(args.find("--pid="), std::string::npos) << args;

  const int pid = std::stoi(*read_file(record.string() + ".pid"));
  EXPECT_TRUE(process_alive(pid));

  set_keep_awake(false);
  EXPECT_FALSE(keep_awake_requested());
  EXPECT_FALSE(process_alive(pid));
  ::setenv("PATH", old_path.c_str(), 1);
}

TEST(KeepAwake, WithoutAnInhibitorOnlyRecords) {
  const std::string old_path = env_or_empty();
  ::setenv("PATH", "/nonexistent", 1);
  set_keep_awake(true);
  EXPECT_TRUE(keep_awake_requested());
  set_keep_awake(false);
  EXPECT_FALSE(keep_awake_requested());
  ::setenv("PATH", old_path.c_str(), 1);
}

#endif  // !_WIN32

}  // namespace
}  // namespace qv::platform
