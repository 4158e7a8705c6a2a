// What the DevTools connection and HTTP endpoint do without a browser: bad
// addresses, closed ports and a peer that never speaks end in time.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "qv/game/browser.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/devtools_standin.hpp"
#include "qv/testing/environment.hpp"
#include "qv/testing/other_user_devtools.hpp"
#include "qv/testing/socket_owners.hpp"

namespace qv::game {
namespace {

using namespace std::chrono_literals;

// A socket that takes connections (the system completes them) and never
// answers.
class SilentListener {
 public:
  SilentListener() {
    qv::testing::answer_socket_owners();
    const boost::asio::ip::tcp::endpoint loopback(boost::asio::ip::address_v4::loopback(), 0);
    acceptor_.open(loopback.protocol());
    acceptor_.bind(loopback);
    acceptor_.listen(8);
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_{io_};
};

TEST(DevToolsConnectionTest, BadAddressesFail) {
  for (const char* address : {"http://127.0.0.1:9222/devtools/page/x", "ws://", "127.0.0.1:9222"}) {
    auto opened = DevToolsConnection::open(address);
    ASSERT_FALSE(opened) << address;
    EXPECT_EQ(opened.error(), std::string("invalid CDP address: ") + address);
  }
  const auto closed_port = qv::testing::ChromiumHarness::free_port();
  EXPECT_FALSE(DevToolsConnection::open(fmt::format("ws://127.0.0.1:{}/devtools/page/x", closed_port)));
}

TEST(DevToolsConnectionTest, SilentPeerEndsWithinTheTimeOuts) {
  SilentListener silent;
  ConnectOptions options;
  options.connect_timeout = 300ms;
  auto opened = DevToolsConnection::open(fmt::format("ws://127.0.0.1:{}/devtools/page/x", silent.port()), options);
  ASSERT_FALSE(opened);  // the handshake never completes

  EXPECT_TRUE(tcp_port_open("127.0.0.1", silent.port(), 1s));
  EXPECT_FALSE(devtools_get("127.0.0.1", silent.port(), "/json/version", 300ms));
  EXPECT_FALSE(tcp_port_open("127.0.0.1", qv::testing::ChromiumHarness::free_port(), 1s));
  EXPECT_FALSE(tcp_port_open("no-such-host.invalid", 9222, 1s));
}

// Every DevTools socket asks who holds its far end once connected, so a
// port that another user's program took after the browser was checked (the
// browser closed, the window reconnects) gets no command: not on the
// control connection, its lazy reconnection or the capture's own socket.
TEST(DevToolsConnectionTest, ASocketOfAnotherUserGetsNoCommand) {
  if (const auto why = qv::testing::other_user_devtools_unavailable()) GTEST_SKIP() << *why;
  auto other = qv::testing::start_other_user_devtools();
  ASSERT_TRUE(other) << "the other user's stand-in did not start";
  const std::string address = fmt::format("ws://127.0.0.1:{}/devtools/page/T1", other->port);

  const auto opened = DevToolsConnection::open(address);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), fmt::format("the DevTools socket at {} belongs to a program of another user", address));

  DevToolsBrowser browser(BrowserSettings{}, other->port, "/nonexistent/profile");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(browser.connect());
  EXPECT_EQ(browser.command("Runtime.evaluate", {{"expression", "1"}}).error(), "No active CDP connection.");
  EXPECT_FALSE(browser.open_tab_connection());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("belongs to a program of another user"), std::string::npos);
  EXPECT_EQ(other->commands(300ms), std::vector<std::string>{});

  // Our own endpoint on the same terms is used.
  auto own = qv::testing::DevToolsStandin::start();
  ASSERT_TRUE(own) << own.error();
  DevToolsBrowser ours(BrowserSettings{}, (*own)->port(), "/nonexistent/profile");
  EXPECT_TRUE(ours.connect());
}

TEST(DevToolsBrowserTest, WithoutABrowserEveryOperationAnswersNothing) {
  SilentListener silent;
  BrowserTimings fast;
  fast.version_probe = fast.list_timeout = fast.activate_timeout = 200ms;
  DevToolsBrowser browser(BrowserSettings{}, silent.port(), "/nonexistent/profile", system_clock(), fast);
  EXPECT_TRUE(browser.is_port_open());
  EXPECT_FALSE(browser.connect());
  EXPECT_EQ(browser.command("Runtime.evaluate", {{"expression", "1"}}).error(), "No active CDP connection.");
  EXPECT_FALSE(browser.evaluate("1"));
  EXPECT_FALSE(browser.find_game_target());
  EXPECT_FALSE(browser.activate_tab());
  EXPECT_FALSE(browser.reload_page());
  EXPECT_FALSE(browser.close_browser());
  EXPECT_FALSE(browser.screenshot_viewport());
  EXPECT_EQ(browser.device_pixel_ratio(), 1.0);
  EXPECT_FALSE(browser.open_tab_connection());
}

// The control connection's two socket limits: a tab that sends nothing at
// all while a command waits is taken for lost once the read time-out
// passes, and a command that cannot be written fails once the write
// time-out passes; either way the connection is dropped and the next
// command connects afresh. Both well before the command's own time-out.
TEST(DevToolsBrowserTest, SilentOrUnreadTabFailsAtTheSocketLimits) {
  using Options = qv::testing::DevToolsStandinOptions;
  const auto answer_all_but_navigate = [](const nlohmann::json& command) -> std::optional<nlohmann::json> {
    if (command.value("method", "") == "Page.navigate") return std::nullopt;
    return nlohmann::json{{"result", nlohmann::json::object()}};
  };
  const struct {
    const char* name;
    Options options;
    const char* method;
    nlohmann::json params;
    std::string error;
  } cases[] = {
      {"silent", Options{true, std::nullopt, answer_all_but_navigate}, "Page.navigate", {{"url", "about:blank"}},
       "CDP connection lost during Page.navigate: no message from the browser in 0.3s"},
      // Reads only the three set-up commands of the connection, then stops:
      // a large command fills the socket's buffers and its write blocks.
      {"unread", Options{true, 3, {}}, "Runtime.evaluate", {{"expression", std::string(64u << 20, 'x')}},
       "Failed to send Runtime.evaluate: no write for 0.4s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.options.read_limit && qv::testing::running_under_wine()) {
      std::printf("skipped \"%s\": Wine's sockets break when a blocked write this large is given up\n", c.name);
      continue;
    }
    auto standin = qv::testing::DevToolsStandin::start(c.options);
    ASSERT_TRUE(standin) << standin.error();
    BrowserTimings timings;
    timings.read_silence = 300ms;
    timings.write = 400ms;
    timings.command = 20s;
    DevToolsBrowser browser(BrowserSettings{}, (*standin)->port(), "/nonexistent/profile", system_clock(), timings);
    ASSERT_TRUE(browser.connect());
    const auto started = std::chrono::steady_clock::now();
    const auto reply = browser.send(c.method, c.params, timings.command);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_FALSE(browser.connected());
  }
}

}  // namespace
}  // namespace qv::game
