#include "qv/module/instance.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qv::module
