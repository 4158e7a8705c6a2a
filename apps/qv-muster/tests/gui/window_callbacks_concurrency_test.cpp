// The sweep callbacks of two windows run on several request threads at
// once; every house still reaches the GUI exactly once.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "app/game_windows.hpp"

namespace qv::muster {
namespace {

TEST(WindowCallbacksConcurrency, EachHouseIsReportedOnceFromManyThreads) {
  UiEventSink sink{UiEventChannel::create(), ui::Repaint()};
  auto seen = std::make_shared<SeenHouses>();
  const auto a = window_callbacks("A", sink, seen);
  const auto b = window_callbacks("B", sink, seen);
  constexpr int kHouses = 300;
  std::vector<HouseRecord> houses;
  SweepProgress progress;
  progress.total = 2500;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        const auto& callbacks = t % 2 == 0 ? a : b;
        SweepProgress snapshot = progress;
        for (int i = 0; i < kHouses; ++i) {
          snapshot.houses.push_back(HouseRecord{{}, 1, i, t % 2});
          if (i % 10 == 9) callbacks.sweep_results(1, snapshot);
        }
      });
    }
  }
  std::multiset<std::tuple<std::int64_t, std::int64_t, std::int64_t>> reported;
  while (auto event = sink.channel->try_receive()) {
    if (const auto* found = std::get_if<UiEvent::HouseFound>(&event->kind)) {
      reported.emplace(found->house.k, found->house.x, found->house.y);
    }
  }
  EXPECT_EQ(reported.size(), 2u * kHouses);
  for (const auto& house : reported) EXPECT_EQ(reported.count(house), 1u);
}

}  // namespace
}  // namespace qv::muster
