#include "qv/platform/files.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "qv/testing/temp_dir.hpp"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;
using qv::testing::TempDir;

unsigned mode_of(const fs::path& p) {
  struct stat info {};
  ::stat(p.c_str(), &info);
  return info.st_mode & 0777;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileAtomic, ReplacesContentAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto target = dir / "sub" / "settings.json";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  ASSERT_TRUE(write_file_atomic(target, "new content"));
  EXPECT_EQ(*read_file(target), "new content");
  EXPECT_EQ(names_in(dir / "sub"), std::vector<std::string>{"settings.json"});
}

TEST(WriteFileAtomic, ModeBitsApplyToNewAndReplacedFiles) {
  TempDir dir;
  const auto secret = dir / "accounts.json";
  ASSERT_TRUE(write_file_atomic(secret, "a", {.mode = 0600}));
  EXPECT_EQ(mode_of(secret), 0600u);
  const auto open = dir / "config.json";
  ASSERT_TRUE(write_file_atomic(open, "a", {.mode = 0644}));
  ASSERT_TRUE(write_file_atomic(open, "b", {.mode = 0600}));
  EXPECT_EQ(mode_of(open), 0600u);
}

TEST(WriteFileAtomic, FailureLeavesTargetUntouched) {
  TempDir dir;
  const auto target = dir / "x.json";
  ASSERT_TRUE(write_file_atomic(target, "kept"));
  // Without create_dirs a missing folder fails; with a read-only folder the
  // temporary file cannot be made.
  EXPECT_FALSE(write_file_atomic(dir / "missing" / "y.json", "z", {.create_dirs = false}));
  if (::geteuid() != 0) {  // root ignores folder permissions
    ::chmod(dir.path().c_str(), 0500);
    auto r = write_file_atomic(target, "lost");
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_FALSE(r);
    EXPECT_NE(r.error().find(target.string()), std::string::npos) << r.error();
  }
  EXPECT_EQ(*read_file(target), "kept");
}

// Two writers of one target never meet in one temporary file: every read
// sees one writer's whole content.
TEST(WriteFileAtomic, ConcurrentWritersEachLeaveAWholeFile) {
  TempDir dir;
  const auto target = dir / "shared.json";
  const std::string a(200000, 'a'), b(150000, 'b');
  std::atomic<bool> bad{false};
  auto writer = [&](const std::string& content) {
    for (int i = 0; i < 30; ++i) {
      if (!write_file_atomic(target, content)) bad = true;
    }
  };
  std::thread t1(writer, a), t2(writer, b);
  for (int i = 0; i < 50; ++i) {
    auto now = read_file(target);
    if (now && *now != a && *now != b) bad = true;
  }
  t1.join();
  t2.join();
  EXPECT_FALSE(bad);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"shared.json"});
}

// A writer process killed at any moment leaves the old or the new content.
TEST(WriteFileAtomic, WriterKilledMidWriteLeavesOldOrNew) {
  TempDir dir;
  const auto target = dir / "accounts.json";
  const std::string old_content(4 << 20, 'o');
  const std::string new_content(4 << 20, 'n');
  for (int round = 0; round < 8; ++round) {
    ASSERT_TRUE(write_file_atomic(target, old_content));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        write_file_atomic(target, new_content);
        write_file_atomic(target, old_content);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    auto content = read_file(target);
    ASSERT_TRUE(content);
    EXPECT_TRUE(*content == old_content || *content == new_content) << "round " << round << ": mixed content";
  }
}

TEST(KeepDamagedCopy, CopiesAsideWithModeAndUniqueNames) {
  TempDir dir;
  const auto damaged = dir / "accounts.json";
  ASSERT_TRUE(write_file_atomic(damaged, "{\"accounts\": [,]}", {.mode = 0600}));
  auto first = keep_damaged_copy(damaged);
  auto second = keep_damaged_copy(damaged);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->filename().string().rfind("accounts.json.bad-", 0), 0u) << *first;
  EXPECT_EQ(*read_file(*first), "{\"accounts\": [,]}");
  EXPECT_EQ(mode_of(*first), 0600u);
  EXPECT_EQ(*read_file(damaged), "{\"accounts\": [,]}");  // the original stays
}

TEST(ReadFile, MissingFileNamesThePath) {
  TempDir dir;
  auto r = read_file(dir / "nope.json");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("nope.json"), std::string::npos);
  EXPECT_NE(errno_text("ctx", ENOENT).find("ctx: No such file"), std::string::npos);
}

TEST(AppendFile, AppendsAndCreates) {
  TempDir dir;
  const auto log = dir / "toolkit.log";
  ASSERT_TRUE(append_file(log, "one\n"));
  ASSERT_TRUE(append_file(log, "two\n"));
  EXPECT_EQ(*read_file(log), "one\ntwo\n");
}

}  // namespace
}  // namespace qv::platform
