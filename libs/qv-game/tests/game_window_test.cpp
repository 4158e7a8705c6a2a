// A game window before any opening: nothing is contacted, its waits end by
// their time-out or the cancel flag, and its busy holders add up.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qv/base/fake_clock.hpp"
#include "qv/game/game_window.hpp"
#include "qv/platform/process.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/devtools_standin.hpp"
#include "qv/testing/other_user_devtools.hpp"
#include "qv/testing/temp_dir.hpp"
#include "qv/testing/wait_until.hpp"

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

// An open DevTools port is the user's own browser only when its socket is
// the user's and it answers as a browser does. Otherwise the window says
// why and stops before anything could be typed: no login, no capture, no
// browser started in its place.
TEST(GameWindowTest, OpenPortOfAnotherProgramIsRefused) {
  using qv::testing::DevToolsStandin;
  using qv::testing::DevToolsStandinOptions;
  struct Case {
    const char* name;
    bool other_user;
    bool websocket;
    std::string refusal;  // "{}" is the port; empty: accepted
  };
  const Case cases[] = {
      {"our own browser", false, true, ""},
      {"ours, but no DevTools socket", false, false,
       "port {} does not answer as a browser's DevTools endpoint; it is not used."},
      {"another user's", true, true, "port {} belongs to a program of another user; it is not used."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DevToolsStandin> own;
    std::optional<qv::testing::OtherUserDevTools> child;
    std::uint16_t port = 0;
    if (c.other_user) {
      if (const auto why = qv::testing::other_user_devtools_unavailable()) {
        std::printf("skipped \"%s\": %s\n", c.name, why->c_str());
        continue;
      }
      child = qv::testing::start_other_user_devtools();
      ASSERT_TRUE(child) << "the other user's stand-in did not start";
      port = child->port;
    } else {
      DevToolsStandinOptions options;
      options.websocket = c.websocket;
      options.answer = [](const nlohmann::json&) -> std::optional<nlohmann::json> {
        return nlohmann::json{{"result", {{"protocolVersion", "1.3"}}}};
      };
      auto started = DevToolsStandin::start(options);
      ASSERT_TRUE(started) << started.error();
      own = std::move(*started);
      port = own->port();
    }

    config::Account account;
    account.cdp_port = port;
    account.login = "hero@example.test";
    account.password = "s3cret";
    std::mutex mutex;
    std::vector<std::string> messages;
    auto window = GameWindow::create(account, config::Json::object(), [&](const std::string& text) {
      std::lock_guard lock(mutex);
      messages.push_back(text);
    });
    const auto refusal = window->devtools_browser()->foreign_listener();
    if (c.refusal.empty()) {
      EXPECT_EQ(refusal, std::nullopt);
      continue;
    }
    const std::string expected = fmt::format(fmt::runtime(c.refusal), port);
    EXPECT_EQ(refusal, expected);
    EXPECT_FALSE(window->open());
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(messages, std::vector<std::string>{expected});
    }
    EXPECT_FALSE(window->devtools_browser()->launched_pid());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(window->devtools_browser()->launch());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Error] " + expected + "\n");
    if (own) {
      EXPECT_EQ(own->commands(), std::vector<nlohmann::json>{});
    }
    if (child) {
      EXPECT_EQ(child->commands(300ms), std::vector<std::string>{});
    }
  }
}

// The port is free when the window looks, and another user's program takes
// it while the window's browser starts (so the browser runs without it).
// The window says why instead of only that nothing answered, writes no
// error line per try, and ends the browser it started, by its process id.
TEST(GameWindowTest, PortTakenWhileTheBrowserStartsIsRefusedAndTheBrowserEnded) {
  if (const auto why = qv::testing::other_user_devtools_unavailable()) GTEST_SKIP() << *why;
  qv::testing::TempDir temp;
  // A browser that starts and never opens its DevTools port.
  const std::filesystem::path program = QV_IDLE_PROGRAM;
  const std::uint16_t port = qv::testing::ChromiumHarness::free_port();

  config::Account account;
  account.cdp_port = port;
  account.profile_dir = (temp / "profile").string();
  GameWindowOptions options;
  options.browser_timings.launch_poll = 50ms;
  options.browser_timings.launch_probe = 200ms;
  options.browser_timings.launch_tries = 200;
  options.timings.connect = 10s;
  std::mutex mutex;
  std::vector<std::string> messages;
  auto window = GameWindow::create(
      account, config::Json{{"browser", {{"custom_executable_path", program.string()}}}},
      [&](const std::string& text) {
        std::lock_guard lock(mutex);
        messages.push_back(text);
      },
      options);

  ::testing::internal::CaptureStderr();
  auto opening = std::async(std::launch::async, [&] { return window->open(); });
  ASSERT_TRUE(qv::testing::wait_until([&] { return window->devtools_browser()->launched_pid().has_value(); }, 10s));
  const int pid = *window->devtools_browser()->launched_pid();
  auto other = qv::testing::start_other_user_devtools(port);
  ASSERT_TRUE(other) << "the other user's stand-in did not start";
  EXPECT_FALSE(opening.get());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(messages, (std::vector<std::string>{
                            fmt::format("opening the window on port {}...", port),
                            fmt::format("port {} belongs to a program of another user; it is not used.", port)}));
  }
  EXPECT_FALSE(platform::process_alive(pid));
  EXPECT_FALSE(window->devtools_browser()->launched_pid());
  EXPECT_EQ(other->commands(300ms), std::vector<std::string>{});
}

}  // namespace
}  // namespace qv::game
