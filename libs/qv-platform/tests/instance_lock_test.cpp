#include "qv/platform/instance_lock.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "win32_text.hpp"
#else
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>

#include "qv/platform/folders.hpp"
#include "qv/testing/temp_dir.hpp"
#ifndef _WIN32
#include "qv/testing/other_user.hpp"
#include "file_mode.hpp"
#endif

namespace qv::platform {
namespace {

namespace fs = std::filesystem;
using qv::testing::TempDir;

#ifdef _WIN32
void set_test_folder(const fs::path& folder) {
  ::SetEnvironmentVariableW(win32::widen(kTestLockFolderVariable).c_str(), folder.empty() ? nullptr : folder.c_str());
}

bool mutex_exists(const std::string& name) {
  HANDLE h = ::OpenMutexW(SYNCHRONIZE, FALSE, win32::widen(name).c_str());
  if (h == nullptr) return false;
  ::CloseHandle(h);
  return true;
}
#else
void set_test_folder(const fs::path& folder) {
  if (folder.empty()) {
    ::unsetenv(kTestLockFolderVariable);
  } else {
    ::setenv(kTestLockFolderVariable, folder.c_str(), 1);
  }
}
#endif

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override { set_test_folder(dir_.path()); }
  void TearDown() override { set_test_folder({}); }
  TempDir dir_;
};

TEST_F(InstanceLockTest, SecondTakerIsRefusedUntilTheFirstLetsGo) {
  auto first = InstanceLock::acquire("Local\\QuelvaneTools_muster");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->has_value());
  auto second = InstanceLock::acquire("Local\\QuelvaneTools_muster");
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->has_value());
  // The "_ready" twin is a different lock.
  auto ready = InstanceLock::acquire("Local\\QuelvaneTools_muster_ready");
  ASSERT_TRUE(ready && ready->has_value());
#ifdef _WIN32
  // A test's locks carry its own mark: the real name stays free.
  EXPECT_FALSE(mutex_exists("Local\\QuelvaneTools_muster"));
#endif

  first->reset();
  auto third = InstanceLock::acquire("Local\\QuelvaneTools_muster");
  ASSERT_TRUE(third && third->has_value());
#ifndef _WIN32
  // The name became a plain file name inside the lock folder.
  EXPECT_TRUE(fs::exists(dir_.path() / "Local_QuelvaneTools_muster.lock"));
#endif
}

// Names with path characters are names like any other (here: a plain file
// name inside the lock folder).
TEST_F(InstanceLockTest, NamesWithPathCharactersStayInTheFolder) {
  auto lock = InstanceLock::acquire("../../etc/x");
  ASSERT_TRUE(lock && lock->has_value()) << (lock ? "" : lock.error());
#ifndef _WIN32
  EXPECT_TRUE(fs::exists(dir_.path() / "_.._.._etc_x.lock"));
#endif
}

#ifdef _WIN32
// Without the test variable the lock is the named mutex itself, as other
// programs of the suite look for it.
TEST_F(InstanceLockTest, TheLockIsTheNamedMutexAndTestRunsStayApart) {
  set_test_folder({});
  const std::string name = "Local\\QuelvaneTools_platform-test-" + std::to_string(::GetCurrentProcessId());
  EXPECT_FALSE(mutex_exists(name));
  auto first = InstanceLock::acquire(name);
  ASSERT_TRUE(first && first->has_value()) << (first ? "" : first.error());
  EXPECT_TRUE(mutex_exists(name));
  auto second = InstanceLock::acquire(name);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value());
  first->reset();
  EXPECT_FALSE(mutex_exists(name)) << "the lock outlived its holder";

  // Two test runs (two test folders) never meet.
  TempDir other;
  set_test_folder(dir_.path());
  auto mine = InstanceLock::acquire(name);
  set_test_folder(other.path());
  auto theirs = InstanceLock::acquire(name);
  ASSERT_TRUE(mine && mine->has_value());
  ASSERT_TRUE(theirs && theirs->has_value());
}
#else
// Gives `path` to another user (nobody's ids), as only root can.
void give_away(const fs::path& path) { ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path; }

// False, and says so, for a case that gives a file away when this is not
// root.
bool can_run(bool needs_root, const char* what) {
  if (!needs_root || ::geteuid() == 0) return true;
  std::cout << "skipped: " << what << " (needs root to give a file or folder away)\n";
  return false;
}

// The lock folder of the real start: under the home folder that the
// password database names.
fs::path real_lock_folder() { return fs::path(::getpwuid(::getuid())->pw_dir) / ".quelvane-locks"; }

// Two starts of one user meet at the same lock whatever their environment
// says about home, runtime and temporary folders.
TEST_F(InstanceLockTest, TheLockFolderDoesNotFollowTheEnvironment) {
  set_test_folder({});
  TempDir other;
  const std::string name = "Local\\QuelvaneTools_env-" + std::to_string(::getpid());
  const std::string home = qv::platform::env("HOME").value_or("");
  ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  ::setenv("TMPDIR", dir_.path().c_str(), 1);
  ::setenv("HOME", dir_.path().c_str(), 1);
  auto first = InstanceLock::acquire(name);
  ASSERT_TRUE(first && first->has_value()) << (first ? "" : first.error());
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", other.path().c_str(), 1);
  ::setenv("HOME", other.path().c_str(), 1);
  auto second = InstanceLock::acquire(name);
  ::unsetenv("TMPDIR");
  ::setenv("HOME", home.c_str(), 1);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->has_value()) << "a start with another environment took a lock of its own";

  struct stat info {};
  ASSERT_EQ(::lstat(real_lock_folder().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::getuid());
  EXPECT_TRUE(fs::is_empty(dir_.path())) << "the lock went to the environment's folders";
  first->reset();
  fs::remove(real_lock_folder() / ("Local_QuelvaneTools_env-" + std::to_string(::getpid()) + ".lock"));
}

// Another user who makes the old shared place of the lock first (a folder
// of theirs that everyone may write, or a link) cannot make a second start
// take a lock of its own.
TEST_F(InstanceLockTest, AFolderAnotherUserMadeInTmpChangesNothing) {
  if (auto why = qv::testing::other_user_unavailable()) GTEST_SKIP() << *why;
  set_test_folder({});
  const fs::path planted = "/tmp/quelvane-" + std::to_string(::getuid());
  std::error_code ignored;
  fs::remove_all(planted, ignored);
  for (const bool as_link : {false, true}) {
    auto child = qv::testing::OtherUserChild::start([&planted, as_link](int out) {
      const bool made = as_link ? ::symlink("/tmp", planted.c_str()) == 0
                                : ::mkdir(planted.c_str(), 0777) == 0 && ::chmod(planted.c_str(), 0777) == 0;
      const char* line = made ? "planted\n" : "failed\n";
      return ::write(out, line, std::strlen(line)) > 0 ? 0 : 1;
    });
    ASSERT_TRUE(child);
    ASSERT_EQ(child->read_line(std::chrono::seconds(10)), "planted");
    const std::string name = "Local\\QuelvaneTools_planted-" + std::to_string(::getpid());
    auto first = InstanceLock::acquire(name);
    ASSERT_TRUE(first && first->has_value()) << (first ? "" : first.error());
    auto second = InstanceLock::acquire(name);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(second->has_value()) << (as_link ? "a link" : "a folder") << " of another user let two starts run";
    first->reset();
    fs::remove(real_lock_folder() / ("Local_QuelvaneTools_planted-" + std::to_string(::getpid()) + ".lock"));
    fs::remove_all(planted, ignored);
  }
}

// The folders on the way to the lock: whoever else can change one of them
// could put a lock folder of their own in its place.
TEST_F(InstanceLockTest, HomeFoldersOthersCanChangeAreRefused) {
  struct Case {
    const char* what;
    bool needs_root;
    bool refused;
    void (*plant)(const fs::path& home);  // home = dir/top/home, each 0700 and ours
  };
  const Case cases[] = {
      {"a private home of ours", false, false, [](const fs::path&) {}},
      {"a sticky folder above it", false, false,
       [](const fs::path& h) { fs::permissions(h.parent_path(), fs::perms(01777)); }},
      {"a home others can write", false, true, [](const fs::path& h) { fs::permissions(h, fs::perms(0777)); }},
      {"a home its group can write", false, true, [](const fs::path& h) { fs::permissions(h, fs::perms(0770)); }},
      {"a folder above it others can write", false, true,
       [](const fs::path& h) { fs::permissions(h.parent_path(), fs::perms(0777)); }},
      {"a home of another user", true, true, [](const fs::path& h) { give_away(h); }},
      {"a folder above it of another user", true, true,
       [](const fs::path& h) { give_away(h.parent_path()); }},
      {"a lock folder that is a link", false, true,
       [](const fs::path& h) {
         fs::create_directory(h / "real");
         fs::permissions(h / "real", fs::perms(0700));
         fs::create_directory_symlink(h / "real", h / ".quelvane-locks");
       }},
      {"a lock folder others can open", false, true,
       [](const fs::path& h) {
         fs::create_directory(h / ".quelvane-locks");
         fs::permissions(h / ".quelvane-locks", fs::perms(0755));
       }},
      {"a lock folder of another user", true, true,
       [](const fs::path& h) {
         fs::create_directory(h / ".quelvane-locks");
         fs::permissions(h / ".quelvane-locks", fs::perms(0700));
         give_away(h / ".quelvane-locks");
       }},
  };
  for (const auto& c : cases) {
    if (!can_run(c.needs_root, c.what)) continue;
    TempDir dir;
    const fs::path home = dir.path() / "top" / "home";
    fs::create_directories(home);
    fs::permissions(home.parent_path(), fs::perms(0700));
    fs::permissions(home, fs::perms(0700));
    c.plant(home);
    auto folder = lock_folder_under(home);
    EXPECT_EQ(!folder, c.refused) << c.what << (folder ? "" : ": " + folder.error());
    if (folder) {
      EXPECT_EQ(*folder, home / ".quelvane-locks") << c.what;
      EXPECT_EQ(mode_of(*folder), 0700u) << c.what;
    }
  }
}

// A folder or lock file that someone else could have planted or can
// change is refused: the lock cannot be checked there.
TEST_F(InstanceLockTest, FoldersAndFilesNotPrivateToTheUserAreRefused) {
  struct Case {
    const char* what;
    bool needs_root;
    void (*plant)(const fs::path& dir);  // changes dir (the lock folder)
  };
  const Case cases[] = {
      {"a folder others can read", false, [](const fs::path& d) { fs::permissions(d, fs::perms(0755)); }},
      {"a folder others can write", false, [](const fs::path& d) { fs::permissions(d, fs::perms(0733)); }},
      {"a link to a private folder", false,
       [](const fs::path& d) {
         fs::create_directory(d / "real");
         fs::permissions(d / "real", fs::perms(0700));
         set_test_folder(d / "link");
         fs::create_directory_symlink(d / "real", d / "link");
       }},
      {"a folder of another user", true, [](const fs::path& d) { give_away(d); }},
      {"a lock file that is a link", false,
       [](const fs::path& d) { fs::create_symlink(d / "elsewhere", d / "Local_QuelvaneTools_x.lock"); }},
      {"a lock file of another user", true,
       [](const fs::path& d) {
         std::ofstream(d / "Local_QuelvaneTools_x.lock") << "";
         give_away(d / "Local_QuelvaneTools_x.lock");
       }},
  };
  for (const auto& c : cases) {
    if (!can_run(c.needs_root, c.what)) continue;
    TempDir dir;
    set_test_folder(dir.path());
    c.plant(dir.path());
    auto lock = InstanceLock::acquire("Local\\QuelvaneTools_x");
    EXPECT_FALSE(lock) << c.what;
    fs::permissions(dir.path(), fs::perms(0700));  // so the folder can be removed
  }
}

#endif  // !_WIN32

}  // namespace
}  // namespace qv::platform
