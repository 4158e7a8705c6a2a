// A game window before any opening: nothing is contacted, its waits end by
// their time-out or the cancel flag, and its busy holders add up.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "qv/base/fake_clock.hpp"
#include "qv/game/game_window.hpp"

namespace qv::game {
namespace {

using namespace std::chrono_literals;

// A window that was never opened: its waits end by their time-out or the
// cancel flag, it is never ready, and closing it is harmless.
TEST(GameWindowTest, UnopenedWindowWaitsEndAndCloseIsHarmless) {
  FakeClock clock;
  config::Account account;
  account.cdp_port = 1;  // nothing is contacted
  GameWindowOptions options;
  options.clock = &clock;
  auto window = GameWindow::create(account, config::Json::object(), nullptr, options);
  EXPECT_FALSE(window->ready());
  EXPECT_FALSE(window->is_busy());
  EXPECT_FALSE(window->traffic_capture()->is_active());

  EXPECT_FALSE(window->wait_game_loaded(10s));
  EXPECT_GE(clock.elapsed(), 10s);
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  const auto before = clock.elapsed();
  EXPECT_FALSE(window->wait_game_loaded(10min, cancel));
  EXPECT_LT(clock.elapsed() - before, 1s);

  window->set_busy(true);
  window->set_busy(true);
  window->set_busy(false);
  EXPECT_TRUE(window->is_busy());
  window->set_busy(false);
  EXPECT_FALSE(window->is_busy());

  window->close();
  window->close();
  EXPECT_FALSE(window->ready());
}

}  // namespace
}  // namespace qv::game
