#include "qv/module/instance.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "qv/base/path_text.hpp"
#include "qv/platform/instance_lock.hpp"
#include "qv/testing/temp_dir.hpp"
#include "test_environment.hpp"

namespace qv::module {
namespace {

TEST(Instance, SecondCheckIsRefusedAndReadyIsSeparate) {
  qv::testing::TempDir dir;
  testing::set_environment(qv::platform::kTestLockFolderVariable, qv::path_to_utf8(dir.path()));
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

// A lock that cannot be checked keeps nobody out and says why. Only the
// lock files can fail their checks: a named mutex has none.
#if !defined(_WIN32)
TEST(Instance, AnUncheckableLockLetsTheStartGoOnAndSaysWhy) {
  qv::testing::TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));  // open to others: not trusted
  testing::set_environment(qv::platform::kTestLockFolderVariable, dir.path().string());
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(is_first_instance("muster"));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("instance lock: " + dir.path().string() + ": not a private folder of this user", 0), 0u) << said;
}
#endif

}  // namespace
}  // namespace qv::module
