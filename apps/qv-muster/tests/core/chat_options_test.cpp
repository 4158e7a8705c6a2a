#include "publishing/chat_options.hpp"

#include <gtest/gtest.h>

#include "qv/config/json_files.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::muster {
namespace {

using config::Json;

ChatOptions read(const char* json) { return chat_options_from_json(Json::parse(json)); }

TEST(ChatOptionsTest, EmptyObjectAndNonObjectsReadAsTheDefaults) {
  for (const char* json : {"{}", "null", "[1, 2]", "\"auto\""}) {
    SCOPED_TRACE(json);
    const ChatOptions options = read(json);
    EXPECT_EQ(options.mode, ChatMode::Fixed);
    EXPECT_EQ(options.prefix, "muster");
    EXPECT_EQ(options.length, 6u);
    EXPECT_EQ(options.chars, ChatChars::Both);
    EXPECT_FALSE(options.cleanup);
    EXPECT_TRUE(options.delete_previous);
    EXPECT_FALSE(options.only_app_messages);
    EXPECT_TRUE(options.app_accounts.empty() && options.players.empty() && options.clans.empty());
    EXPECT_EQ(options.welcome, "");
    EXPECT_FALSE(options.current.has_value());
  }
}

TEST(ChatOptionsTest, ScalarKeysTakeOnlyUsableValues) {
  struct Case {
    const char* json;
    std::uint32_t length;
    ChatChars chars;
    const char* prefix;
    ChatMode mode;
  };
  const Case kCases[] = {
      {R"({"length": 100})", 24, ChatChars::Both, "muster", ChatMode::Fixed},
      {R"({"length": 18446744073709551615})", 24, ChatChars::Both, "muster", ChatMode::Fixed},
      {R"({"length": -1})", 6, ChatChars::Both, "muster", ChatMode::Fixed},
      {R"({"length": 2.5})", 6, ChatChars::Both, "muster", ChatMode::Fixed},
      {R"({"length": "8"})", 6, ChatChars::Both, "muster", ChatMode::Fixed},
      {R"({"length": 0, "chars": "letters"})", 0, ChatChars::Letters, "muster", ChatMode::Fixed},
      {R"({"chars": "digits"})", 6, ChatChars::Digits, "muster", ChatMode::Fixed},
      {R"({"chars": "Letters"})", 6, ChatChars::Both, "muster", ChatMode::Fixed},
      {R"({"prefix": ""})", 6, ChatChars::Both, "", ChatMode::Fixed},
      {R"({"prefix": 5})", 6, ChatChars::Both, "muster", ChatMode::Fixed},
      {R"({"mode": "auto"})", 6, ChatChars::Both, "muster", ChatMode::Auto},
      {R"({"mode": "Auto"})", 6, ChatChars::Both, "muster", ChatMode::Fixed},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    const ChatOptions options = read(c.json);
    EXPECT_EQ(options.length, c.length);
    EXPECT_EQ(options.chars, c.chars);
    EXPECT_EQ(options.prefix, c.prefix);
    EXPECT_EQ(options.mode, c.mode);
  }
  const ChatOptions flags = read(R"({"cleanup": 1, "delete_previous": false, "only_app_messages": true})");
  EXPECT_FALSE(flags.cleanup);
  EXPECT_FALSE(flags.delete_previous);
  EXPECT_TRUE(flags.only_app_messages);
}

TEST(ChatOptionsTest, UnusableListElementsAreDropped) {
  const ChatOptions options = read(R"({
    "app_accounts": ["u1", 7, null, "u2"],
    "players": [{"account": "p1", "name": "Ana", "clan_id": 7, "clan": "Red", "realm": 12},
                {"name": "no account"}, {"account": ""}, "p3",
                {"account": "p2", "name": 3, "clan_id": 9223372036854775808, "realm": 1.5},
                {"account": "p4", "clan_id": "7", "realm": true}],
    "clans": [{"id": 7, "tag": "RL", "name": "Red Lions", "realm": null}, {"id": "8"}, {"id": 2.0},
              {"id": -3, "tag": 1}],
    "current": {"name": "musterAB12CD", "url": "chan_1"}
  })");
  EXPECT_EQ(options.app_accounts, (std::vector<std::string>{"u1", "u2"}));
  const std::vector<ChatMember> players{{"p1", "Ana", 7, "Red", 12},
                                        {"p2", "", std::nullopt, "", std::nullopt},
                                        {"p4", "", std::nullopt, "", std::nullopt}};
  EXPECT_EQ(options.players, players);
  EXPECT_EQ(options.clans, (std::vector<ChatClan>{{7, "RL", "Red Lions", std::nullopt}, {-3, "", "", std::nullopt}}));
  EXPECT_EQ(options.current, (GeneratedChat{"musterAB12CD", "chan_1"}));

  for (const char* current : {R"({"current": {"name": "x"}})", R"({"current": {"name": "x", "url": 1}})",
                              R"({"current": "x"})"}) {
    EXPECT_FALSE(read(current).current.has_value()) << current;
  }
}

TEST(ChatOptionsTest, SavedInTheConfigFileAndReadBackUnchanged) {
  ChatOptions options;
  options.mode = ChatMode::Auto;
  options.prefix = " hq";
  options.length = 24;
  options.chars = ChatChars::Digits;
  options.cleanup = true;
  options.delete_previous = false;
  options.only_app_messages = true;
  options.app_accounts = {"u1"};
  options.welcome = "Welcome!\n";
  options.players = {{"p1", "Ana", 7, "Red Lions", 12}, {"p2", "Bo", std::nullopt, "", std::nullopt}};
  options.clans = {{7, "RL", "Red Lions", 12}, {-9, "", "", std::nullopt}};
  options.current = GeneratedChat{"hq123", "chan_9"};

  qv::testing::TempDir dir;
  const auto path = dir / "config" / "config.json";
  Json config = {{"busca_automatica", {{"base", 12}}}};
  config["busca_automatica"][kChatOptionsKey] = chat_options_to_json(options);
  ASSERT_TRUE(config::write_json_atomic(path, config));

  const Json stored = config::read_json_object(path)["busca_automatica"][kChatOptionsKey];
  EXPECT_EQ(chat_options_from_json(stored), options);
  std::vector<std::string> keys;
  for (const auto& item : stored.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"mode", "prefix", "length", "chars", "cleanup", "delete_previous",
                                            "only_app_messages", "app_accounts", "welcome", "players", "clans",
                                            "current"}));
  EXPECT_EQ(stored["players"][0].dump(), R"({"account":"p1","name":"Ana","clan_id":7,"clan":"Red Lions","realm":12})");
  EXPECT_EQ(stored["clans"][1].dump(), R"({"id":-9,"tag":"","name":"","realm":null})");

  EXPECT_EQ(chat_options_to_json(ChatOptions{})["current"], Json(nullptr));
  EXPECT_EQ(chat_options_from_json(chat_options_to_json(ChatOptions{})), ChatOptions{});
}

TEST(ChatOptionsTest, ListEdits) {
  ChatOptions options;
  EXPECT_TRUE(options.add_player({"p1", "Ana", 7, "Red", std::nullopt}));
  EXPECT_TRUE(options.add_player({"p2", "Bo", std::nullopt, "", std::nullopt}));
  EXPECT_TRUE(options.add_player({"p3", "Cy", 7, "Red", std::nullopt}));
  EXPECT_FALSE(options.add_player({"", "nobody", std::nullopt, "", std::nullopt}));
  EXPECT_FALSE(options.add_player({"p1", "Ana again", std::nullopt, "", std::nullopt}));
  EXPECT_EQ(options.players.size(), 3u);
  EXPECT_EQ(options.players[0].name, "Ana");

  options.clans = {{7, "RL", "Red", std::nullopt}, {8, "BL", "Blue", std::nullopt}};
  options.remove_clan(7);
  ASSERT_EQ(options.players.size(), 1u);
  EXPECT_EQ(options.players[0].account, "p2");
  EXPECT_EQ(options.clans, (std::vector<ChatClan>{{8, "BL", "Blue", std::nullopt}}));

  options.remove_player("P2");
  EXPECT_EQ(options.players.size(), 1u);
  options.remove_player("p2");
  EXPECT_TRUE(options.players.empty());
}

TEST(ChatOptionsTest, AClanWithItsMembersAndTheAppAccounts) {
  ChatOptions options;
  options.add_player({"p1", "Ana", 7, "RL", std::nullopt});
  const std::vector<ChatMember> members = {{"p1", "Ana", 7, "RL", 3}, {"p2", "Bo", 7, "RL", 3}};
  EXPECT_EQ(options.add_clan_with_members({7, "RL", "Red", 3}, members), 1u);
  // Listed already: the given clan is dropped, nobody is new.
  EXPECT_EQ(options.add_clan_with_members({7, "XX", "Other", std::nullopt}, members), 0u);
  EXPECT_EQ(options.clans, (std::vector<ChatClan>{{7, "RL", "Red", 3}}));
  EXPECT_EQ(options.players.size(), 2u);

  options.app_accounts = {"a"};
  EXPECT_FALSE(options.merge_app_accounts({"a", ""}));
  EXPECT_TRUE(options.merge_app_accounts({"b", "A", "b"}));
  EXPECT_EQ(options.app_accounts, (std::vector<std::string>{"a", "b", "A"}));
}

TEST(ChatOptionsTest, WelcomeMessageIsTrimmedAndBlankIsNone) {
  struct Case {
    const char* welcome;
    std::optional<std::string> message;
  };
  const Case kCases[] = {
      {"", std::nullopt},
      {" \n\t \r\n", std::nullopt},
      {"  Welcome to the houses chat!\n", "Welcome to the houses chat!"},
      {"line one\n line two", "line one\n line two"},
      {"\u3000\u00a0\u2028", std::nullopt},
      {"\u3000Welcome\u00a0\n", "Welcome"},
  };
  for (const Case& c : kCases) {
    ChatOptions options;
    options.welcome = c.welcome;
    EXPECT_EQ(options.welcome_message(), c.message) << c.welcome;
  }
}

}  // namespace
}  // namespace qv::muster
