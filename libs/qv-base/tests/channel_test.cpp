#include "qv/base/channel.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "qv/base/fake_clock.hpp"

namespace qv {
namespace {

TEST(Channel, KeepsOrderAcrossThreadsAndDropsAfterClose) {
  auto ch = Channel<int>::create();
  std::jthread producer([&] {
    for (int i = 0; i < 1000; ++i) ch->send(i);
  });
  std::vector<int> got;
  while (got.size() < 1000) {
    auto v = ch->receive_for(std::chrono::seconds(5));
    ASSERT_TRUE(v.has_value());
    got.push_back(*v);
  }
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(got[i], i);
  ch->close();
  EXPECT_FALSE(ch->send(1));
  EXPECT_FALSE(ch->receive_for(std::chrono::milliseconds(1)).has_value());
}

TEST(Channel, ReceiveTimesOutWhenEmpty) {
  auto ch = Channel<int>::create();
  EXPECT_FALSE(ch->receive_for(std::chrono::milliseconds(5)).has_value());
}

TEST(OneShot, FirstSetWins) {
  auto slot = OneShot<int>::create();
  EXPECT_FALSE(slot->wait_for(std::chrono::milliseconds(1)).has_value());
  EXPECT_TRUE(slot->set(1));
  EXPECT_FALSE(slot->set(2));
  EXPECT_EQ(slot->wait_for(std::chrono::milliseconds(1)), 1);
}

TEST(Clock, SleepUnlessStopsEarlyOnFlag) {
  FakeClock clock;
  std::atomic<bool> stop{false};
  EXPECT_FALSE(clock.sleep_unless(Millis(60'000), stop));
  EXPECT_GE(clock.elapsed(), Millis(60'000));
  stop = true;
  const auto before = clock.elapsed();
  EXPECT_TRUE(clock.sleep_unless(Millis(60'000), stop));
  EXPECT_EQ(clock.elapsed(), before);
}

}  // namespace
}  // namespace qv
