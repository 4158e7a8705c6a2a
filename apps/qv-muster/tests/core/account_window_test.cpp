#include "publishing/account_window.hpp"

#include <gtest/gtest.h>

namespace qv::muster {
namespace {

using namespace std::chrono_literals;

TEST(AccountWindow, NetworkIsAliveUpTo30SecondsAfterTheLastAnswer) {
  struct Case {
    const char* problem;
    std::optional<std::chrono::nanoseconds> since;
    bool alive;
  } cases[] = {
      {"", 0s, true},
      {"", 30s, true},
      {"", 30s + 1ns, false},
      {"", 30500ms, false},
      {"", std::nullopt, false},
      {"the game crashed", 1s, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(network_alive(c.problem, c.since), c.alive)
        << c.problem << " " << (c.since ? c.since->count() : -1);
  }
}

TEST(AccountWindow, BuiltUnconnected) {
  config::Account account;
  account.name = "Main";
  account.cdp_port = 9333;
  auto window = AccountWindow::create(account, config::Json::object(), {}, {}, {});
  EXPECT_EQ(window->label(), config::account_label(account));
  EXPECT_FALSE(window->is_ready());
  EXPECT_FALSE(window->network_alive());
  EXPECT_EQ(window->page_problem(), "");
  window->set_busy(true);
  EXPECT_TRUE(window->is_busy());
  window->set_busy(false);
  EXPECT_FALSE(window->is_busy());
  // Nothing answers: the chat operations fail as the page would.
  EXPECT_EQ(window->chat_api().messages("c").error().message, "the chat did not answer: capture is not active");
  EXPECT_FALSE(window->chat_user_of_window());
}

}  // namespace
}  // namespace qv::muster
