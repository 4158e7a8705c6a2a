// A search large enough to share its rows among threads, run by several
// callers at once: every run gives the single-threaded answer.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "publishing/screen/template_match.hpp"

namespace qv::muster {
namespace {

TEST(NccSearchThreads, ConcurrentCallersGetTheSameAnswer) {
  std::mt19937 random(5);
  GreyImage image{300, 200, std::vector<std::uint8_t>(300 * 200)};
  for (auto& v : image.pixels) v = std::uint8_t(random());
  GreyImage templ{40, 40, {}};
  for (std::uint32_t y = 0; y < 40; ++y) {
    for (std::uint32_t x = 0; x < 40; ++x) templ.pixels.push_back(image.at(123 + x, 77 + y));
  }
  const CornerRange everywhere{0, 260, 0, 160};
  const CornerScore expected = ncc_search(image, templ, everywhere);
  ASSERT_EQ(expected.x, 123u);
  ASSERT_EQ(expected.y, 77u);

  std::vector<CornerScore> got(4);
  {
    std::vector<std::jthread> callers;
    for (auto& slot : got) callers.emplace_back([&] { slot = ncc_search(image, templ, everywhere); });
  }
  for (const CornerScore& g : got) {
    EXPECT_EQ(g.score, expected.score);
    EXPECT_EQ(g.x, expected.x);
    EXPECT_EQ(g.y, expected.y);
  }
}

}  // namespace
}  // namespace qv::muster
