// The requests to the four services and the judgement of their answers,
// through a client that records each request and answers from a script.
#include "publishing/external/destination_sending.hpp"

#include <deque>

#include <gtest/gtest.h>

#include "publishing/external/external_poster.hpp"
#include "qv/base/fake_clock.hpp"

namespace qv::muster {
namespace {

using Json = nlohmann::ordered_json;

struct SentRequest {
  std::string method;
  std::string url;
  HttpHeaders headers;
  std::optional<Json> body;
};

// Answers each request with the next scripted reply (200 "{\"ok\":true}"
// when none is left) and advances the clock by 7 ms.
class RecordingClient : public HttpClient {
 public:
  explicit RecordingClient(FakeClock& clock) : clock_(clock) {}
  Result<HttpAnswer> request(std::string_view method, const std::string& url, const HttpHeaders& headers,
                             const std::optional<Json>& body) override {
    sent.push_back({std::string(method), url, headers, body});
    clock_.advance(Millis(7));
    if (replies.empty()) return HttpAnswer{200, R"({"ok":true})"};
    auto reply = replies.front();
    replies.pop_front();
    return reply;
  }
  std::vector<SentRequest> sent;
  std::deque<Result<HttpAnswer>> replies;

 private:
  FakeClock& clock_;
};

ExternalDestinations one(void (*fill)(ExternalDestinations&)) {
  ExternalDestinations d;
  fill(d);
  return d;
}

void discord(ExternalDestinations& d) {
  d.discord_on = true;
  d.discord_webhook = "  https://discord.com/api/webhooks/1/abc  ";
}
void telegram(ExternalDestinations& d) {
  d.telegram_on = true;
  d.telegram_token = " 123:ABC ";
  d.telegram_chat = " 42 ";
}
void callmebot(ExternalDestinations& d) {
  d.whatsapp_on = true;
  d.whatsapp_mode = WhatsAppMode::CallMeBot;
  d.whatsapp_to = "+55 (11) 9-8765-4321";
  d.whatsapp_apikey = " 998877 ";
}
void cloud_api(ExternalDestinations& d) {
  d.whatsapp_on = true;
  d.whatsapp_mode = WhatsAppMode::CloudApi;
  d.whatsapp_to = "+55 (11) 9-8765-4321";
  d.whatsapp_token = " T ";
  d.whatsapp_phone_id = "55-5";
}

TEST(DestinationSending, RequestOfEachService) {
  struct Case {
    const char* name;
    ExternalDestinations destinations;
    SentRequest expected;
  };
  const Case cases[] = {
      {"discord", one(discord),
       {"POST", "https://discord.com/api/webhooks/1/abc?wait=true", {}, Json{{"content", "hi é"}}}},
      {"discord webhook with a query",
       one([](ExternalDestinations& d) {
         d.discord_on = true;
         d.discord_webhook = "https://discordapp.com/api/webhooks/1/abc?thread_id=1";
       }),
       {"POST", "https://discordapp.com/api/webhooks/1/abc?thread_id=1&wait=true", {}, Json{{"content", "hi é"}}}},
      {"telegram, the chat id a text", one(telegram),
       {"POST", "https://api.telegram.org/bot123:ABC/sendMessage", {},
        Json::parse(R"({"chat_id":"42","text":"hi é","disable_web_page_preview":true})")}},
      {"callmebot", one(callmebot),
       {"GET", "https://api.callmebot.com/whatsapp.php?phone=5511987654321&text=hi%20%C3%A9&apikey=998877", {},
        std::nullopt}},
      {"cloud api", one(cloud_api),
       {"POST", "https://graph.facebook.com/v21.0/555/messages", {{"Authorization", "Bearer T"}},
        Json::parse(R"({"messaging_product":"whatsapp","to":"5511987654321","type":"text",
                        "text":{"body":"hi é","preview_url":false}})")}},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    RecordingClient client(clock);
    const auto results = send_to_destinations(c.destinations, client, "hi é", clock);
    ASSERT_EQ(client.sent.size(), 1u) << c.name;
    const SentRequest& sent = client.sent[0];
    EXPECT_EQ(sent.method, c.expected.method) << c.name;
    EXPECT_EQ(sent.url, c.expected.url) << c.name;
    EXPECT_EQ(sent.headers, c.expected.headers) << c.name;
    EXPECT_EQ(sent.body.has_value(), c.expected.body.has_value()) << c.name;
    if (sent.body && c.expected.body) {
      EXPECT_EQ(sent.body->dump(), c.expected.body->dump()) << c.name;
    }
    ASSERT_EQ(results.size(), 1u) << c.name;
    EXPECT_EQ(results[0].ms, std::optional<std::uint64_t>(7)) << c.name << ": " << results[0].error;
  }
}

TEST(DestinationSending, AllThreeInOrderAndNothingWhenAllOff) {
  FakeClock clock;
  RecordingClient client(clock);
  EXPECT_TRUE(send_to_destinations(ExternalDestinations{}, client, "m", clock).empty());
  EXPECT_TRUE(client.sent.empty());

  ExternalDestinations d;
  discord(d);
  telegram(d);
  callmebot(d);
  d.whatsapp_mode = WhatsAppMode::CloudApi;
  d.whatsapp_phone_id = "";  // no request, and no stop for the others before it
  client.replies = {HttpAnswer{204, ""}, Result<HttpAnswer>(fail("network error (Dns Failed)"))};
  const auto results = send_to_destinations(d, client, "m", clock);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].name, "Discord");
  EXPECT_TRUE(results[0].ok());
  EXPECT_EQ(results[1].name, "Telegram");
  EXPECT_EQ(results[1].error, "network error (Dns Failed)");
  EXPECT_EQ(results[2].name, "WhatsApp");
  EXPECT_EQ(results[2].error, "invalid phone number id");
  EXPECT_EQ(client.sent.size(), 2u);
}

TEST(DestinationSending, AnswersAndRefusals) {
  const std::string long_text(250, 'e');
  struct Case {
    const char* name;
    ExternalDestinations destinations;
    std::optional<HttpAnswer> answer;  // nothing: no request may be made
    std::string error;                 // empty: success
  };
  const Case cases[] = {
      {"discord 2xx", one(discord), HttpAnswer{204, ""}, ""},
      {"discord 404 with message", one(discord), HttpAnswer{404, R"({"message":"Unknown Webhook","code":10015})"},
       "HTTP 404: Unknown Webhook"},
      {"discord 500 not json", one(discord), HttpAnswer{500, "<html>oops</html>"}, "HTTP 500"},
      {"discord message not a text", one(discord), HttpAnswer{400, R"({"message":5})"}, "HTTP 400"},
      {"discord outside its hosts",
       one([](ExternalDestinations& d) {
         d.discord_on = true;
         d.discord_webhook = "https://discord.com.evil.test/api/webhooks/1/abc";
       }),
       std::nullopt, "invalid webhook URL"},
      {"telegram ok false", one(telegram), HttpAnswer{200, R"({"ok":false,"description":"Bad Request: chat not found"})"},
       "HTTP 200: Bad Request: chat not found"},
      {"telegram 200 not json", one(telegram), HttpAnswer{200, "fine"}, "HTTP 200"},
      {"telegram ok as text", one(telegram), HttpAnswer{200, R"({"ok":"true"})"}, "HTTP 200"},
      {"telegram token with a slash",
       one([](ExternalDestinations& d) {
         telegram(d);
         d.telegram_token = "123:AB/../x";
       }),
       std::nullopt, "invalid bot token"},
      {"telegram empty token",
       one([](ExternalDestinations& d) {
         telegram(d);
         d.telegram_token = "  ";
       }),
       std::nullopt, "invalid bot token"},
      {"telegram description cut at 200 characters", one(telegram),
       HttpAnswer{401, Json{{"ok", false}, {"description", "é" + long_text}}.dump()},
       "HTTP 401: é" + long_text.substr(0, 199)},
      {"callmebot ok", one(callmebot), HttpAnswer{200, "Message queued. You will receive it in a few seconds."}, ""},
      {"callmebot ERROR in capitals", one(callmebot), HttpAnswer{200, "<p>ERROR: number not activated</p>"},
       "HTTP 200: the CallMeBot refused the message (check the number and the API key)"},
      {"callmebot bad key", one(callmebot), HttpAnswer{200, "APIKey is invalid"},
       "HTTP 200: the CallMeBot refused the message (check the number and the API key)"},
      {"callmebot 203", one(callmebot), HttpAnswer{203, "queued"},
       "HTTP 203: the CallMeBot refused the message (check the number and the API key)"},
      {"cloud api 201", one(cloud_api), HttpAnswer{201, "{}"}, ""},
      {"cloud api error message", one(cloud_api),
       HttpAnswer{401, R"({"error":{"message":"Invalid OAuth access token.","code":190}})"},
       "HTTP 401: Invalid OAuth access token."},
      {"cloud api error without message", one(cloud_api), HttpAnswer{400, R"({"error":"x"})"}, "HTTP 400"},
      {"cloud api phone id without digits",
       one([](ExternalDestinations& d) {
         cloud_api(d);
         d.whatsapp_phone_id = "id";
       }),
       std::nullopt, "invalid phone number id"},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    RecordingClient client(clock);
    if (c.answer) client.replies.push_back(*c.answer);
    const auto results = send_to_destinations(c.destinations, client, "m", clock);
    EXPECT_EQ(client.sent.size(), c.answer ? 1u : 0u) << c.name;
    ASSERT_EQ(results.size(), 1u) << c.name;
    EXPECT_EQ(results[0].error, c.error) << c.name;
    EXPECT_EQ(results[0].ok(), c.error.empty()) << c.name;
  }
}

// A peer whose error text quotes a credential must not hand it on.
TEST(DestinationSending, CredentialsInAPeersErrorAreMasked) {
  ExternalDestinations d;
  d.discord_on = true;
  d.discord_webhook = "https://discord.com/api/webhooks/1234/webhook-secret";
  d.telegram_on = true;
  d.telegram_token = "777:telegram-secret";
  d.telegram_chat = "1";
  d.whatsapp_on = true;
  d.whatsapp_token = "cloud-secret";
  d.whatsapp_phone_id = "555";
  FakeClock clock;
  RecordingClient client(clock);
  // The mask comes before the cut: a secret at the edge is not half shown.
  const std::string padding(194, '.');
  client.replies = {
      HttpAnswer{400, R"({"message":"bad POST /api/webhooks/1234/webhook-secret?wait=true"})"},
      HttpAnswer{401, Json{{"ok", false}, {"description", padding + "bot777:telegram-secret/x"}}.dump()},
      HttpAnswer{401, R"({"error":{"message":"token cloud-secret expired"}})"},
  };
  const auto results = send_to_destinations(d, client, "m", clock);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].error, "HTTP 400: bad POST ***?wait=true");
  EXPECT_EQ(results[1].error, "HTTP 401: " + padding + "bot***");
  EXPECT_EQ(results[2].error, "HTTP 401: token *** expired");
  EXPECT_EQ(mask_secrets("a webhook-secret b", destination_secrets(d)), "a *** b");
}

TEST(DestinationSending, PercentEncoding) {
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(percent_encode("a b+é/?&="), "a%20b%2B%C3%A9%2F%3F%26%3D");
}

TEST(ExternalPosterTest, SendsAHouseFromACopyOfTheSharedSettings) {
  auto shared = std::make_shared<SharedDestinations>();
  FakeClock clock;
  auto client = std::make_unique<RecordingClient>(clock);
  RecordingClient* recording = client.get();
  ExternalPoster poster(shared, std::move(client), clock);
  EXPECT_FALSE(poster.is_enabled());
  {
    std::lock_guard lock(shared->mutex);
    discord(shared->value);
  }
  EXPECT_TRUE(poster.is_enabled());
  HouseRecord house;
  house.k = -5;
  house.x = 100;
  house.y = 7;
  house.marches.resize(2);
  const auto results = poster.send_house(house);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].ok());
  ASSERT_EQ(recording->sent.size(), 1u);
  EXPECT_EQ((*recording->sent[0].body)["content"], "Mercenary Exchange K-5 X:100 Y:7 (2 march(es))");
}

}  // namespace
}  // namespace qv::muster
