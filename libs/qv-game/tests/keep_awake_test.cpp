#include "qv/game/keep_awake.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "qv/platform/keep_awake.hpp"

namespace qv::game {
namespace {

TEST(KeepAwakeTest, LastReleaseWithdrawsTheRequest) {
  keep_awake_acquire();
  keep_awake_acquire();
  EXPECT_EQ(keep_awake_count(), 2u);
  EXPECT_TRUE(platform::keep_awake_requested());
  keep_awake_release();
  EXPECT_EQ(keep_awake_count(), 1u);
  EXPECT_TRUE(platform::keep_awake_requested());
  keep_awake_release();
  EXPECT_EQ(keep_awake_count(), 0u);
  EXPECT_FALSE(platform::keep_awake_requested());

  // A release too many stays at zero and still withdraws.
  keep_awake_release();
  EXPECT_EQ(keep_awake_count(), 0u);
  EXPECT_FALSE(platform::keep_awake_requested());
}

TEST(KeepAwakeTest, CountIsExactAcrossThreads) {
  // Held throughout, so the workers' pairs never bring the count to zero.
  keep_awake_acquire();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([] {
      for (int k = 0; k < 5; ++k) {
        keep_awake_acquire();
        keep_awake_release();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(keep_awake_count(), 1u);
  EXPECT_TRUE(platform::keep_awake_requested());
  keep_awake_release();
  EXPECT_EQ(keep_awake_count(), 0u);
  EXPECT_FALSE(platform::keep_awake_requested());
}

}  // namespace
}  // namespace qv::game
