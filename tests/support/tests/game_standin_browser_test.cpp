// The game stand-in in a real headless chromium: the page renders each
// login variant, a posted login form opens a session, and the logged-in page
// sends its route-312 requests by fetch and by XMLHttpRequest and shows a
// crash alert on demand. The page is driven with Runtime.evaluate over the
// browser's DevTools socket.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/game_standin.hpp"

namespace qv::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using nlohmann::json;

// [DevTools client of this test]

// The first page target's WebSocket address from /json/list.
std::string page_socket_url(std::uint16_t port) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  http::request<http::empty_body> request(http::verb::get, "/json/list", 11);
  request.set(http::field::host, "127.0.0.1");
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  for (const auto& target : json::parse(response.body())) {
    if (target.value("type", "") == "page") return target.value("webSocketDebuggerUrl", "");
  }
  return {};
}

// One DevTools session on one page, used from the test's thread only.
class PageSession {
 public:
  explicit PageSession(std::uint16_t port) : ws_(io_) {
    const auto url = page_socket_url(port);
    const auto path = url.substr(url.find('/', std::string("ws://").size()));
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    ws_.read_message_max(64 * 1024 * 1024);
    ws_.handshake("127.0.0.1:" + std::to_string(port), path);
  }

  // The command's "result", or nullopt on an error reply or time-out.
  std::optional<json> call(const std::string& method, json params, std::chrono::milliseconds timeout = 10s) {
    const int id = next_id_++;
    ws_.write(asio::buffer(json{{"id", id}, {"method", method}, {"params", std::move(params)}}.dump()));
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (auto message = read_until(until)) {
      if (message->value("id", -1) == id) {
        if (message->contains("error")) return std::nullopt;
        return (*message)["result"];
      }
      if (message->contains("method")) events_.push_back(std::move(*message));
    }
    return std::nullopt;
  }

  // The value of `expression`, awaited when it is a promise; null when it
  // threw or the page was between documents.
  json evaluate(const std::string& expression) {
    auto result = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
    if (!result || result->contains("exceptionDetails")) return nullptr;
    return (*result)["result"].value("value", json());
  }

  // Polls `expression` until it is true.
  bool wait_true(const std::string& expression, std::chrono::milliseconds timeout = 15s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (evaluate(expression) == true) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // The params of the first event named `method`, waiting for it.
  std::optional<json> wait_event(const std::string& method, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (auto it = events_.begin(); it != events_.end(); ++it) {
        if ((*it)["method"] == method) {
          auto params = (*it)["params"];
          events_.erase(it);
          return params;
        }
      }
      auto message = read_until(until);
      if (!message) return std::nullopt;
      if (message->contains("method")) events_.push_back(std::move(*message));
    }
  }

 private:
  std::optional<json> read_until(std::chrono::steady_clock::time_point until) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return std::nullopt;
    beast::flat_buffer buffer;
    bool done = false;
    beast::error_code error;
    ws_.async_read(buffer, [&](beast::error_code ec, std::size_t) {
      done = true;
      error = ec;
    });
    io_.restart();
    io_.run_for(std::chrono::duration_cast<std::chrono::milliseconds>(left));
    if (!done) {
      beast::get_lowest_layer(ws_).cancel();
      io_.restart();
      io_.run();
      return std::nullopt;
    }
    if (error) return std::nullopt;
    return json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
  }

  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
  int next_id_ = 1;
  std::vector<json> events_;
};

std::string js(const std::string& text) { return json(text).dump(); }

// Types into a field of the page the way a script can and clicks.
std::string fill_and_submit(const std::string& form, const std::string& login, const std::string& password) {
  return "(() => {"
         "document.getElementById(" + js(form + "-login") + ").value = " + js(login) + ";"
         "document.getElementById(" + js(form + "-password") + ").value = " + js(password) + ";"
         "document.getElementById(" + js(form + "-submit") + ").click(); return true; })()";
}

constexpr const char* kPasswordVisible =
    "[...document.querySelectorAll('input[type=password]')].some(e => e.getBoundingClientRect().width > 2)";
constexpr const char* kGameShowing =
    "!!document.getElementById('game-canvas') && document.getElementById('game-canvas').getBoundingClientRect().width > 2";

// The harness's chromium. Requires: /usr/bin/chromium.
struct Browser {
  std::unique_ptr<GameStandin> game;
  std::unique_ptr<ChromiumHarness> chromium;
  std::unique_ptr<PageSession> page;
};

Browser open_browser(GameStandinOptions options) {
  Browser b;
  auto game = GameStandin::start(std::move(options));
  EXPECT_TRUE(game) << game.error();
  if (!game) return b;
  b.game = std::move(*game);
  ChromiumOptions chromium;
  chromium.game_port = b.game->port();
  chromium.start_url = b.game->game_url();
  auto started = ChromiumHarness::start(chromium);
  EXPECT_TRUE(started) << started.error();
  if (!started) return b;
  b.chromium = std::move(*started);
  b.page = std::make_unique<PageSession>(b.chromium->port());
  return b;
}

void go_to_start_page(Browser& b) {
  ASSERT_TRUE(b.page->call("Page.navigate", {{"url", b.game->game_url()}}));
  ASSERT_TRUE(b.page->wait_true("document.readyState === 'complete' && !!window.__standinPage.state"));
}

TEST(GameStandinBrowser, EveryLoginVariantLogsInThroughItsForm) {
  GameStandinOptions options;
  // A user name, not an e-mail: the e-mail field must not block the post.
  options.login = "ana_07";
  options.password = "p'w\"1";
  Browser b = open_browser(options);
  ASSERT_TRUE(b.page);
  ASSERT_TRUE(b.page->wait_true("document.readyState === 'complete' && !!window.__standinPage.state"));
  EXPECT_NE(b.page->evaluate("document.title").get<std::string>().find("Quelvane"), std::string::npos);
  EXPECT_EQ(b.page->evaluate("typeof window.app.webglInterface"), "function");

  struct Case {
    LoginVariant variant;
    const char* form;
    bool form_in_dom_before_opening;
    bool needs_opener;
  };
  const Case cases[] = {
      {LoginVariant::login_screen, "screen", true, false},
      {LoginVariant::login_modal, "modal", true, true},
      {LoginVariant::lazy_form, "lazy", false, true},
  };
  std::size_t posts = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    b.game->end_sessions();
    b.game->set_login_variant(c.variant);
    go_to_start_page(b);
    EXPECT_EQ(b.page->evaluate("document.querySelectorAll('input[type=password]').length > 0"),
              c.form_in_dom_before_opening);
    EXPECT_EQ(b.page->evaluate(kPasswordVisible), !c.needs_opener);
    EXPECT_EQ(b.page->evaluate(kGameShowing), false);
    if (c.needs_opener) {
      ASSERT_EQ(b.page->evaluate("(() => { document.getElementById('open-login').click(); return true; })()"), true);
      ASSERT_TRUE(b.page->wait_true(kPasswordVisible, 5s));
    }
    ASSERT_EQ(b.page->evaluate(fill_and_submit(c.form, options.login, options.password)), true);
    ASSERT_TRUE(b.game->wait_for_login_posts(++posts, 10s));
    const auto post = b.game->login_posts().back();
    EXPECT_EQ(post.form, c.form);
    EXPECT_EQ(post.login, options.login);
    EXPECT_EQ(post.password, options.password);
    EXPECT_TRUE(post.accepted);
    EXPECT_TRUE(b.page->wait_true(kGameShowing)) << "the game shows after the login";
    // Navigation back to the start page keeps the session.
    go_to_start_page(b);
    EXPECT_TRUE(b.page->wait_true(kGameShowing));
  }

  // A rejected password brings the form back with the site's message.
  b.game->end_sessions();
  b.game->set_login_variant(LoginVariant::rejected_password);
  go_to_start_page(b);
  ASSERT_EQ(b.page->evaluate(fill_and_submit("screen", options.login, options.password)), true);
  ASSERT_TRUE(b.game->wait_for_login_posts(++posts, 10s));
  EXPECT_FALSE(b.game->login_posts().back().accepted);
  EXPECT_TRUE(b.page->wait_true("!!document.getElementById('login-error')"));
  EXPECT_EQ(b.page->evaluate(kPasswordVisible), true);

  // An authenticated profile goes straight to the game.
  b.game->set_login_variant(LoginVariant::already_authenticated);
  go_to_start_page(b);
  EXPECT_TRUE(b.page->wait_true(kGameShowing));
  EXPECT_EQ(b.game->login_posts().size(), posts);
}

TEST(GameStandinBrowser, LoggedInPageSendsMapRequestsAndShowsACrashAlert) {
  GameStandinOptions options;
  options.login_variant = LoginVariant::already_authenticated;
  options.page_realm = 5;
  options.page_interval = 300ms;
  Browser b = open_browser(options);
  ASSERT_TRUE(b.page);
  ASSERT_TRUE(b.game->wait_for_map_requests(5, 4, 20s)) << "the page's own map requests arrive";
  EXPECT_TRUE(b.page->wait_true(
      "__standinPage.by_fetch >= 2 && __standinPage.by_xhr >= 2 && __standinPage.answered >= 3"))
      << b.page->evaluate("JSON.stringify(__standinPage)").dump();
  EXPECT_EQ(b.page->evaluate("__standinPage.failed"), 0) << b.page->evaluate("__standinPage.last_error");

  std::size_t posts = 0;
  std::string session;
  for (const auto& request : b.game->requests()) {
    if (request.method != "POST" || request.route != 312) continue;
    ++posts;
    EXPECT_EQ(request.host, b.game->realm_host(5));
    EXPECT_EQ(request.headers.at("origin"), "https://quelvane.test");
    EXPECT_EQ(request.chunk_ids.size(), 4u);
    EXPECT_FALSE(request.session.empty());
    if (session.empty()) session = request.session;
    EXPECT_EQ(request.session, session) << "one page, one session";
  }
  EXPECT_GE(posts, 4u);

  ASSERT_TRUE(b.page->call("Page.enable", json::object()));
  b.game->show_crash_alert();
  auto dialog = b.page->wait_event("Page.javascriptDialogOpening", 10s);
  ASSERT_TRUE(dialog);
  EXPECT_EQ((*dialog)["type"], "alert");
  EXPECT_EQ((*dialog)["message"], std::string(kCrashAlertText));
  EXPECT_TRUE(b.page->call("Page.handleJavaScriptDialog", {{"accept", true}}));

  // A game that stops its traffic sends nothing more.
  b.game->set_page_traffic(false);
  std::this_thread::sleep_for(500ms);
  const auto count = b.game->map_request_count(5);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(b.game->map_request_count(5), count);
}

}  // namespace
}  // namespace qv::testing
