#include "qv/module/instance.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "qv/platform/instance_lock.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::module {
namespace {

TEST(Instance, SecondCheckIsRefusedAndReadyIsSeparate) {
  qv::testing::TempDir dir;
  ::setenv(qv::platform::kTestLockFolderVariable, dir.path().c_str(), 1);
  EXPECT_EQ(instance_mutex_name("muster"), "Local\\QuelvaneTools_muster");
  EXPECT_EQ(instance_mutex_name("muster", "_ready"), "Local\\QuelvaneTools_muster_ready");

  EXPECT_TRUE(is_first_instance("muster"));
  EXPECT_FALSE(is_first_instance("muster"));
  EXPECT_TRUE(is_first_instance("warden"));

  EXPECT_FALSE(is_ready("muster"));
  signal_ready("muster");
  EXPECT_TRUE(is_ready("muster"));
  signal_ready("muster");  // a second call is ignored
  EXPECT_TRUE(is_ready("muster"));
}

// A lock that cannot be checked keeps nobody out and says why.
TEST(Instance, AnUncheckableLockLetsTheStartGoOnAndSaysWhy) {
  qv::testing::TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));  // open to others: not trusted
  ::setenv(qv::platform::kTestLockFolderVariable, dir.path().c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(is_first_instance("muster"));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("instance lock: " + dir.path().string() + ": not a private folder of this user", 0), 0u) << said;
}

}  // namespace
}  // namespace qv::module
