#include "qv/platform/random.hpp"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace qv::platform {
namespace {

// A buffer far above the size one system call may fill, so that a reader
// that stops after the first partial fill leaves its tail untouched.
TEST(SystemRandomTest, FillsEveryByteOfALargeBuffer) {
  std::vector<std::uint8_t> a(1 << 20, 0), b(1 << 20, 0);
  ASSERT_TRUE(fill_system_random(a));
  ASSERT_TRUE(fill_system_random(b));
  EXPECT_NE(a, b);
  const auto tail = std::vector<std::uint8_t>(a.end() - 4096, a.end());
  EXPECT_TRUE(std::any_of(tail.begin(), tail.end(), [](std::uint8_t v) { return v != 0; }));
}

}  // namespace
}  // namespace qv::platform
