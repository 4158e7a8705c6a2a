#include "qv/platform/instance_lock.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "qv/testing/temp_dir.hpp"

namespace qv::platform {
namespace {

using qv::testing::TempDir;

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1); }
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
  // The name became a plain file name inside the runtime folder.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "Local_QuelvaneTools_muster.lock"));
}

TEST_F(InstanceLockTest, NamesWithPathCharactersStayInTheFolder) {
  auto lock = InstanceLock::acquire("../../etc/x");
  ASSERT_TRUE(lock && lock->has_value());
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "_.._.._etc_x.lock"));
}

}  // namespace
}  // namespace qv::platform
