// The real HTTP agent over HTTPS against the local web peers: what each
// service receives, and how answers and failures below HTTP come back.
#include "publishing/external/http_agent.hpp"

#include <gtest/gtest.h>

#include "external_fixtures.hpp"
#include "publishing/external/destination_sending.hpp"
#include "publishing/external/external_poster.hpp"
#include "qv/testing/web_peer_standin.hpp"

namespace qv::muster {
namespace {

using Json = nlohmann::ordered_json;
using qv::testing::WebPeerAnswer;
using qv::testing::WebPeerStandin;

class HttpAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = WebPeerStandin::start();
    ASSERT_TRUE(started) << started.error();
    peers_ = std::move(*started);
  }

  std::unique_ptr<HttpAgent> agent(std::chrono::milliseconds timeout = kDestinationTimeouts.request,
                                   std::optional<std::uint16_t> port = std::nullopt) {
    return std::make_unique<HttpAgent>(
        http::HttpTimeouts{.request = timeout, .connect = kDestinationTimeouts.connect}, http_user_agent("1.5.3"),
        HttpAgentTestRoute{.port = port.value_or(peers_->port()), .ca_file = peers_->certificate_file()});
  }

  std::unique_ptr<WebPeerStandin> peers_;
};

TEST_F(HttpAgentTest, OneHouseReachesAllThreeServices) {
  auto shared = std::make_shared<SharedDestinations>();
  shared->value = testing::all_destinations_on();
  ExternalPoster poster(shared, agent());
  HouseRecord house;
  house.k = 7;
  house.x = 1;
  house.y = 2;
  const auto results = poster.send_house(house);
  ASSERT_EQ(results.size(), 3u);
  for (const auto& result : results) EXPECT_TRUE(result.ok()) << result.name << ": " << result.error;

  const auto requests = peers_->requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string message = "Mercenary Exchange K7 X:1 Y:2 (0 march(es))";
  struct Expected {
    const char* host;
    const char* target;
    Json body;
  };
  const Expected expected[] = {
      {"discord.com", "/api/webhooks/1/abc?wait=true", Json{{"content", message}}},
      {"api.telegram.org", "/bot123:ABC/sendMessage",
       Json{{"chat_id", "-1001"}, {"text", message}, {"disable_web_page_preview", true}}},
      {"graph.facebook.com", "/v21.0/555/messages",
       Json{{"messaging_product", "whatsapp"},
            {"to", "5511987654321"},
            {"type", "text"},
            {"text", Json{{"body", message}, {"preview_url", false}}}}},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].host, expected[i].host);
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].target, expected[i].target);
    EXPECT_EQ(requests[i].body, expected[i].body.dump());  // compact UTF-8 JSON, keys in order
    EXPECT_EQ(requests[i].headers.at("content-type"), "application/json");
    EXPECT_EQ(requests[i].headers.at("user-agent"), "QuelvaneMustergate/1.5.3");
    EXPECT_EQ(requests[i].headers.contains("authorization"), i == 2) << expected[i].host;
  }
  EXPECT_EQ(requests[2].headers.at("authorization"), "Bearer T");
}

TEST_F(HttpAgentTest, CallMeBotGetsThePercentEncodedMessage) {
  ExternalDestinations d;
  d.whatsapp_on = true;
  d.whatsapp_mode = WhatsAppMode::CallMeBot;
  d.whatsapp_to = "+55 (11) 9-8765-4321";
  d.whatsapp_apikey = "123456";
  auto client = agent();
  const auto results = send_to_destinations(d, *client, "Casa é aqui");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].ok()) << results[0].error;
  const auto requests = peers_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].host, "api.callmebot.com");
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/whatsapp.php?phone=5511987654321&text=Casa%20%C3%A9%20aqui&apikey=123456");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_FALSE(requests[0].headers.contains("content-type"));
}

TEST_F(HttpAgentTest, StatusesAreAnswersAndFailuresBelowHttpNameTheirKind) {
  // A port where nothing listens: a stand-in that has just stopped.
  std::uint16_t closed_port = 0;
  {
    auto gone = WebPeerStandin::start();
    ASSERT_TRUE(gone) << gone.error();
    closed_port = (*gone)->port();
  }
  struct Case {
    const char* name;
    WebPeerAnswer answer;
    std::chrono::milliseconds timeout;
    bool closed_port;
    Result<HttpAnswer> expected;
  };
  const auto ms = [](int n) { return std::chrono::milliseconds(n); };
  const Case cases[] = {
      {"404 is an answer", {.status = 404, .body = R"({"message":"Unknown Webhook"})"}, ms(10'000), false,
       HttpAnswer{404, R"({"message":"Unknown Webhook"})"}},
      {"500 is an answer", {.status = 500, .body = "down"}, ms(10'000), false, HttpAnswer{500, "down"}},
      {"a body that is not UTF-8 reads empty", {.status = 200, .body = "\xff\xfe"}, ms(10'000), false,
       HttpAnswer{200, ""}},
      {"five redirects are followed", {.status = 200, .body = "{}", .redirects = 5, .redirect_status = 307},
       ms(10'000), false, HttpAnswer{200, "{}"}},
      {"six are too many", {.status = 200, .body = "{}", .redirects = 6, .redirect_status = 308}, ms(10'000), false,
       fail("network error (Too Many Redirects)")},
      {"closed port", {}, ms(10'000), true, fail("network error (Connection Failed)")},
      {"silent peer", {.silent = true}, ms(300), false, fail("network error (Timed Out)")},
      {"slow peer within the time-out", {.status = 204, .delay = ms(100)}, ms(5'000), false, HttpAnswer{204, ""}},
  };
  for (const Case& c : cases) {
    peers_->script("discord.com", c.answer);
    auto client = agent(c.timeout, c.closed_port ? std::optional(closed_port) : std::nullopt);
    const auto answer = client->request("POST", "https://discord.com/api/webhooks/1/abc?wait=true", {},
                                        Json{{"content", "m"}});
    EXPECT_EQ(answer, c.expected) << c.name << (answer ? "" : ": " + answer.error());
  }
  auto client = agent();
  EXPECT_EQ(client->request("GET", "http://discord.com/x", {}, std::nullopt),
            Result<HttpAnswer>(fail("network error (Insecure request attempted with https_only set)")));
  EXPECT_EQ(client->request("GET", "https://", {}, std::nullopt), Result<HttpAnswer>(fail("network error (Bad URL)")));
}

// Every request carries a credential: a redirect is followed only to the
// same host, and for a post only when it stays a post. Any other redirect
// is the answer, and the post fails with its status.
TEST_F(HttpAgentTest, RedirectsAreFollowedOnlyOnTheSameHost) {
  struct Case {
    const char* name;
    const char* method;
    WebPeerAnswer answer;
    HttpAnswer expected;
    std::vector<std::string> hosts;  // the hosts that received a request, in order
  };
  const Case cases[] = {
      {"307 to another host", "POST", {.redirects = 1, .redirect_status = 307, .redirect_host = "api.telegram.org"},
       HttpAnswer{307, ""}, {"discord.com"}},
      {"308 to another host", "POST", {.redirects = 1, .redirect_status = 308, .redirect_host = "graph.facebook.com"},
       HttpAnswer{308, ""}, {"discord.com"}},
      {"302 to another host, a fetch", "GET", {.redirects = 1, .redirect_host = "api.callmebot.com"},
       HttpAnswer{302, ""}, {"discord.com"}},
      {"302 of a post on the same host", "POST", {.body = "{}", .redirects = 1}, HttpAnswer{302, ""}, {"discord.com"}},
      {"307 on the same host", "POST", {.body = "{}", .redirects = 2, .redirect_status = 307}, HttpAnswer{200, "{}"},
       {"discord.com", "discord.com", "discord.com"}},
      {"302 of a fetch on the same host", "GET", {.body = "{}", .redirects = 1}, HttpAnswer{200, "{}"},
       {"discord.com", "discord.com"}},
  };
  for (const Case& c : cases) {
    auto peers = WebPeerStandin::start();
    ASSERT_TRUE(peers) << peers.error();
    (*peers)->script("discord.com", c.answer);
    HttpAgent client(kDestinationTimeouts, http_user_agent("1.5.3"),
                     HttpAgentTestRoute{.port = (*peers)->port(), .ca_file = (*peers)->certificate_file()});
    const std::optional<Json> body = std::string(c.method) == "POST" ? std::optional(Json{{"content", "m"}}) : std::nullopt;
    auto answer = client.request(c.method, "https://discord.com/api/webhooks/1/abc?wait=true", {}, body);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    if (c.expected.status != 200) answer->body.clear();  // the stand-in's "moved"
    EXPECT_EQ(*answer, c.expected) << c.name;
    std::vector<std::string> hosts;
    for (const auto& request : (*peers)->requests()) {
      hosts.push_back(request.host);
      EXPECT_EQ(request.method, c.method) << c.name;
    }
    EXPECT_EQ(hosts, c.hosts) << c.name;
  }
  // Through a destination: the redirected webhook post is a failed post.
  peers_->script("discord.com", {.redirects = 1, .redirect_status = 307, .redirect_host = "api.telegram.org"});
  ExternalDestinations d;
  d.discord_on = true;
  d.discord_webhook = "https://discord.com/api/webhooks/1/abc";
  auto client = agent();
  const auto results = send_to_destinations(d, *client, "m");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].error, "HTTP 307");
  EXPECT_EQ(peers_->requests().size(), 1u);
}

// A peer whose certificate the agent does not trust is refused, and the
// error names no URL.
TEST_F(HttpAgentTest, UntrustedCertificateFails) {
  auto other = WebPeerStandin::start();
  ASSERT_TRUE(other) << other.error();
  HttpAgent client(kDestinationTimeouts, http_user_agent("1.5.3"), HttpAgentTestRoute{.port = peers_->port(), .ca_file = (*other)->certificate_file()});
  const auto answer = client.request("GET", "https://api.telegram.org/bot1:SECRET/getMe", {}, std::nullopt);
  EXPECT_EQ(answer, Result<HttpAnswer>(fail("network error (TLS Failed)")));
  EXPECT_TRUE(peers_->requests().empty());
}

TEST_F(HttpAgentTest, FailedFormFailsEveryDestination) {
  HttpAgent failed = HttpAgent::without_tls(kDestinationTimeouts);
  EXPECT_TRUE(failed.tls_failed());
  EXPECT_FALSE(agent()->tls_failed());
  const auto results = send_to_destinations(testing::all_destinations_on(), failed, "m");
  ASSERT_EQ(results.size(), 3u);
  for (const auto& result : results) EXPECT_EQ(result.error, "TLS is not available") << result.name;
  EXPECT_TRUE(peers_->requests().empty());
}

}  // namespace
}  // namespace qv::muster
