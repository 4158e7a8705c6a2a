#include "qv/game/chat_page.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "chat_test_page.hpp"
#include "qv/base/fake_clock.hpp"
#include "qv/game/page_chat_api.hpp"

namespace qv::game {
namespace {

using nlohmann::json;
using testing::ChatTestPage;
using testing::Evaluation;
using testing::page_text;
using namespace std::chrono_literals;

TEST(ChatValues, PlaceholdersAreFilledInOnePass) {
  EXPECT_EQ(fill_placeholders("f(@@1@@, @@2@@, @@1@@)", {"\"@@2@@\"", "7"}), "f(\"@@2@@\", 7, \"@@2@@\")");
  // Text that only looks like a placeholder stays.
  EXPECT_EQ(fill_placeholders("@@me@@ @@9@@ @@ @@1@@", {"x"}), "@@me@@ @@9@@ @@ x");
}

TEST(ChatValues, PathSegmentsKeepOnlyUnreservedBytes) {
  EXPECT_EQ(encode_path_segment("Az09-._~"), "Az09-._~");
  EXPECT_EQ(encode_path_segment(" houses/ä?&\""), "%20houses%2F%C3%A4%3F%26%22");
}

TEST(ChatValues, ErrorsAreRefusedForClientStatusesOtherThan401) {
  struct Case {
    const char* message;
    bool refused;
  } cases[] = {
      {"could not query the chats: chat API responded HTTP 403", true},
      {"HTTP 499", true},
      {"HTTP 401", false},
      {"HTTP 500", false},
      {"HTTP 4031", false},  // the whole run of digits is the status
      {"HTTP x 403", false},
      {"no status here", false},
      {"HTTP 200 then HTTP 404", false},  // only the first "HTTP " counts
  };
  for (const auto& c : cases) {
    auto error = classify_chat_error(c.message);
    EXPECT_EQ(error.refused, c.refused) << c.message;
    EXPECT_EQ(error.message, c.message);
  }
}

TEST(ChatValues, CoordinateFrameCarriesTheCoordinateEntry) {
  EXPECT_EQ(coordinate_data(12, 216, 232),
            R"({"subs":{"/%0%/":{"type":"coord","entryType":"poi","x":216,"y":232,"realmId":12,)"
            R"("staticId":400,"name":"Mercenary Exchange","v":1}}})");
  const std::string frame = coordinate_frame("ch\"1", 12, 216, 232, 42);
  ASSERT_EQ(frame.substr(0, 4), "MESG");
  ASSERT_EQ(frame.back(), '\n');
  auto body = nlohmann::ordered_json::parse(frame.substr(4));
  std::vector<std::string> keys;
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"req_id", "channel_url", "data", "custom_type", "mention_type", "message"}));
  EXPECT_EQ(body["req_id"], "42");
  EXPECT_EQ(body["channel_url"], "ch\"1");
  EXPECT_EQ(body["data"], coordinate_data(12, 216, 232));
  EXPECT_EQ(body["message"], "/%0%/");
  EXPECT_EQ(text_frame("c", "hi", 7), "MESG{\"req_id\":\"7\",\"channel_url\":\"c\",\"custom_type\":\"user\","
                                      "\"mention_type\":\"users\",\"message\":\"hi\"}\n");
}

TEST(ChatValues, HexFieldsAndMemberInfo) {
  struct Case {
    const char* field;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"1f", 31}, {" -A ", -10}, {"+ff", 255}, {"0", std::nullopt}, {"-", std::nullopt}, {"", std::nullopt},
      {"1g", std::nullopt}, {"7fffffffffffffff", INT64_MAX}, {"8000000000000000", std::nullopt},
      {"-8000000000000000", INT64_MIN}, {"10000000000000000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hex_field(c.field), c.value) << c.field;

  EXPECT_EQ(parse_member_info("1a,0,ff"), (MemberInfoFields{26, std::nullopt, 255, ""}));
  EXPECT_EQ(parse_member_info("1,2,3,4,5, Clan ,7"), (MemberInfoFields{1, 2, 3, "Clan"}));
  EXPECT_EQ(parse_member_info("5,6"), (MemberInfoFields{5, 6, std::nullopt, ""}));
}

TEST(ChatValues, ReadersSkipWhatLacksTheirFields) {
  auto member = read_chat_member(json::parse(
      R"({"user_id":"U1","nickname":"Ann","role":"operator","metadata":{"memberInfo":"1,2,1f"}})"));
  EXPECT_EQ(member, (ChatMemberInfo{"U1", "Ann", 31, true}));
  EXPECT_EQ(read_chat_member(json::parse(R"({"user_id":"U2","role":"Operator"})")),
            (ChatMemberInfo{"U2", "", std::nullopt, false}));
  EXPECT_FALSE(read_chat_member(json::parse(R"({"user_id":5})")));

  EXPECT_EQ(read_chat_message(json::parse(R"({"message_id":-3,"user":{"user_id":"U1"}})")),
            (ChatMessageInfo{-3, "U1", ""}));
  for (const char* skipped : {R"({"message_id":1.5,"user":{"user_id":"U1"}})",
                              R"({"message_id":9223372036854775808,"user":{"user_id":"U1"}})",
                              R"({"message_id":1,"user":{"user_id":""}})", R"({"message_id":1})"}) {
    EXPECT_FALSE(read_chat_message(json::parse(skipped))) << skipped;
  }

  auto sent = read_send_result(json::parse(R"({"ok":false,"code":0,"status":401,"error":"x","ms":-1})"));
  EXPECT_FALSE(sent.ok);
  EXPECT_FALSE(sent.code);
  EXPECT_EQ(sent.status, 401);
  EXPECT_FALSE(sent.ms);
  EXPECT_EQ(sent.error, "x");
  auto ok = read_send_result(json::parse(R"({"ok":true,"ms":12,"code":42})"));
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.ms, 12u);
  EXPECT_EQ(ok.code, 42);

  EXPECT_EQ(read_login_error(json::parse(R"({"login_error":{"code":400300,"message":"User has been deactivated"}})")),
            (ChatLoginError{400300, "User has been deactivated"}));
  EXPECT_FALSE(read_login_error(json::parse(R"({"login_error":null})")));
  EXPECT_FALSE(read_login_error(json::parse(R"({"login_error":{"code":"400300"}})")));
}

TEST(ChatRestLimiter, The61stStartWaitsUntilTheOldestIs60sOld) {
  FakeClock clock;
  ChatRestLimiter limiter(clock);
  limiter.wait();
  clock.advance(10s);
  for (int i = 0; i < 59; ++i) limiter.wait();
  EXPECT_EQ(clock.elapsed(), 10s);
  limiter.wait();
  EXPECT_EQ(clock.elapsed(), 60s);
  // The next one waits for the second oldest (started at 10 s).
  limiter.wait();
  EXPECT_EQ(clock.elapsed(), 70s);
}

struct ChatPageFixture : ::testing::Test {
  FakeClock clock;
  std::shared_ptr<ChatTestPage> page = std::make_shared<ChatTestPage>();
  std::shared_ptr<ChatRestLimiter> limiter = std::make_shared<ChatRestLimiter>(clock);
  std::shared_ptr<ChatSendState> send_state = std::make_shared<ChatSendState>(clock);
  ChatPage chat{page, limiter, send_state, "chat.test"};
};

TEST_F(ChatPageFixture, FindChatsMatchesTrimmedNamesInAnyCase) {
  json chats = json::array({{{"url", "u-houses"}, {"name", " Houses "}}, {{"url", "u-other"}, {"name", "Houses 2"}}});
  page->answer = [&](const Evaluation&) { return ChatTestPage::Answer(page_text(chats)); };
  EXPECT_EQ(chat.find_chats("  houses "), "u-houses");
  // The trimmed name is the filter.
  EXPECT_EQ(page->evaluations().back().arguments, json::array({"chat.test", "houses"}));

  chats.push_back({{"url", "u-2"}, {"name", "HOUSES"}});
  EXPECT_EQ(chat.find_chats("Houses").error(),
            (ChatApiError{"there are 2 chats named 'Houses': rename one so it does not post to the wrong one", true}));
  EXPECT_EQ(chat.find_chats(" nope").error(), (ChatApiError{"this account is not in any chat named ' nope'", true}));
}

TEST_F(ChatPageFixture, FindChatsReadsTheScriptsErrorFirst) {
  struct Case {
    ChatTestPage::Answer answer;
    ChatApiError error;
  } cases[] = {
      {page_text({{"error", "chat API responded HTTP 403"}}),
       {"could not query the chats: chat API responded HTTP 403", true}},
      {page_text({{"error", "chat session not seen yet: use the chat search in the game"}}),
       {"could not query the chats: chat session not seen yet: use the chat search in the game", false}},
      {tl::unexpected(TransportError{"capture is not active", false}),
       {"could not query the chats: capture is not active", false}},
  };
  for (const auto& c : cases) {
    page->answer = [&](const Evaluation&) { return c.answer; };
    EXPECT_EQ(chat.find_chats("x").error(), c.error);
  }
  page->answer = [](const Evaluation&) { return ChatTestPage::Answer(json("not json")); };
  EXPECT_FALSE(chat.find_chats("x").error().refused);
}

TEST_F(ChatPageFixture, ConfirmPostLooksBackAMinuteFromTheSend) {
  page->answer = [](const Evaluation&) { return ChatTestPage::Answer(json(true)); };
  EXPECT_TRUE(chat.confirm_post("c\"1", 12, 216, 232, 1000.5));
  EXPECT_EQ(page->evaluations().back().arguments, json::array({"chat.test", "c\"1", 216, 232, 12, 940500}));
  page->answer = [](const Evaluation&) { return ChatTestPage::Answer(json("true")); };
  EXPECT_FALSE(chat.confirm_post("c", 1, 2, 3, 1000));
}

TEST_F(ChatPageFixture, SendsOfBothChatContextsShareOneTurn) {
  PageChatApi api(page, limiter, send_state, clock, "chat.test");
  std::vector<std::string> frames;
  page->answer = [&](const Evaluation& e) {
    if (e.expression == "window.__qvChat.state()") return ChatTestPage::Answer(page_text({{"open", true}}));
    frames.push_back(e.expression);
    return ChatTestPage::Answer(page_text({{"ok", true}, {"msg_id", 5}, {"ms", 3}}));
  };
  auto sent = chat.send_coordinates("c", 12, 216, 232);
  EXPECT_TRUE(sent.ok);
  EXPECT_EQ(sent.ms, 3u);
  EXPECT_EQ(clock.elapsed(), 0s);
  EXPECT_EQ(api.send_via_socket("c", "hello"), 5u);
  EXPECT_EQ(clock.elapsed(), 5s);
  ASSERT_EQ(frames.size(), 2u);
  // The clock's wall time is whole seconds apart, so the ids follow it.
  const auto first_id = 1'700'000'000'000ull;
  EXPECT_NE(frames[0].find("\\\"req_id\\\":\\\"" + std::to_string(first_id) + "\\\""), std::string::npos) << frames[0];
  EXPECT_NE(frames[1].find("\\\"req_id\\\":\\\"" + std::to_string(first_id + 5000) + "\\\""), std::string::npos)
      << frames[1];
  EXPECT_NE(frames[0].find(", 8000)"), std::string::npos);
}

TEST(ChatSendState, IdsIncreaseWithinOneMillisecond) {
  // A clock whose wall time stands still while sends are spaced.
  struct StillClock : FakeClock {
    std::chrono::system_clock::time_point wall_now() const override {
      return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    }
  } clock;
  ChatSendState state(clock);
  EXPECT_EQ(state.take_turn(), 1'700'000'000'000ull);
  EXPECT_EQ(state.take_turn(), 1'700'000'000'001ull);
  EXPECT_EQ(clock.elapsed(), 5s);
}

TEST_F(ChatPageFixture, SendFailuresBecomeTheResultsError) {
  page->answer = [](const Evaluation&) {
    return ChatTestPage::Answer(tl::unexpected(TransportError{"no response in 11s", true}));
  };
  auto sent = chat.send_coordinates("c", 1, 2, 3);
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.error, "no response in 11s");
  EXPECT_FALSE(sent.code || sent.ms || sent.status);

  page->answer = [](const Evaluation&) {
    return ChatTestPage::Answer(page_text({{"login_error", {{"code", 400300}, {"message", "gone"}}}}));
  };
  EXPECT_EQ(chat.login_error(), (ChatLoginError{400300, "gone"}));
  EXPECT_EQ(chat.chat_state(), false);
  EXPECT_FALSE(chat.has_session_key());
}

}  // namespace
}  // namespace qv::game
