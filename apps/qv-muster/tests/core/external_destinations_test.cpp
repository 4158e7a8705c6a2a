// The destinations' settings as read and written, their checks and the
// message text.
#include "publishing/external/destinations.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "external_fixtures.hpp"
#include "qv/testing/temp_dir.hpp"
#include "user_keys.hpp"

namespace qv::muster {
namespace {

using Json = nlohmann::ordered_json;

class ExternalSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_key_folder(dir_.path()); }
  qv::testing::TempDir dir_;
};

TEST_F(ExternalSettingsTest, ReadsTypesStrictlyAndDefaultsTheRest) {
  const auto defaults = destinations_from_json(Json());
  EXPECT_EQ(defaults, ExternalDestinations{});
  EXPECT_EQ(destinations_from_json(Json::array()), ExternalDestinations{});

  const auto d = destinations_from_json(Json::parse(R"({
    "game_chat": false, "template": "   ", "discord_on": 1, "telegram_on": true,
    "telegram_chat": -1001, "whatsapp_mode": "CallMeBot", "whatsapp_to": "  +55 11  ",
    "whatsapp_phone_id": 555})"));
  EXPECT_FALSE(d.game_chat);
  EXPECT_EQ(d.message_template, kDefaultMessageTemplate);  // blank reads as the default
  EXPECT_FALSE(d.discord_on);                              // a number is not a boolean
  EXPECT_TRUE(d.telegram_on);
  EXPECT_EQ(d.telegram_chat, "");  // a number is not a text
  EXPECT_EQ(d.whatsapp_mode, WhatsAppMode::CloudApi);  // only "callmebot" exactly
  EXPECT_EQ(d.whatsapp_to, "  +55 11  ");              // reading does not trim
  EXPECT_EQ(d.whatsapp_phone_id, "");
  EXPECT_EQ(destinations_from_json(Json{{"whatsapp_mode", "callmebot"}}).whatsapp_mode, WhatsAppMode::CallMeBot);
}

TEST_F(ExternalSettingsTest, WritesThirteenKeysInOrderTrimmedButTheTemplateAndSealsCredentials) {
  ExternalDestinations d = testing::all_destinations_on();
  d.message_template = "  K{k}  ";
  d.telegram_chat = "\u00a0-1001\u3000";  // no-break and ideographic spaces
  d.whatsapp_phone_id = " 555 ";
  d.whatsapp_token = " T ";
  d.whatsapp_mode = WhatsAppMode::CallMeBot;
  auto written = destinations_to_json(d);
  ASSERT_TRUE(written) << written.error();
  std::vector<std::string> keys;
  for (const auto& item : written->items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"game_chat", "template", "discord_on", "discord_webhook", "telegram_on",
                                            "telegram_token", "telegram_chat", "whatsapp_on", "whatsapp_mode",
                                            "whatsapp_token", "whatsapp_phone_id", "whatsapp_to",
                                            "whatsapp_apikey"}));
  EXPECT_EQ((*written)["template"], "  K{k}  ");
  EXPECT_EQ((*written)["telegram_chat"], "-1001");
  EXPECT_EQ((*written)["whatsapp_phone_id"], "555");
  EXPECT_EQ((*written)["whatsapp_to"], "+55 (11) 9-8765-4321");
  EXPECT_EQ((*written)["whatsapp_mode"], "callmebot");
  EXPECT_EQ((*written)["whatsapp_apikey"], "");  // empty stays empty, not sealed
  for (const char* key : {"discord_webhook", "telegram_token", "whatsapp_token"}) {
    const std::string stored = (*written)[key];
    EXPECT_TRUE(stored.starts_with(testing::sealed_prefix())) << key << ": " << stored;
  }

  const auto back = destinations_from_json(*written);
  EXPECT_EQ(back.discord_webhook, d.discord_webhook);
  EXPECT_EQ(back.telegram_token, d.telegram_token);
  EXPECT_EQ(back.whatsapp_token, "T");  // written trimmed
  EXPECT_EQ(back.message_template, "  K{k}  ");
}

TEST(ExternalChecks, NamesAndProblemsOfTheSwitchedOnDestinations) {
  EXPECT_FALSE(any_destination_enabled(ExternalDestinations{}));
  EXPECT_TRUE(enabled_destination_names(ExternalDestinations{}).empty());
  EXPECT_EQ(enabled_destination_names(testing::all_destinations_on()),
            (std::vector<std::string>{"Discord", "Telegram", "WhatsApp"}));
  EXPECT_TRUE(validate_destinations(testing::all_destinations_on()).empty());
  ExternalDestinations only_whatsapp;
  only_whatsapp.whatsapp_on = true;
  EXPECT_TRUE(any_destination_enabled(only_whatsapp));
  EXPECT_EQ(enabled_destination_names(only_whatsapp), std::vector<std::string>{"WhatsApp"});

  struct Case {
    const char* name;
    void (*spoil)(ExternalDestinations&);
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"webhook on the host but outside /api/webhooks/",
       [](ExternalDestinations& d) { d.discord_webhook = "https://discord.com/channels/1"; },
       {"Discord: the webhook URL must start with https://discord.com/api/webhooks/"}},
      {"older application host is accepted",
       [](ExternalDestinations& d) { d.discord_webhook = "  https://discordapp.com/api/webhooks/9/x "; }, {}},
      {"token without colon and no chat: both reported",
       [](ExternalDestinations& d) {
         d.telegram_token = "123ABC";
         d.telegram_chat = "  ";
       },
       {"Telegram: the bot token looks like 908172:QRS... (from @BotFather)",
        "Telegram: the chat id is missing (a group id starts with -100)"}},
      {"fewer than eight digits", [](ExternalDestinations& d) { d.whatsapp_to = "+55 12-345"; },
       {"WhatsApp: the destination number (with country code) is missing"}},
      {"CallMeBot without a key",
       [](ExternalDestinations& d) {
         d.whatsapp_mode = WhatsAppMode::CallMeBot;
         d.whatsapp_apikey = " ";
       },
       {"CallMeBot: the API key is missing"}},
      {"Cloud API phone id without digits", [](ExternalDestinations& d) { d.whatsapp_phone_id = "abc"; },
       {"WhatsApp Cloud API: the access token and the phone number id are needed"}},
      {"switched off: not checked",
       [](ExternalDestinations& d) {
         d.discord_on = false;
         d.discord_webhook = "";
       },
       {}},
  };
  for (const Case& c : cases) {
    ExternalDestinations d = testing::all_destinations_on();
    c.spoil(d);
    EXPECT_EQ(validate_destinations(d), c.problems) << c.name;
  }
}

TEST(ExternalMessage, TemplatePlaceholders) {
  struct Case {
    const char* template_text;
    std::int64_t k, x, y;
    std::uint64_t marches;
    const char* expected;
  };
  const Case cases[] = {
      {kDefaultMessageTemplate, -5, 100, 7, 2, "Mercenary Exchange K-5 X:100 Y:7 (2 march(es))"},
      {"  \t ", -5, 100, 7, 2, "Mercenary Exchange K-5 X:100 Y:7 (2 march(es))"},
      {"K{k} {k} {K} {z}", 12, 0, 0, 0, "K12 12 {K} {z}"},
      {" {x},{y} m={marches} ", 1, -300, 9, 11, " -300,9 m=11 "},  // a non-blank template is used untrimmed
  };
  for (const Case& c : cases) {
    ExternalDestinations d;
    d.message_template = c.template_text;
    EXPECT_EQ(destination_message_text(d, c.k, c.x, c.y, c.marches), c.expected) << c.template_text;
  }
  EXPECT_EQ(digits_only("+55 (11) 9-8765-4321 \u0661"), "5511987654321");  // Arabic-Indic digits do not count
}

}  // namespace
}  // namespace qv::muster
