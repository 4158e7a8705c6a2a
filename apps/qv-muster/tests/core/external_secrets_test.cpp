// The destinations' credentials never lie in the clear: not in
// config/config.json, not in a result, not in an event of a posters run.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "publishing/external/destinations.hpp"
#include "publishing/external/external_poster.hpp"
#include "publishing/external/http_agent.hpp"
#include "search/posters.hpp"
#include "qv/base/fake_clock.hpp"
#include "qv/config/json_files.hpp"
#include "qv/platform/files.hpp"
#include "qv/platform/secret.hpp"
#include "qv/testing/temp_dir.hpp"
#include "qv/testing/web_peer_standin.hpp"
#include "qv/testing/owner_only.hpp"
#include "search_fakes.hpp"
#include "user_keys.hpp"

namespace qv::muster {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr const char* kWebhook = "https://discord.com/api/webhooks/4411/hook-token-QX7";
constexpr const char* kBotToken = "908172:bot-token-RS4";
constexpr const char* kCloudToken = "EAAG-cloud-token-UV9";
constexpr const char* kApiKey = "5566778";  // digits only, as CallMeBot's keys are

ExternalDestinations with_credentials() {
  ExternalDestinations d;
  d.discord_on = true;
  d.discord_webhook = kWebhook;
  d.telegram_on = true;
  d.telegram_token = kBotToken;
  d.telegram_chat = "-1001";
  d.whatsapp_on = true;
  d.whatsapp_token = kCloudToken;
  d.whatsapp_phone_id = "555";
  d.whatsapp_to = "+55 11 98765 4321";
  d.whatsapp_apikey = kApiKey;
  return d;
}

const char* const kCredentials[] = {kWebhook, kBotToken, kCloudToken, kApiKey};

// The texts a credential could be seen in: as typed, its secret parts, and
// URL-encoded.
std::vector<std::string> leak_forms() {
  return {kWebhook, "/api/webhooks/4411/hook-token-QX7", "hook-token-QX7", kBotToken, "908172%3Abot-token-RS4",
          kCloudToken, kApiKey};
}

void expect_no_credential(const std::string& text, const std::string& where) {
  for (const std::string& form : leak_forms()) {
    EXPECT_EQ(text.find(form), std::string::npos) << where << " holds " << form << ": " << text;
  }
}

class ExternalSecretsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_key_folder(dir_ / "user"); }

  // Saves the destinations as the application does: under
  // "busca_automatica"."destinos_externos" of config/config.json.
  void save(const ExternalDestinations& d) {
    auto json = destinations_to_json(d);
    ASSERT_TRUE(json) << json.error();
    Json config = config::read_json_object(config_file());
    config["busca_automatica"]["destinos_externos"] = *json;
    ASSERT_TRUE(config::write_json_atomic(config_file(), config));
  }
  ExternalDestinations load(std::vector<std::string>* warnings = nullptr) {
    const Json config = config::read_json_object(config_file());
    const Json search = config.value("busca_automatica", Json::object());
    return destinations_from_json(search.value("destinos_externos", Json::object()), warnings);
  }
  fs::path config_file() const { return dir_ / "config" / "config.json"; }
  std::string file_text() const { return platform::read_file(config_file()).value_or(""); }

  qv::testing::TempDir dir_;
};

TEST_F(ExternalSecretsTest, SavedFileHoldsNoCredentialAndReadsBack) {
  save(with_credentials());
  EXPECT_TRUE(qv::testing::only_owner_can_reach(config_file())) << config_file();
  const std::string text = file_text();
  for (const char* credential : kCredentials) EXPECT_EQ(text.find(credential), std::string::npos) << credential;
  std::vector<std::string> warnings;
  EXPECT_EQ(load(&warnings), with_credentials());
  EXPECT_TRUE(warnings.empty());
}

// Files written by hand (or by older versions) hold the credentials in
// plain text, a digits-only key among them that is also valid Base64.
TEST_F(ExternalSecretsTest, PlainCredentialsReadUnchangedAndAreRewrittenSealed) {
  Json plain = Json::object();
  plain["discord_on"] = true;
  plain["discord_webhook"] = kWebhook;
  plain["telegram_token"] = kBotToken;
  plain["whatsapp_token"] = kCloudToken;
  plain["whatsapp_apikey"] = kApiKey;
  plain["whatsapp_to"] = "";
  ASSERT_TRUE(config::write_json_atomic(config_file(), Json{{"busca_automatica", {{"destinos_externos", plain}}}}));
  std::vector<std::string> warnings;
  const ExternalDestinations read = load(&warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(read.discord_webhook, kWebhook);
  EXPECT_EQ(read.telegram_token, kBotToken);
  EXPECT_EQ(read.whatsapp_token, kCloudToken);
  EXPECT_EQ(read.whatsapp_apikey, kApiKey);

  save(read);
  const std::string text = file_text();
  for (const char* credential : kCredentials) EXPECT_EQ(text.find(credential), std::string::npos) << credential;
  EXPECT_EQ(load(), read);
}

TEST_F(ExternalSecretsTest, SealedUnderAnotherKeyReadsEmptyWithAWarning) {
  save(with_credentials());
  if constexpr (testing::kKeyIsAFile) {
    testing::use_key_folder(dir_ / "someone-else");  // another user, or a lost key file
  } else {
    // The key is the logon's own: a damaged blob fails to open the same way.
    Json config = config::read_json_object(config_file());
    for (auto& [key, value] : config["busca_automatica"]["destinos_externos"].items()) {
      if (value.is_string() && value.get<std::string>().starts_with(testing::sealed_prefix())) {
        value = testing::damaged_seal(value.get<std::string>());
      }
    }
    ASSERT_TRUE(config::write_json_atomic(config_file(), config));
  }
  std::vector<std::string> warnings;
  const ExternalDestinations read = load(&warnings);
  EXPECT_EQ(read.discord_webhook, "");
  EXPECT_EQ(read.telegram_token, "");
  EXPECT_EQ(read.whatsapp_token, "");
  EXPECT_EQ(read.whatsapp_apikey, "");
  EXPECT_EQ(read.telegram_chat, "-1001");  // the rest is untouched
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_NE(warnings[1].find("\"telegram_token\""), std::string::npos) << warnings[1];
  for (const auto& warning : warnings) expect_no_credential(warning, "warning");
}

TEST_F(ExternalSecretsTest, WhenSealingFailsNothingIsWrittenInTheClear) {
  if (!testing::kKeyIsAFile) GTEST_SKIP() << "sealing fails only through a key file; Windows keeps no key file";
  const fs::path broken = dir_ / "broken";
  fs::create_directories(broken / "quelvane");
  std::ofstream(broken / "quelvane" / "secret.key") << "short";
  testing::use_key_folder(broken);
  const auto json = destinations_to_json(with_credentials());
  ASSERT_FALSE(json);
  EXPECT_NE(json.error().find("could not be sealed"), std::string::npos) << json.error();
  expect_no_credential(json.error(), "error");
  // Without credentials there is nothing to seal, so the rest still saves.
  EXPECT_TRUE(destinations_to_json(ExternalDestinations{}));
}

// Every peer fails, Telegram's quoting the request line; neither the
// results nor any event of the run may carry a credential.
TEST_F(ExternalSecretsTest, FailingPeersLeakNoCredentialIntoResultsOrEvents) {
  auto peers = qv::testing::WebPeerStandin::start();
  ASSERT_TRUE(peers) << peers.error();
  (*peers)->script_all({.status = 500, .body = R"({"message":"internal"})"});
  (*peers)->script("api.telegram.org",
                   {.status = 400, .body = R"({"ok":false,"description":"cannot route {request_line}"})"});
  (*peers)->script("graph.facebook.com",
                   {.status = 401, .body = R"({"error":{"message":"bad token in {request_line}"}})"});
  auto shared = std::make_shared<SharedDestinations>();
  shared->value = with_credentials();
  auto poster = std::make_shared<ExternalPoster>(
      shared, new_http_agent("1.5.3", HttpAgentTestRoute{.port = (*peers)->port(), .ca_file = (*peers)->certificate_file()}));

  HouseRecord house = testing::house(12, 340, 560, 1);
  const auto results = poster->send_house(house);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[1].error.rfind("HTTP 400: cannot route POST /bot***/sendMessage", 0), 0u) << results[1].error;
  for (const auto& result : results) {
    EXPECT_FALSE(result.ok());
    expect_no_credential(result.error, result.name);
  }
  // The peers did get the credentials: the masking, not the request, is what kept them out.
  const auto requests = (*peers)->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].target, std::string("/bot") + kBotToken + "/sendMessage");

  FakeClock clock;
  auto history = std::make_shared<PostHistory>(dir_ / "publicadas.json", clock);
  testing::RecordingSink sink;
  auto context = SearchContext::create({}, std::make_shared<testing::FakeDirectory>(), nullptr, history, sink.sink(),
                                       std::make_shared<std::atomic<bool>>(true), clock);
  context->set_external_sender(poster);
  {
    PendingPost post;
    post.house = house;
    post.window = "finder";
    post.found_at = clock.unix_seconds();
    std::lock_guard lock(context->pending().mutex);
    context->pending().items.push_back(std::move(post));
  }
  SearchOptions options;
  options.max_marches = 3;
  SharedSummary summary;
  std::atomic<bool> run{false};
  run_poster(*context, nullptr, run, options, summary);

  const auto failed = sink.of<SweepEvent::PostFailed>();
  ASSERT_EQ(failed.size(), 1u) << ::testing::PrintToString(sink.names());
  EXPECT_NE(failed[0].error.find("Telegram: HTTP 400"), std::string::npos) << failed[0].error;
  for (const auto& event : failed) expect_no_credential(event.error, "PostFailed");
  for (const auto& event : sink.of<SweepEvent::HouseVerdict>()) expect_no_credential(event.text, "HouseVerdict");
  for (const auto& event : sink.of<SweepEvent::Posted>()) expect_no_credential(event.missed, "Posted");
}

}  // namespace
}  // namespace qv::muster
