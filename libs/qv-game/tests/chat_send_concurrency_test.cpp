// The window's chat send state and REST limiter under many threads at once
// (run under ThreadSanitizer too).
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qv/base/fake_clock.hpp"
#include "qv/game/chat_page.hpp"

namespace qv::game {
namespace {

using namespace std::chrono_literals;

TEST(ChatSendConcurrency, EveryPostGetsItsOwnRequestId) {
  FakeClock clock;
  ChatSendState state(clock);
  constexpr int kThreads = 8;
  constexpr int kPosts = 25;
  std::vector<std::vector<std::uint64_t>> ids(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPosts; ++i) ids[t].push_back(state.take_turn());
      });
    }
  }
  std::set<std::uint64_t> all;
  for (const auto& of_thread : ids) {
    for (std::size_t i = 1; i < of_thread.size(); ++i) EXPECT_LT(of_thread[i - 1], of_thread[i]);
    all.insert(of_thread.begin(), of_thread.end());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPosts));
  // 200 posts, 5 s apart: the last one starts at least 995 s after the first.
  EXPECT_GE(clock.elapsed(), 995s);
}

TEST(ChatSendConcurrency, LimiterHoldsAcrossThreads) {
  FakeClock clock;
  ChatRestLimiter limiter(clock);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) limiter.wait();
      });
    }
  }
  // 160 starts, at most 60 in any 60 s.
  EXPECT_GE(clock.elapsed(), 120s);
}

}  // namespace
}  // namespace qv::game
