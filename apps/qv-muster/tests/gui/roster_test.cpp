// The players and clans list's rules: scan results merged into the found
// lists, the found clans' order, the filters, the members of a clan or a
// name, and how typed entries and the length box read.
#include <gtest/gtest.h>

#include "app/chat_options_state.hpp"
#include "qv/players/player_names.hpp"

namespace qv::muster {
namespace {

players::PlayerProfile player(std::string account, std::string name, std::optional<std::int64_t> clan_id,
                              std::string clan = "", std::int64_t realm = 9) {
  players::PlayerProfile p;
  p.account = std::move(account);
  p.name = std::move(name);
  p.clan_id = clan_id;
  p.clan = std::move(clan);
  p.realm = realm;
  return p;
}

std::vector<std::int64_t> clan_order(const ChatOptionsState& state) {
  std::vector<std::int64_t> ids;
  for (const auto& clan : state.found_clans) ids.push_back(clan.id);
  return ids;
}

TEST(RosterTest, MergedResultsKeepTheFirstRecordAndOrderClansByCount) {
  ChatOptionsState state;
  state.found_clan_selection = 1;
  state.found_player_selection = 0;
  state.merge_scan_results({player("a", "A", 7, "SEV", 5), player("b", "B", 3, "THR"), player("", "nobody", 3)});
  EXPECT_EQ(clan_order(state), (std::vector<std::int64_t>{3, 7}));  // one each: ascending id
  EXPECT_FALSE(state.found_clan_selection);
  EXPECT_FALSE(state.found_player_selection);

  state.merge_scan_results({player("c", "C", 7, "later tag", 8), player("a", "A again", 3, "THR")});
  EXPECT_EQ(clan_order(state), (std::vector<std::int64_t>{7, 3}));  // two of 7
  ASSERT_EQ(state.found_players.size(), 3u);
  EXPECT_EQ(state.found_players[0].name, "A");
  EXPECT_EQ(state.found_clans[0], (FoundClan{"SEV", 7, 5, 2}));  // tag and realm of its first player

  state.merge_scan_results({});
  EXPECT_EQ(state.found_players.size(), 3u);
}

TEST(RosterTest, FiltersMatchNormalisedNamesTagsAndClanNames) {
  const auto query = players::normalize_player_name("  RED   lion ");
  EXPECT_TRUE(player_matches_filter(query, player("a", "Red Lion King", std::nullopt)));
  EXPECT_TRUE(player_matches_filter(query, player("a", "x", 1, "red lion")));
  EXPECT_FALSE(player_matches_filter(query, player("a", "Redlion", std::nullopt)));
  EXPECT_TRUE(player_matches_filter("", player("a", "x", std::nullopt)));

  const FoundClan clan{"RL", 4, 9, 1};
  EXPECT_TRUE(clan_matches_filter(query, clan, {{4, "The Red  Lions"}}));
  EXPECT_FALSE(clan_matches_filter(query, clan, {}));  // no name: only its tag counts
  EXPECT_TRUE(clan_matches_filter(players::normalize_player_name("rl"), clan, {}));
}

TEST(RosterTest, MembersOfAClanOrANameInFoundOrder) {
  const std::vector<players::PlayerProfile> found = {player("a", "Ána", 7, "T", 5), player("b", "ana", std::nullopt),
                                                     player("c", "Bo", 7, "T", 6)};
  const auto clan = members_of_clan(found, 7);
  ASSERT_EQ(clan.size(), 2u);
  EXPECT_EQ(clan[0], (ChatMember{"a", "Ána", 7, "T", 5}));
  EXPECT_EQ(clan[1].account, "c");
  const auto named = members_named(found, players::normalize_player_name("ANA"));
  std::vector<std::string> accounts;
  for (const auto& m : named) accounts.push_back(m.account);
  EXPECT_EQ(accounts, (std::vector<std::string>{"b"}));
}

TEST(RosterTest, TypedEntriesAndTheLengthBox) {
  struct Id {
    const char* text;
    std::optional<std::int64_t> id;
  };
  const Id ids[] = {{"-12", -12}, {"+12", 12}, {"007", 7}, {"12a", std::nullopt}, {"+", std::nullopt},
                    {"-", std::nullopt}, {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
                    {"9223372036854775808", std::nullopt}, {"１２", std::nullopt}};
  for (const Id& c : ids) EXPECT_EQ(player_id_entry(c.text), c.id) << c.text;

  struct Length {
    const char* text;
    std::uint32_t length;
  };
  const Length lengths[] = {{"abc", 0}, {"-3", 0}, {"+", 0}, {"", 0}, {" +7 ", 7}, {"30", 24},
                            {"99999999999999999999", 0}};
  for (const Length& c : lengths) EXPECT_EQ(parse_length_text(c.text), c.length) << c.text;
  EXPECT_EQ(chat_name_example("  hq ", "3"), "hq XXX");
  EXPECT_EQ(chat_name_example("hq", "abc"), "hq");

  EXPECT_EQ(hand_added_entries("  a \r\n\n b\n"), (std::vector<std::string>{"a", "b"}));
}

TEST(RosterTest, UnusableChatOptionsAreNamed) {
  EXPECT_FALSE(chat_options_problem(config::Json::parse(R"({"prefix": "hq", "players": []})")));
  EXPECT_TRUE(chat_options_problem(config::Json::parse(R"([1])")));
  EXPECT_TRUE(chat_options_problem(config::Json::parse(R"({"players": [{"name": "no account"}]})")));
  EXPECT_TRUE(chat_options_problem(config::Json::parse(R"({"cleanup": "yes"})")));
}

}  // namespace
}  // namespace qv::muster
