#include "qv/platform/instance_lock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "qv/testing/temp_dir.hpp"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;
using qv::testing::TempDir;

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv(kTestLockFolderVariable, dir_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv(kTestLockFolderVariable); }
  TempDir dir_;
};

TEST_F(InstanceLockTest, SecondTakerIsRefusedUntilTheFirstLetsGo) {
  auto first = InstanceLock::acquire("Local\\QuelvaneTools_muster");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->has_value());
  auto second = InstanceLock::acquire("Local\\QuelvaneTools_muster");
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value());
  // The "_ready" twin is a different lock.
  auto ready = InstanceLock::acquire("Local\\QuelvaneTools_muster_ready");
  ASSERT_TRUE(ready && ready->has_value());

  first->reset();
  auto third = InstanceLock::acquire("Local\\QuelvaneTools_muster");
  ASSERT_TRUE(third && third->has_value());
  // The name became a plain file name inside the lock folder.
  EXPECT_TRUE(fs::exists(dir_.path() / "Local_QuelvaneTools_muster.lock"));
}

TEST_F(InstanceLockTest, NamesWithPathCharactersStayInTheFolder) {
  auto lock = InstanceLock::acquire("../../etc/x");
  ASSERT_TRUE(lock && lock->has_value());
  EXPECT_TRUE(fs::exists(dir_.path() / "_.._.._etc_x.lock"));
}

// Two starts of one user meet at the same lock whatever their environment
// says about runtime and temporary folders.
TEST_F(InstanceLockTest, TheLockFolderDoesNotFollowTheEnvironment) {
  ::unsetenv(kTestLockFolderVariable);
  TempDir other;
  const std::string name = "Local\\QuelvaneTools_env-" + std::to_string(::getpid());
  ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  ::setenv("TMPDIR", dir_.path().c_str(), 1);
  auto first = InstanceLock::acquire(name);
  ASSERT_TRUE(first && first->has_value()) << (first ? "" : first.error());
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", other.path().c_str(), 1);
  auto second = InstanceLock::acquire(name);
  ::unsetenv("TMPDIR");
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->has_value()) << "a start without XDG_RUNTIME_DIR took a lock of its own";

  const fs::path folder = "/tmp/quelvane-" + std::to_string(::getuid());
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::getuid());
  first->reset();
  fs::remove(folder / ("Local_QuelvaneTools_env-" + std::to_string(::getpid()) + ".lock"));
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
         ::setenv(kTestLockFolderVariable, (d / "link").c_str(), 1);
         fs::create_directory_symlink(d / "real", d / "link");
       }},
      {"a folder of another user", true, [](const fs::path& d) { ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0); }},
      {"a lock file that is a link", false,
       [](const fs::path& d) { fs::create_symlink(d / "elsewhere", d / "Local_QuelvaneTools_x.lock"); }},
      {"a lock file of another user", true,
       [](const fs::path& d) {
         std::ofstream(d / "Local_QuelvaneTools_x.lock") << "";
         ASSERT_EQ(::chown((d / "Local_QuelvaneTools_x.lock").c_str(), 65534, 65534), 0);
       }},
  };
  for (const auto& c : cases) {
    if (c.needs_root && ::geteuid() != 0) {
      std::cout << "skipped: " << c.what << " (needs root to give a file away)\n";
      continue;
    }
    TempDir dir;
    ::setenv(kTestLockFolderVariable, dir.path().c_str(), 1);
    c.plant(dir.path());
    auto lock = InstanceLock::acquire("Local\\QuelvaneTools_x");
    EXPECT_FALSE(lock) << c.what;
    fs::permissions(dir.path(), fs::perms(0700));  // so the folder can be removed
  }
}

}  // namespace
}  // namespace qv::platform
