// The chat hook and the chat operations in real chromium, against the game
// stand-in's page opening its chat on the local chat service.
#include <algorithm>
#include <cctype>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "qv/base/clock.hpp"
#include "qv/game/capture.hpp"
#include "qv/game/chat_page.hpp"
#include "qv/game/page_chat_api.hpp"
#include "qv/testing/chat_standin.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/game_standin.hpp"
#include "qv/testing/temp_dir.hpp"
#include "qv/testing/wait_until.hpp"

namespace qv::game {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::ChatOpening;

}  // namespace

// Results shown readably in failures.
void PrintTo(const ChatApiError& e, std::ostream* os) { *os << "{\"" << e.message << "\", refused " << e.refused << "}"; }
template <class T>
void PrintTo(const ChatResult<T>& r, std::ostream* os) {
  if (r) {
    *os << "a value";
  } else {
    PrintTo(r.error(), os);
  }
}
void PrintTo(const ChatResult<bool>& r, std::ostream* os) {
  if (r) {
    *os << (*r ? "true" : "false");
  } else {
    PrintTo(r.error(), os);
  }
}

namespace {

using qv::testing::wait_until;

std::vector<std::string> keys(const nlohmann::ordered_json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// Both stand-ins, a browser on the game page and the window's chat
// contexts over a capture that installs the chat hook.
class ChatBrowser {
 public:
  explicit ChatBrowser(ChatOpening opening, std::vector<std::string> stored_users = {}) {
    auto chat = testing::ChatStandin::start();
    if (!chat) {
      problem = chat.error();
      return;
    }
    chat_service = std::move(*chat);
    key = chat_service->add_user("U1", "Ann");
    chat_service->add_user("U9", "Other");
    houses_url = chat_service->add_channel("Houses", {{"U1", "Ann", "1,2,1f", true}, {"U2", "Bo", "1,2,0", false}});

    testing::GameStandinOptions options;
    options.login_variant = testing::LoginVariant::already_authenticated;
    options.chat = testing::GameChatOptions{chat_service->domain(), chat_service->app_id(), "U1", key, opening,
                                            std::move(stored_users)};
    auto game = testing::GameStandin::start(options);
    if (!game) {
      problem = game.error();
      return;
    }
    game_site = std::move(*game);

    testing::ChromiumOptions browser_options;
    browser_options.game_port = game_site->port();
    browser_options.chat_port = chat_service->port();
    browser_options.start_url = game_site->game_url();
    auto started = testing::ChromiumHarness::start(browser_options);
    if (!started) {
      problem = started.error();
      return;
    }
    browser = std::move(*started);

    CaptureConfig config;
    config.port = browser->port();
    config.log_folder = temp.path() / "logs";
    config.realm_host_pattern = game_site->realm_host_pattern();
    config.game_url = game_site->game_url();
    config.extension_script = chat_scripts(chat_service->domain()).hook;
    capture = TrafficCapture::create(config);
    if (!capture->start("chat", false)) {
      problem = "the capture did not start";
      return;
    }
    limiter = std::make_shared<ChatRestLimiter>(system_clock());
    send_state = std::make_shared<ChatSendState>(system_clock());
    page = std::make_unique<ChatPage>(capture, limiter, send_state, chat_service->domain());
    api = std::make_unique<PageChatApi>(capture, limiter, send_state, system_clock(), chat_service->domain());
    // The page opened its chat before the hook was there: open it again.
    (void)capture->evaluate("location.reload(); true", 5s);
    if (!wait_until([&] { return eval("String(!!(window.__standinChat && window.__standinChat.opened))") == "true"; })) {
      problem = "the page did not open its chat";
    }
  }

  ~ChatBrowser() {
    if (capture) capture->stop();
  }

  // The value of `expression` in the page, as text ("" on failure).
  std::string eval(const std::string& expression) {
    auto value = capture->evaluate(expression, 10s);
    if (!value || !value->is_string()) return "";
    return value->get<std::string>();
  }
  nlohmann::ordered_json state() { return nlohmann::ordered_json::parse(eval("window.__qvChat.state()"), nullptr, false); }
  json rest_record() { return json::parse(eval("JSON.stringify(window.__qvSbRest)"), nullptr, false); }
  // The socket is open, the key known and the page's own REST call done.
  bool socket_open() {
    return wait_until([&] {
      return page->chat_state().value_or(false) && page->has_session_key() &&
             eval("String(window.__standinChat.rest_status)") != "0";
    });
  }

  std::vector<testing::ChatStandinRequest> rest_requests() {
    auto all = chat_service->requests();
    std::vector<testing::ChatStandinRequest> out;
    for (auto& r : all) {
      if (r.method != "OPTIONS" && r.method != "SOCKET") out.push_back(std::move(r));
    }
    return out;
  }

  std::string problem;
  qv::testing::TempDir temp;
  std::unique_ptr<testing::ChatStandin> chat_service;
  std::unique_ptr<testing::GameStandin> game_site;
  std::unique_ptr<testing::ChromiumHarness> browser;
  std::shared_ptr<TrafficCapture> capture;
  std::shared_ptr<ChatRestLimiter> limiter;
  std::shared_ptr<ChatSendState> send_state;
  std::unique_ptr<ChatPage> page;
  std::unique_ptr<PageChatApi> api;
  std::string key;
  std::string houses_url;
};

TEST(ChatBrowserTest, HookStateAndChatSearch) {
  ChatBrowser b(ChatOpening::socket);
  ASSERT_EQ(b.problem, "");
  ASSERT_TRUE(b.socket_open());
  auto state = b.state();
  EXPECT_EQ(keys(state), (std::vector<std::string>{"adopted", "open", "frames", "login_error", "channels"}));
  EXPECT_EQ(state["adopted"], true);
  EXPECT_GE(state["frames"], 1);
  EXPECT_EQ(state["login_error"], nullptr);
  EXPECT_EQ(b.rest_record(), (json{{"key", b.key}, {"user", "U1"}, {"api", b.chat_service->api_base()}}));

  EXPECT_EQ(b.page->find_chats(" houses "), b.houses_url);
  EXPECT_EQ(b.page->find_chats("nope").error(), (ChatApiError{"this account is not in any chat named 'nope'", true}));
  b.chat_service->add_channel("houses", {{"U1", "Ann", "", false}});
  EXPECT_EQ(b.page->find_chats("Houses").error(),
            (ChatApiError{"there are 2 chats named 'Houses': rename one so it does not post to the wrong one", true}));
  b.chat_service->fail_rest(testing::RestFault::forbidden);
  EXPECT_EQ(b.page->find_chats("Houses").error(),
            (ChatApiError{"could not query the chats: chat API responded HTTP 403", true}));

  (void)b.eval("window.__qvSbRest.key = null; ''");
  EXPECT_EQ(b.page->find_chats("Houses").error(),
            (ChatApiError{"could not query the chats: chat session not seen yet: use the chat search in the game", false}));
  EXPECT_FALSE(b.page->has_session_key());
}

// Each way the page may show its session: the key, the user and the REST
// base come from the socket's login, the REST headers (fetch or
// XMLHttpRequest), the page's resource timing or its chat databases.
TEST(ChatBrowserTest, SessionLearnedByEachRoute) {
  struct Case {
    const char* name;
    ChatOpening opening;
    std::vector<std::string> stored_users;
    const char* before;  // run in the page before the lookup
  } cases[] = {
      {"fetch headers, user from resource timing", ChatOpening::rest_fetch, {}, ""},
      {"request headers, user from the databases", ChatOpening::rest_xhr, {"U9", "U1"}, ""},
      {"base from resource timing", ChatOpening::rest_xhr, {"U9", "U1"}, "window.__qvSbRest.api = null;"},
      {"base from the databases", ChatOpening::rest_xhr, {"U9", "U1"},
       "window.__qvSbRest.api = null; performance.clearResourceTimings();"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChatBrowser b(c.opening, c.stored_users);
    ASSERT_EQ(b.problem, "");
    ASSERT_TRUE(wait_until([&] { return b.rest_record()["key"] == b.key; })) << b.rest_record().dump();
    EXPECT_EQ(b.state()["adopted"], false);
    (void)b.eval(std::string(c.before) + " ''");
    EXPECT_EQ(b.api->find_by_name("houses"), true);
    EXPECT_EQ(b.rest_record(), (json{{"key", b.key}, {"user", "U1"}, {"api", b.chat_service->api_base()}}));
  }
}

TEST(ChatBrowserTest, CoordinatePostsAndTheirAnswers) {
  ChatBrowser b(ChatOpening::socket);
  ASSERT_EQ(b.problem, "");
  ASSERT_TRUE(b.socket_open());
  const auto before = std::chrono::system_clock::now();
  auto sent = b.page->send_coordinates(b.houses_url, 12, 216, 232);
  EXPECT_TRUE(sent.ok) << sent.error;
  ASSERT_TRUE(sent.ms);
  auto lines = b.chat_service->socket_lines();
  ASSERT_EQ(lines.size(), 1u);
  auto frame = json::parse(lines[0].substr(4));
  EXPECT_EQ(lines[0].substr(0, 4), "MESG");
  EXPECT_EQ(frame["data"],
            R"({"subs":{"/%0%/":{"type":"coord","entryType":"poi","x":216,"y":232,"realmId":12,"staticId":400,)"
            R"("name":"Mercenary Exchange","v":1}}})");
  EXPECT_EQ(frame["message"], "/%0%/");
  auto stored = b.chat_service->channel(b.houses_url)->messages;
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].user_id, "U1");

  const double sent_at = std::chrono::duration<double>(before.time_since_epoch()).count();
  EXPECT_TRUE(b.page->confirm_post(b.houses_url, 12, 216, 232, sent_at));
  EXPECT_FALSE(b.page->confirm_post(b.houses_url, 12, 216, 233, sent_at));
  EXPECT_FALSE(b.page->confirm_post(b.houses_url, 12, 216, 232, sent_at + 3600));
  EXPECT_EQ(b.state()["channels"][b.houses_url]["out"], 1);

  b.chat_service->set_mesg_reply(testing::MesgReply::refuse, 900060, "Message is too long");
  sent = b.page->send_coordinates(b.houses_url, 12, 1, 2);
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.code, 900060);
  EXPECT_EQ(sent.error, "Message is too long");

  b.chat_service->set_mesg_reply(testing::MesgReply::ignore);
  sent = b.page->send_coordinates(b.houses_url, 12, 1, 2);
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.error, "servidor nao confirmou a tempo");
  EXPECT_EQ(sent.ms, 8000u);

  b.chat_service->close_sockets();
  ASSERT_TRUE(wait_until([&] { return b.page->chat_state() == false; }));
  sent = b.page->send_coordinates(b.houses_url, 12, 1, 2);
  EXPECT_EQ(sent.error, "socket do chat indisponivel");
  EXPECT_EQ(b.api->send_via_socket(b.houses_url, "hi").error(),
            (ChatApiError{"the game's chat socket is not open", false}));

  b.chat_service->set_login_error(std::pair<std::int64_t, std::string>{400300, "User has been deactivated"});
  (void)b.capture->evaluate("location.reload(); true", 5s);
  ASSERT_TRUE(wait_until([&] { return b.page->login_error().has_value(); }));
  EXPECT_EQ(b.page->login_error(), (ChatLoginError{400300, "User has been deactivated"}));
  EXPECT_EQ(b.state()["login_error"]["code"], 400300);
}

TEST(ChatBrowserTest, BothChatContextsOfAWindowTakeTurns) {
  ChatBrowser b(ChatOpening::socket);
  ASSERT_EQ(b.problem, "");
  ASSERT_TRUE(b.socket_open());
  auto post = std::async(std::launch::async, [&] { return b.page->send_coordinates(b.houses_url, 12, 216, 232); });
  auto text = std::async(std::launch::async, [&] { return b.api->send_via_socket(b.houses_url, "hello"); });
  EXPECT_TRUE(post.get().ok);
  EXPECT_TRUE(text.get());
  auto lines = b.chat_service->socket_lines();
  ASSERT_EQ(lines.size(), 2u);
  const std::string first = json::parse(lines[0].substr(4))["req_id"];
  const std::string second = json::parse(lines[1].substr(4))["req_id"];
  EXPECT_NE(first, second);
  // Request ids are Unix milliseconds of the turn: the second came 5 s later.
  EXPECT_GE(std::stoull(second) - std::stoull(first), 4990u);
}

TEST(ChatBrowserTest, EveryRestOperationReachesTheService) {
  ChatBrowser b(ChatOpening::socket);
  ASSERT_EQ(b.problem, "");
  ASSERT_TRUE(b.socket_open());
  b.chat_service->add_ban(b.houses_url, "U7", "spam");
  b.chat_service->clear_log();

  EXPECT_EQ(b.api->find_by_name(" HOUSES"), true);
  auto created = b.api->create("hq");
  ASSERT_TRUE(created) << created.error().message;
  auto members = b.api->members(b.houses_url);
  ASSERT_TRUE(members);
  EXPECT_EQ(members->own_user, "U1");
  EXPECT_EQ(members->members, (std::vector<ChatMemberInfo>{{"U1", "Ann", 31, true}, {"U2", "Bo", std::nullopt, false}}));
  EXPECT_EQ(b.api->banned_list(b.houses_url), (std::vector<BannedUser>{{"U7", "spam"}}));
  auto id = b.api->send_via_socket(b.houses_url, "hello");
  ASSERT_TRUE(id);
  auto messages = b.api->messages(b.houses_url);
  ASSERT_TRUE(messages);
  ASSERT_EQ(messages->size(), 1u);
  EXPECT_EQ((*messages)[0].message_id, static_cast<std::int64_t>(*id));
  EXPECT_TRUE(b.api->delete_message(b.houses_url, (*messages)[0].message_id));
  EXPECT_TRUE(b.api->invite(b.houses_url, {"U9"}));
  EXPECT_TRUE(b.api->ban(b.houses_url, "U2", "left"));
  EXPECT_TRUE(b.api->unban(b.houses_url, "U7"));
  EXPECT_TRUE(b.api->delete_chat(*created));

  const std::string base = "/v3/group_channels/" + b.houses_url;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"GET", "/v3/group_channels?public_mode=public&limit=20&show_empty=true&super_mode=all&"
              "public_membership_mode=all&name_contains=%20HOUSES"},
      {"POST", "/v3/group_channels"},
      {"GET", base + "/members?limit=100&member_state_filter=all&operator_filter=all&token="},
      {"GET", base + "/ban?limit=100"},
      {"GET", base + "/messages?prev_limit=100&next_limit=0&include=true&message_ts="},
      {"DELETE", base + "/messages/" + std::to_string(*id)},
      {"POST", base + "/invite"},
      {"POST", base + "/ban"},
      {"DELETE", base + "/ban/U7"},
      {"DELETE", "/v3/group_channels/" + *created},
  };
  auto requests = b.rest_requests();
  ASSERT_EQ(requests.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].second);
    EXPECT_EQ(requests[i].host, "api-7c1a-qv.chatservice.test");
    EXPECT_EQ(requests[i].method, expected[i].first);
    EXPECT_EQ(requests[i].path.substr(0, expected[i].second.size()), expected[i].second);
    EXPECT_EQ(requests[i].headers["session-key"], b.key);
    EXPECT_EQ(requests[i].headers.count("content-type"), requests[i].method == "POST" ? 1u : 0u);
    if (requests[i].method == "POST") {
      EXPECT_EQ(requests[i].headers["content-type"], "application/json; charset=utf8");
    }
  }
  EXPECT_EQ(requests[1].body,
            R"({"user_ids":["U1"],"operator_ids":["U1"],"name":"hq","custom_type":"publicGroup","is_public":true,)"
            R"("is_super":true,"is_distinct":false,"is_discoverable":true})");
  EXPECT_EQ(requests[6].body, R"({"user_ids":["U9"]})");
  EXPECT_EQ(requests[7].body, R"({"user_id":"U2","seconds":86400,"description":"left"})");
  auto channel = b.chat_service->channel(b.houses_url);
  EXPECT_EQ(channel->bans, (std::map<std::string, std::string>{{"U2", "left"}}));
  EXPECT_TRUE(channel->messages.empty());
  EXPECT_FALSE(b.chat_service->channel(*created));

  struct Fault {
    testing::RestFault fault;
    ChatApiError error;
  } faults[] = {
      {testing::RestFault::forbidden, {"Forbidden (code 7)", true}},
      {testing::RestFault::unauthorized, {"Unauthorized (code 400401)", false}},
      {testing::RestFault::unavailable, {"chat API responded HTTP 503", false}},
      {testing::RestFault::too_many_requests, {"Too many requests (code 500910)", true}},
  };
  for (const auto& f : faults) {
    b.chat_service->fail_rest(f.fault);
    EXPECT_EQ(b.api->members(b.houses_url).error(), f.error);
  }

  b.capture->stop();
  EXPECT_EQ(b.api->messages(b.houses_url).error(),
            (ChatApiError{"the chat did not answer: capture is not active", false}));
}

// Addresses that only look like the service's: its socket and REST hosts
// with a port, with user info, inside a longer name or under the service's
// host, with the domain glued to a longer name, or without TLS. None of
// them is adopted as the chat socket, gives the session key or the REST
// base, or passes for the page's own REST request in the resource timing.
TEST(ChatBrowserTest, NoLookalikeAddressIsTakenForTheService) {
  ChatBrowser b(ChatOpening::rest_xhr, {"U1"});
  ASSERT_EQ(b.problem, "");
  ASSERT_TRUE(wait_until([&] { return b.rest_record()["key"] == b.key; }));
  std::string app = b.chat_service->app_id();
  std::transform(app.begin(), app.end(), app.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string domain = b.chat_service->domain();
  struct Case {
    const char* name;
    std::string socket;  // a socket address
    std::string rest;    // a REST base address
  };
  const Case cases[] = {
      {"with a port", "wss://ws-" + app + "." + domain + ":8443/", "https://api-" + app + "." + domain + ":8443"},
      {"with user info", "wss://u:p@ws-" + app + "." + domain + "/", "https://u:p@api-" + app + "." + domain},
      {"inside a longer name", "wss://evil-ws-" + app + "." + domain + "/", "https://evil-api-" + app + "." + domain},
      {"under the service's host", "wss://ws-x.ws-" + app + "." + domain + "/",
       "https://api-x.api-" + app + "." + domain},
      {"the domain glued to a longer name", "wss://ws-" + app + domain + "/", "https://api-" + app + domain},
      {"without TLS", "ws://ws-" + app + "." + domain + "/", "http://api-" + app + "." + domain},
  };
  ASSERT_EQ(b.api->find_by_name("Houses"), true);  // the user comes with the first lookup
  const json service = {{"key", b.key}, {"user", "U1"}, {"api", b.chat_service->api_base()}};
  ASSERT_EQ(b.rest_record(), service);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string socket = json(c.socket).dump();
    const std::string rest = json(c.rest + "/v3/group_channels").dump();
    const std::string entry = json(c.rest + "/v3/users/EVIL/my_group_channels").dump();
    (void)b.eval("try { var s = new WebSocket(" + socket + "); try { s.send('MESG{}'); } catch (e) {} } catch (e) {}"
                 "var x = new XMLHttpRequest(); x.open('GET', " + rest + "); x.setRequestHeader('Session-Key', 'stolen');"
                 "try { fetch(" + rest + ", {headers: {'Session-Key': 'stolen'}}).catch(function () {}); } catch (e) {}"
                 "''");
    EXPECT_EQ(b.state()["adopted"], false);
    EXPECT_EQ(b.rest_record(), service);

    // The lookup reads the page's resource timing; only this entry is there.
    (void)b.eval("performance.getEntriesByType = function () { return [{name: " + entry + "}]; };"
                 "window.__qvSbRest.api = null; window.__qvSbRest.user = null; ''");
    EXPECT_EQ(b.api->find_by_name("Houses"), true);
    EXPECT_EQ(b.rest_record(), service);
    (void)b.eval("delete performance.getEntriesByType; ''");
  }
}

TEST(ChatBrowserTest, SessionNeverGoesToALookalikeHostAndUserIdsStayStrings) {
  ChatBrowser b(ChatOpening::rest_xhr, {"U1"});
  ASSERT_EQ(b.problem, "");
  ASSERT_TRUE(wait_until([&] { return b.rest_record()["key"] == b.key; }));
  const std::string lookalike = std::string(".") + b.chat_service->domain() + "." + std::string(testing::kChatLookalikeDomain);
  // A socket, a keyed request and a user's resource entry on look-alike
  // hosts: none is taken for the service's.
  (void)b.eval("window.__lookalike = new WebSocket('wss://ws-7c1a-qv" + lookalike + "/?user_id=U1'); ''");
  ASSERT_TRUE(wait_until([&] { return b.eval("String(window.__lookalike.readyState)") == "1"; }));
  (void)b.eval("fetch('https://api-7c1a-qv" + lookalike +
               "/v3/group_channels', {headers: {'Session-Key': 'stolen'}}).catch(function(){}); "
               "fetch('https://api-7c1a-qv" + lookalike + "/v3/users/EVIL/my_group_channels', {mode: 'no-cors'})"
               ".catch(function(){}); window.__qvSbRest.api = null; window.__qvSbRest.user = null; ''");
  ASSERT_TRUE(wait_until([&] {
    return b.eval("String(performance.getEntriesByType('resource').some(function (e) { return /EVIL/.test(e.name); }))") ==
           "true";
  }));
  EXPECT_EQ(b.state()["adopted"], false);
  EXPECT_EQ(b.rest_record()["key"], b.key);
  EXPECT_EQ(b.api->find_by_name("Houses"), true);
  EXPECT_EQ(b.rest_record(), (json{{"key", b.key}, {"user", "U1"}, {"api", b.chat_service->api_base()}}));
  for (const auto& r : b.chat_service->requests()) {
    if (r.host.find(testing::kChatLookalikeDomain) != std::string::npos) {
      EXPECT_NE(r.headers.count("session-key") ? r.headers.at("session-key") : "", b.key) << r.host << r.path;
    }
  }

  (void)b.eval("window.__qvSbRest.user = 'U\"1\",\"@@me@@'; ''");
  b.chat_service->clear_log();
  ASSERT_TRUE(b.api->create("hq"));
  auto requests = b.rest_requests();
  ASSERT_EQ(requests.size(), 1u);
  auto body = json::parse(requests[0].body);
  EXPECT_EQ(body["user_ids"], json::array({"U\"1\",\"@@me@@"}));
  EXPECT_EQ(body["operator_ids"], json::array({"U\"1\",\"@@me@@"}));
  EXPECT_EQ(body.size(), 8u);
}

}  // namespace
}  // namespace qv::game
