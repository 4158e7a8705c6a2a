#include "publishing/chat_upkeep.hpp"

#include <gtest/gtest.h>

#include "fake_chat_api.hpp"
#include "qv/base/fake_clock.hpp"

namespace qv::muster {
namespace {

using game::BannedUser;
using game::ChatApiError;
using game::ChatMemberInfo;
using game::ChatMessageInfo;
using testing::FakeChat;
using testing::FakeChatApi;
using namespace std::chrono_literals;

constexpr const char* kUrl = "chan_1";
constexpr const char* kNotOperator =
    "the posting account is not an operator of this chat, so it cannot remove anyone: generate a new chat (Chat "
    "options) with the account that posts now";

ChatMemberInfo member(std::string id, std::optional<std::int64_t> clan = std::nullopt, bool op = false) {
  return {id, "nick_" + id, clan, op};
}
ChatMember listed(std::string account) { return {account, "name_" + account, std::nullopt, "", std::nullopt}; }

std::vector<std::string> ids_of_calls(const FakeChatApi& api, const std::string& op) {
  std::vector<std::string> ids;
  for (const auto& call : api.calls(op)) ids.insert(ids.end(), call.args.begin(), call.args.end());
  return ids;
}

class ChatUpkeepTest : public ::testing::Test {
 protected:
  ChatCheckReport check(FakeChatApi& api, const ChatOptions& options, const std::vector<std::string>& own = {}) {
    auto report = check_houses_chat(api, kUrl, options, own, clock_, refused_);
    EXPECT_TRUE(report) << report.error().message;
    return report.value_or(ChatCheckReport{});
  }

  FakeClock clock_;
  RefusedInvites refused_;
};

TEST_F(ChatUpkeepTest, RosterChanges) {
  struct Case {
    const char* name;
    bool operator_account;
    bool cleanup;
    bool only_app_messages;
    std::vector<ChatMember> players;
    std::vector<ChatClan> clans;
    std::vector<std::string> app_accounts;
    std::vector<std::string> own_accounts;
    std::vector<ChatMemberInfo> members;  // besides "me"
    std::vector<std::string> removed;
    std::vector<std::string> invited;
    std::vector<std::string> errors;
  };
  const std::vector<ChatMemberInfo> kCrowd{member("ana"), member("cy", 7), member("dee", 8), member("eve"),
                                           member("op", {}, true)};
  const ChatClan kClan7{7, "RL", "Red Lions", {}};
  const Case kCases[] = {
      {"cleanup with nobody listed removes nobody", true, true, false, {}, {}, {}, {}, kCrowd, {}, {}, {}},
      {"cleanup off removes nobody", true, false, false, {listed("p")}, {kClan7}, {}, {}, kCrowd, {}, {"p"}, {}},
      {"an admitted clan's member stays, no clan id or another clan goes, operators and the own user never",
       true, true, false, {listed("p")}, {kClan7}, {}, {}, kCrowd,
       {"nick_ana", "nick_dee", "nick_eve"}, {"p"}, {}},
      {"listed players, app and own accounts stay; own accounts are invited once, never the own user",
       true, true, false, {listed("ana"), listed("p")}, {}, {"cy"}, {"dee", "me", "", "own2", "own2", "p"}, kCrowd,
       {"nick_eve"}, {"p", "own2"}, {}},
      {"a non-operator with someone to remove removes nobody and still invites",
       false, true, false, {listed("p")}, {}, {}, {}, kCrowd, {}, {"p"}, {kNotOperator}},
      {"a non-operator with only_app_messages on is told so too",
       false, false, true, {listed("p")}, {}, {}, {}, kCrowd, {}, {"p"}, {kNotOperator}},
      {"a non-operator with nothing to remove is not told", false, true, false, {listed("ana")}, {kClan7}, {}, {},
       {member("ana"), member("cy", 7)}, {}, {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeChatApi api;
    FakeChat chat{.name = "houses", .members = {member("me", {}, c.operator_account)}};
    chat.members.insert(chat.members.end(), c.members.begin(), c.members.end());
    chat.messages = {{1, "stranger", "Stranger"}};
    api.add_chat(kUrl, chat);
    ChatOptions options;
    options.cleanup = c.cleanup;
    options.only_app_messages = c.only_app_messages;
    options.players = c.players;
    options.clans = c.clans;
    options.app_accounts = c.app_accounts;

    const ChatCheckReport report = check(api, options, c.own_accounts);
    EXPECT_EQ(report.removed, c.removed);
    EXPECT_EQ(ids_of_calls(api, "invite"), c.invited);
    EXPECT_EQ(report.invited, c.invited.size());
    EXPECT_EQ(report.errors, c.errors);
    EXPECT_EQ(report.member_count, chat.members.size() + c.invited.size() - c.removed.size());
    if (!c.operator_account) {
      EXPECT_TRUE(api.calls("messages").empty() && api.calls("ban").empty() && api.calls("delete_message").empty());
    }
  }
}

TEST_F(ChatUpkeepTest, RemovalsArePacedAndAFailedOneIsReported) {
  FakeChatApi api;
  api.add_chat(kUrl, FakeChat{.members = {member("me", {}, true), member("ana"), member("bo"), {"cy", "", {}, false}}});
  api.set_fault([](const FakeChatApi::Call& call) -> std::optional<ChatApiError> {
    if (call.op == "ban" && call.args[0] != "ana") return ChatApiError{"Forbidden (code 400108)", true};
    return std::nullopt;
  });
  ChatOptions options;
  options.cleanup = true;
  options.players = {listed("me")};
  const ChatCheckReport report = check(api, options);
  EXPECT_EQ(report.removed, std::vector<std::string>{"nick_ana"});
  EXPECT_EQ(report.errors,
            (std::vector<std::string>{"nick_bo: Forbidden (code 400108)", "cy: Forbidden (code 400108)"}));
  EXPECT_EQ(report.member_count, 3u);
  EXPECT_EQ(clock_.elapsed(), 3 * 550ms);
}

TEST_F(ChatUpkeepTest, ARefusedIdIsIsolatedByHalvingAndSkippedForSixHours) {
  FakeChatApi api;
  api.add_chat(kUrl, FakeChat{.members = {member("me", {}, true)}});
  ChatOptions options;
  for (int i = 0; i < 50; ++i) options.players.push_back(listed(fmt::format("u{:02}", i)));
  api.set_fault([](const FakeChatApi::Call& call) -> std::optional<ChatApiError> {
    const bool holds_bad = std::find(call.args.begin(), call.args.end(), "u17") != call.args.end();
    if (call.op == "invite" && holds_bad) return ChatApiError{"User not allowed (code 400201)", true};
    return std::nullopt;
  });

  const ChatCheckReport report = check(api, options);
  std::vector<std::size_t> sizes;
  for (const auto& call : api.calls("invite")) sizes.push_back(call.args.size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 25, 12, 13, 6, 3, 3, 1, 2, 1, 1, 7, 25}));
  EXPECT_EQ(report.invited, 49u);
  EXPECT_EQ(report.errors, std::vector<std::string>{"u17: User not allowed (code 400201)"});
  EXPECT_EQ(clock_.elapsed(), 12 * 550ms);  // two pauses per split
  EXPECT_EQ(api.chat(kUrl)->members.size(), 50u);

  // Later checks leave u17 alone until its refusal is 6 hours old; two
  // pauses of the check followed the refusal.
  const auto invites_so_far = api.calls("invite").size();
  clock_.advance(RefusedInvites::kMemory - 2 * 550ms - 1ms);
  EXPECT_TRUE(check(api, options).errors.empty());
  EXPECT_EQ(api.calls("invite").size(), invites_so_far);
  clock_.advance(1ms);
  EXPECT_EQ(check(api, options).errors, std::vector<std::string>{"u17: User not allowed (code 400201)"});
  EXPECT_EQ(api.calls("invite").size(), invites_so_far + 1);
}

TEST_F(ChatUpkeepTest, InvitationFailuresOtherThanARefusal) {
  struct Case {
    const char* name;
    ChatApiError error;
    std::vector<std::size_t> sizes;
    std::vector<std::string> errors;
  };
  const Case kCases[] = {
      {"slowed down by code", {"Rate limit exceeded (code 500910)", true}, {50},
       {"invite: the chat server asked to slow down; the remaining invites go in the next check (Rate limit "
        "exceeded (code 500910))"}},
      {"slowed down by words", {"Too many requests", false}, {50},
       {"invite: the chat server asked to slow down; the remaining invites go in the next check (Too many "
        "requests)"}},
      {"not refused: the batch is dropped, the next goes on", {"the chat did not answer: timed out", false},
       {50, 50, 20},
       {"invite: the chat did not answer: timed out", "invite: the chat did not answer: timed out",
        "invite: the chat did not answer: timed out"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeChatApi api;
    api.add_chat(kUrl, FakeChat{.members = {member("me", {}, true)}});
    api.set_fault([&](const FakeChatApi::Call& call) -> std::optional<ChatApiError> {
      return call.op == "invite" ? std::optional(c.error) : std::nullopt;
    });
    ChatOptions options;
    for (int i = 0; i < 120; ++i) options.players.push_back(listed(fmt::format("u{}", i)));
    const ChatCheckReport report = check(api, options);
    std::vector<std::size_t> sizes;
    for (const auto& call : api.calls("invite")) sizes.push_back(call.args.size());
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(report.invited, 0u);
    EXPECT_EQ(report.errors, c.errors);
    EXPECT_FALSE(refused_.holds("u0", clock_.now()));
  }
}

TEST_F(ChatUpkeepTest, BansAndOutsidePosts) {
  FakeChatApi api;
  api.add_chat(kUrl, FakeChat{
                         .members = {member("me", {}, true), member("op", {}, true), member("app"), member("ana")},
                         .bans = {{"hand", "spam"}, {"poster", kPostingBanDescription}, {"other", "x"}},
                         .messages = {{1, "me", "Me"},
                                      {2, "op", "Op"},
                                      {3, "gone", ""},
                                      {4, "app", "App"},
                                      {5, "ana", "Ana"},
                                      {6, "gone", "Gone"},
                                      {7, "own", "Own"}},
                     });
  ChatOptions options;
  options.only_app_messages = true;
  options.players = {listed("hand"), listed("poster"), listed("ana")};
  options.app_accounts = {"app"};

  const ChatCheckReport report = check(api, options, {"own"});
  // Outside: op's, gone's and ana's messages, listed or not; op keeps its place.
  EXPECT_EQ(ids_of_calls(api, "delete_message"), (std::vector<std::string>{"2", "3", "5", "6"}));
  EXPECT_EQ(report.deleted, 4u);
  EXPECT_EQ(ids_of_calls(api, "ban"),
            (std::vector<std::string>{"gone", kPostingBanDescription, "ana", kPostingBanDescription}));
  EXPECT_EQ(report.removed, (std::vector<std::string>{"gone (posted)", "Ana (posted)"}));
  // The hand-banned player is unbanned, then invited; the posting-banned one
  // and the one banned just now are neither.
  EXPECT_EQ(ids_of_calls(api, "unban"), std::vector<std::string>{"hand"});
  EXPECT_EQ(ids_of_calls(api, "invite"), (std::vector<std::string>{"hand", "own"}));
  const auto calls = api.calls();
  const auto unban_at = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.op == "unban"; });
  const auto invite_at = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.op == "invite"; });
  EXPECT_LT(unban_at, invite_at);
  // 4 members + 2 invited - ana; "gone" had left already.
  EXPECT_EQ(report.member_count, 5u);
  EXPECT_TRUE(report.errors.empty()) << report.summary();
}

TEST_F(ChatUpkeepTest, FailuresOfSingleStepsBecomeLines) {
  FakeChatApi api;
  api.add_chat(kUrl, FakeChat{.members = {member("me", {}, true)}, .messages = {{5, "x", "X"}, {6, "y", ""}}});
  ChatOptions options;
  options.only_app_messages = true;
  options.players = {listed("banned")};
  api.set_fault([](const FakeChatApi::Call& call) -> std::optional<ChatApiError> {
    if (call.op == "delete_message") return ChatApiError{"Not found (code 400201)", true};
    if (call.op == "ban" && call.args[0] == "y") return ChatApiError{"the chat did not answer: closed", false};
    if (call.op == "banned_list") return ChatApiError{"chat API responded HTTP 500", false};
    return std::nullopt;
  });
  const ChatCheckReport report = check(api, options);
  EXPECT_EQ(report.errors, (std::vector<std::string>{"message from X: Not found (code 400201)",
                                                     "message from y: Not found (code 400201)",
                                                     "y: the chat did not answer: closed"}));
  EXPECT_EQ(report.removed, std::vector<std::string>{"X (posted)"});
  EXPECT_EQ(ids_of_calls(api, "invite"), std::vector<std::string>{"banned"});  // unreadable bans: nobody banned

  api.set_fault([](const FakeChatApi::Call& call) -> std::optional<ChatApiError> {
    return call.op == "messages" ? std::optional(ChatApiError{"chat API responded HTTP 503", false}) : std::nullopt;
  });
  EXPECT_EQ(check(api, options).errors, std::vector<std::string>{"reading messages: chat API responded HTTP 503"});

  const ChatApiError kGone{"the chat did not answer: no connection", false};
  api.set_fault([&](const FakeChatApi::Call& call) -> std::optional<ChatApiError> {
    return call.op == "members" ? std::optional(kGone) : std::nullopt;
  });
  const auto before = api.calls().size();
  const auto failed = check_houses_chat(api, kUrl, options, {}, clock_, refused_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), kGone);
  EXPECT_EQ(api.calls().size(), before + 1);
}

TEST(ChatCheckReportTest, Summary) {
  struct Case {
    ChatCheckReport report;
    const char* text;
  };
  const Case kCases[] = {
      {{{}, {}, 0, 0, 0}, "0 member(s), 0 invited, 0 removed"},
      {{{"Ana", "Bo (posted)"}, {}, 12, 3, 0}, "12 member(s), 3 invited, 2 removed (Ana, Bo (posted))"},
      {{{}, {}, 4, 0, 2}, "4 member(s), 0 invited, 0 removed, 2 message(s) from outside the app deleted"},
      {{{"Cy"}, {"a: x", "invite: y"}, 1, 0, 1},
       "1 member(s), 0 invited, 1 removed (Cy), 1 message(s) from outside the app deleted; "
       "2 error(s): a: x; invite: y"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.report.summary(), c.text);
}

}  // namespace
}  // namespace qv::muster
