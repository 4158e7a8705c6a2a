#include "qv/game/page_chat_api.hpp"

#include <gtest/gtest.h>

#include "chat_test_page.hpp"
#include "qv/base/fake_clock.hpp"

namespace qv::game {
namespace {

using nlohmann::json;
using testing::ChatTestPage;
using testing::Evaluation;
using testing::page_text;
using namespace std::chrono_literals;

// The request script's answer shape.
json rest_answer(bool ok, int status, const std::string& body, const std::string& error = "") {
  return page_text({{"ok", ok}, {"status", status}, {"user", "U1"}, {"body", body}, {"error", error}});
}

struct PageChatApiFixture : ::testing::Test {
  FakeClock clock;
  std::shared_ptr<ChatTestPage> page = std::make_shared<ChatTestPage>();
  PageChatApi api{page, std::make_shared<ChatRestLimiter>(clock), std::make_shared<ChatSendState>(clock), clock,
                  "chat.test"};

  // The [method, path, body] of every request script evaluated.
  std::vector<json> requests() const {
    std::vector<json> out;
    for (const auto& e : page->evaluations()) {
      if (e.arguments.is_array() && e.arguments.size() == 4) {
        out.push_back(json::array({e.arguments[1], e.arguments[2], e.arguments[3]}));
      }
    }
    return out;
  }
};

TEST_F(PageChatApiFixture, FailedAnswersBecomeErrors) {
  struct Case {
    ChatTestPage::Answer answer;
    ChatApiError error;
  } cases[] = {
      {rest_answer(false, 403, R"({"message":"Forbidden","code":7})"), {"Forbidden (code 7)", true}},
      {rest_answer(false, 401, R"({"message":"Forbidden","code":7})"), {"Forbidden (code 7)", false}},
      {rest_answer(false, 429, R"({"message":"Too many requests","code":500910})"),
       {"Too many requests (code 500910)", true}},
      {rest_answer(false, 503, "<html>busy</html>"), {"chat API responded HTTP 503", false}},
      {rest_answer(false, 404, ""), {"chat API responded HTTP 404", true}},
      {rest_answer(false, 0, "", "chat session not seen yet: open the chat in the game once"),
       {"chat session not seen yet: open the chat in the game once", false}},
      {tl::unexpected(TransportError{"capture is not active", false}),
       {"the chat did not answer: capture is not active", false}},
  };
  for (const auto& c : cases) {
    page->answer = [&](const Evaluation&) { return c.answer; };
    EXPECT_EQ(api.delete_chat("c").error(), c.error);
  }
  page->answer = [](const Evaluation&) { return ChatTestPage::Answer(json("{")); };
  EXPECT_FALSE(api.delete_chat("c").error().refused);
}

TEST_F(PageChatApiFixture, OperationsSendTheirRequests) {
  page->answer = [](const Evaluation&) {
    return ChatTestPage::Answer(rest_answer(true, 200, R"({"channel_url":"new-url","channels":[]})"));
  };
  const std::int64_t now_ms = 1'700'000'000'000;
  ASSERT_EQ(api.create("hq"), "new-url");
  ASSERT_TRUE(api.delete_chat("a/b c"));
  ASSERT_TRUE(api.messages("c"));
  ASSERT_TRUE(api.delete_message("c", -9));
  ASSERT_TRUE(api.ban("c", "U\"2", "spam"));
  ASSERT_TRUE(api.unban("c", "U 2"));
  ASSERT_EQ(api.find_by_name(" Hq "), false);
  const auto sent = requests();
  const std::vector<json> expected = {
      {"POST", "/v3/group_channels",
       R"({"user_ids":["@@me@@"],"operator_ids":["@@me@@"],"name":"hq","custom_type":"publicGroup",)"
       R"("is_public":true,"is_super":true,"is_distinct":false,"is_discoverable":true})"},
      {"DELETE", "/v3/group_channels/a%2Fb%20c", nullptr},
      {"GET", "/v3/group_channels/c/messages?prev_limit=100&next_limit=0&include=true&message_ts=" +
                  std::to_string(now_ms),
       nullptr},
      {"DELETE", "/v3/group_channels/c/messages/-9", nullptr},
      {"POST", "/v3/group_channels/c/ban", R"({"user_id":"U\"2","seconds":86400,"description":"spam"})"},
      {"DELETE", "/v3/group_channels/c/ban/U%202", nullptr},
      {"GET",
       "/v3/group_channels?public_mode=public&limit=20&show_empty=true&super_mode=all&public_membership_mode=all"
       "&name_contains=%20Hq%20",
       nullptr},
  };
  EXPECT_EQ(sent, expected);
}

TEST_F(PageChatApiFixture, ReadsWhatTheServiceAnswers) {
  page->answer = [](const Evaluation& e) {
    const std::string path = e.arguments[2];
    if (path.find("/messages") != std::string::npos) {
      return ChatTestPage::Answer(rest_answer(
          true, 200,
          R"({"messages":[{"message_id":4,"user":{"user_id":"U2","nickname":"Bo"}},{"message_id":1.5,"user":{"user_id":"U3"}}]})"));
    }
    if (path.find("name_contains") != std::string::npos) {
      return ChatTestPage::Answer(rest_answer(true, 200, R"({"channels":[{"name":"Other"},{"name":" HOUSES"}]})"));
    }
    return ChatTestPage::Answer(rest_answer(true, 200, R"({"banned_list":[{"user":{"user_id":"U9"}},{"user":{}}]})"));
  };
  EXPECT_EQ(api.messages("c"), (std::vector<ChatMessageInfo>{{4, "U2", "Bo"}}));
  EXPECT_EQ(api.find_by_name("houses "), true);
  EXPECT_EQ(api.banned_list("c"), (std::vector<BannedUser>{{"U9", ""}}));
  EXPECT_EQ(api.create("x").error(), (ChatApiError{"the chat was created without an address", false}));
}

TEST_F(PageChatApiFixture, ListingsFollowNextForAtMost50Requests) {
  int served = 0;
  std::string next = "tok";
  page->answer = [&](const Evaluation& e) {
    ++served;
    const std::string path = e.arguments[2];
    json body = {{"next", served < 3 || next == "tok" ? json(next + std::to_string(served)) : json(nullptr)}};
    if (path.find("/members") != std::string::npos) {
      body["members"] = json::array({{{"user_id", "M" + std::to_string(served)}}, {{"nickname", "no id"}}});
    } else {
      body["banned_list"] = json::array({{{"user", {{"user_id", "B" + std::to_string(served)}}}}});
    }
    return ChatTestPage::Answer(rest_answer(true, 200, body.dump()));
  };
  auto members = api.members("c");
  ASSERT_TRUE(members);
  EXPECT_EQ(served, 50);
  EXPECT_EQ(members->members.size(), 50u);
  EXPECT_EQ(members->own_user, "U1");
  auto paths = requests();
  EXPECT_EQ(paths[0][1], "/v3/group_channels/c/members?limit=100&member_state_filter=all&operator_filter=all&token=");
  EXPECT_EQ(paths[1][1],
            "/v3/group_channels/c/members?limit=100&member_state_filter=all&operator_filter=all&token=tok1");

  served = 0;
  next = "b";
  auto banned = api.banned_list("c");
  ASSERT_TRUE(banned);
  EXPECT_EQ(served, 3);  // the third answer has no "next"
  EXPECT_EQ(banned->size(), 3u);
  paths = requests();
  EXPECT_EQ(paths[50][1], "/v3/group_channels/c/ban?limit=100");
  EXPECT_EQ(paths[51][1], "/v3/group_channels/c/ban?limit=100&token=b1");

  // A failed page fails the whole listing.
  served = 0;
  page->answer = [&](const Evaluation&) {
    return ChatTestPage::Answer(++served == 1 ? rest_answer(true, 200, R"({"members":[{"user_id":"M"}],"next":"t"})")
                                              : rest_answer(false, 500, ""));
  };
  EXPECT_EQ(api.members("c").error(), (ChatApiError{"chat API responded HTTP 500", false}));
}

TEST_F(PageChatApiFixture, InvitesGoInBatchesOf50UntilOneFails) {
  std::vector<std::string> ids;
  for (int i = 0; i < 120; ++i) ids.push_back("U" + std::to_string(i));
  std::vector<std::size_t> batches;
  bool fail_second = false;
  page->answer = [&](const Evaluation& e) {
    auto body = json::parse(e.arguments[3].get<std::string>());
    batches.push_back(body["user_ids"].size());
    if (fail_second && batches.size() == 2) return ChatTestPage::Answer(rest_answer(false, 400, R"({"message":"bad","code":400201})"));
    return ChatTestPage::Answer(rest_answer(true, 200, "{}"));
  };
  ASSERT_TRUE(api.invite("c", ids));
  EXPECT_EQ(batches, (std::vector<std::size_t>{50, 50, 20}));
  EXPECT_EQ(requests()[0][1], "/v3/group_channels/c/invite");
  EXPECT_EQ(json::parse(requests()[0][2].get<std::string>())["user_ids"][49], "U49");

  batches.clear();
  fail_second = true;
  EXPECT_EQ(api.invite("c", ids).error(), (ChatApiError{"bad (code 400201)", true}));
  EXPECT_EQ(batches, (std::vector<std::size_t>{50, 50}));

  batches.clear();
  EXPECT_TRUE(api.invite("c", {}));
  EXPECT_TRUE(batches.empty());
}

TEST_F(PageChatApiFixture, SocketSendErrors) {
  struct Case {
    json state;
    json answer;
    std::string error;
  } cases[] = {
      {{{"open", false}}, nullptr, "the game's chat socket is not open"},
      {{{"open", true}}, {{"ok", false}, {"code", 0}, {"error", "x"}}, "x"},
      {{{"open", true}}, {{"ok", false}, {"code", 42}, {"error", "x"}}, "x (code 42)"},
      {{{"open", true}}, {{"ok", false}, {"ms", 8000}, {"error", "servidor nao confirmou a tempo"}},
       "servidor nao confirmou a tempo"},
  };
  for (const auto& c : cases) {
    page->answer = [&](const Evaluation& e) {
      return ChatTestPage::Answer(page_text(e.expression == "window.__qvChat.state()" ? c.state : c.answer));
    };
    EXPECT_EQ(api.send_via_socket("c", "hi").error(), (ChatApiError{c.error, false}));
  }
  page->answer = [](const Evaluation&) {
    return ChatTestPage::Answer(tl::unexpected(TransportError{"capture is not active", false}));
  };
  EXPECT_EQ(api.send_via_socket("c", "hi").error(), (ChatApiError{"capture is not active", false}));
}

}  // namespace
}  // namespace qv::game
