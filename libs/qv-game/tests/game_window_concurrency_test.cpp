// The window's busy count and reload gate with several holders at once: a
// sweep and a poster that both hold one window must not clear each other's
// busy state or reload the page twice over.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "qv/game/game_window.hpp"

namespace qv::game {
namespace {

using namespace std::chrono_literals;

TEST(GameWindowBusyTest, OneHoldersReleaseKeepsTheOtherHoldersBusy) {
  BusyCount busy;
  busy.release();  // an unpaired release does not go below zero
  EXPECT_FALSE(busy.held());
  {
    BusyHold reload(busy);
    busy.acquire();  // a poster takes the window while it reloads
    EXPECT_EQ(busy.holders(), 2u);
  }
  EXPECT_TRUE(busy.held()) << "the reload's end cleared the poster's hold";
  busy.release();
  EXPECT_FALSE(busy.held());

  // Many holders on many threads leave the count exact.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        BusyHold hold(busy);
        EXPECT_TRUE(busy.held());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(busy.holders(), 0u);
}

TEST(GameWindowReloadGateTest, AHolderArrivingDuringAReloadTakesItsOutcome) {
  ReloadGate gate;
  std::atomic<int> reloads{0};
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();

  auto first = std::async(std::launch::async, [&] {
    return gate.run(nullptr, [&] {
      ++reloads;
      entered.set_value();
      released.wait();
      return true;
    });
  });
  entered.get_future().wait();
  auto second = std::async(std::launch::async, [&] {
    return gate.run(nullptr, [&] {
      ++reloads;
      return false;
    });
  });
  // The second holder is waiting on the gate, not reloading.
  EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
  release.set_value();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get()) << "the waiting holder did not get the running reload's outcome";
  EXPECT_EQ(reloads.load(), 1);

  // With nothing running, the next holder reloads again.
  EXPECT_FALSE(gate.run(nullptr, [&] {
    ++reloads;
    return false;
  }));
  EXPECT_EQ(reloads.load(), 2);
}

TEST(GameWindowReloadGateTest, CancelEndsTheWaitForAnotherReload) {
  ReloadGate gate;
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  auto first = std::async(std::launch::async, [&] {
    return gate.run(nullptr, [&] {
      entered.set_value();
      released.wait();
      return true;
    });
  });
  entered.get_future().wait();

  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto second = std::async(std::launch::async, [&] { return gate.run(cancel, [] { return true; }); });
  cancel->store(true);
  // Bounded only so that a gate that ignores the flag fails instead of hanging.
  ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(second.get());
  release.set_value();
  EXPECT_TRUE(first.get());
}

TEST(GameWindowReloadGateTest, AThrowingReloadStillOpensTheGate) {
  ReloadGate gate;
  EXPECT_THROW(gate.run(nullptr, []() -> bool { throw std::runtime_error("lost"); }), std::runtime_error);
  EXPECT_TRUE(gate.run(nullptr, [] { return true; }));
}

// A window reopening and the publisher's page reload share the gate; a
// holder that waited for the other kind gets its own kind's answer.
TEST(GameWindowReloadGateTest, AWaiterOfTheOtherKindGetsItsOwnOutcome) {
  constexpr int kWindow = ReloadGate::kWindowReload;
  constexpr int kPage = ReloadGate::kPageReload;
  struct Case {
    int running_kind;
    int waiting_kind;
    bool expected;  // the running reload gives true, the waiter's own answer false
  } cases[] = {{kPage, kWindow, false}, {kWindow, kPage, false}, {kPage, kPage, true}};
  for (const auto& c : cases) {
    ReloadGate gate;
    std::atomic<int> reloads{0};
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    auto first = std::async(std::launch::async, [&] {
      return gate.run(nullptr, [&] {
        ++reloads;
        entered.set_value();
        released.wait();
        return true;
      }, c.running_kind, [] { return false; });
    });
    entered.get_future().wait();
    auto second = std::async(std::launch::async, [&] {
      return gate.run(nullptr, [&] {
        ++reloads;
        return true;
      }, c.waiting_kind, [] { return false; });
    });
    EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(first.get());
    EXPECT_EQ(second.get(), c.expected) << c.running_kind << " " << c.waiting_kind;
    EXPECT_EQ(reloads.load(), 1);
  }
}

}  // namespace
}  // namespace qv::game
