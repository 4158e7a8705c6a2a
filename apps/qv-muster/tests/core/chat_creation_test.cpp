#include "publishing/chat_creation.hpp"

#include <re2/re2.h>

#include <gtest/gtest.h>

#include "fake_chat_api.hpp"
#include "qv/base/fake_clock.hpp"

namespace qv::muster {
namespace {

using testing::FakeChat;
using testing::FakeChatApi;

// A source that hands out `byte` for every byte, counting its calls.
RandomSource constant_source(std::uint8_t byte, int* calls = nullptr) {
  return [byte, calls](std::span<std::uint8_t> out) {
    if (calls) ++*calls;
    std::fill(out.begin(), out.end(), byte);
    return true;
  };
}

const RandomSource kFailingSource = [](std::span<std::uint8_t>) { return false; };

TEST(RandomChatNameTest, PrefixLengthAndAlphabet) {
  struct Case {
    const char* prefix;
    std::uint32_t length;
    ChatChars chars;
    const char* pattern;
  };
  const Case kCases[] = {
      {" hq", 30, ChatChars::Digits, "hq[0-9]{24}"},
      {" hq", 0, ChatChars::Digits, "hq"},
      {"hq ", 3, ChatChars::Letters, "hq [A-Z]{3}"},
      {"\t muster", 6, ChatChars::Both, "muster[A-Z0-9]{6}"},
      {"\u3000\u00a0hq\u3000", 2, ChatChars::Digits, "hq\u3000[0-9]{2}"},
      {"", 24, ChatChars::Letters, "[A-Z]{24}"},
  };
  for (const Case& c : kCases) {
    const std::string name = random_chat_name(c.prefix, c.length, c.chars);
    EXPECT_TRUE(RE2::FullMatch(name, c.pattern)) << c.prefix << " gave " << name;
  }
}

TEST(RandomChatNameTest, EachByteIsTakenModuloTheAlphabet) {
  EXPECT_EQ(random_chat_name("x", 2, ChatChars::Both, constant_source(36 + 26)), "x00");
  EXPECT_EQ(random_chat_name("x", 2, ChatChars::Letters, constant_source(255)), "xVV");
  EXPECT_EQ(random_chat_name("x", 2, ChatChars::Digits, constant_source(255)), "x55");
}

TEST(RandomChatNameTest, FailingSourceFallsBackOnXorshiftSeededByTheWallClock) {
  FakeClock clock;  // 1'700'000'000 s after 1970
  EXPECT_EQ(random_chat_name("m", 8, ChatChars::Both, kFailingSource, clock), "mQR1QDIYW");
  clock.advance(Millis(1));
  const std::string later = random_chat_name("m", 8, ChatChars::Both, kFailingSource, clock);
  EXPECT_TRUE(RE2::FullMatch(later, "m[A-Z0-9]{8}")) << later;
  EXPECT_NE(later, "mQR1QDIYW");

  const FakeClock before_1970{std::chrono::system_clock::time_point(std::chrono::seconds(-5))};
  EXPECT_TRUE(RE2::FullMatch(random_chat_name("m", 8, ChatChars::Digits, kFailingSource, before_1970), "m[0-9]{8}"));
}

TEST(CreateHousesChatTest, CreatesUnderTheFirstFreeName) {
  FakeChatApi api;
  api.add_chat("taken", FakeChat{.name = "MUSTERAAAAAA"});
  int draws = 0;
  std::uint8_t next = 0;
  // The first name is musterAAAAAA (taken, matched in any case), the
  // second musterBBBBBB.
  const RandomSource source = [&](std::span<std::uint8_t> out) {
    ++draws;
    std::fill(out.begin(), out.end(), next++);
    return true;
  };
  const auto chat = create_houses_chat(api, ChatOptions{}, source);
  ASSERT_TRUE(chat) << chat.error().message;
  EXPECT_EQ(chat->name, "musterBBBBBB");
  EXPECT_EQ(draws, 2);
  const auto created = api.calls("create");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].args, std::vector<std::string>{"musterBBBBBB"});
  EXPECT_EQ(api.chat(chat->url)->name, "musterBBBBBB");
}

TEST(CreateHousesChatTest, Failures) {
  struct Case {
    const char* name;
    std::string prefix;
    std::uint32_t length;
    std::optional<game::ChatApiError> find_fault, create_fault;
    game::ChatApiError error;
    std::size_t finds, creates;
  };
  const game::ChatApiError kNoAnswer{"the chat did not answer: timed out", false};
  const game::ChatApiError kForbidden{"Forbidden (code 400108)", true};
  const Case kCases[] = {
      {"blank name", "", 0, {}, {}, {"the chat name is empty: set a prefix or a length", true}, 0, 0},
      {"blank prefix", " \t", 0, {}, {}, {"the chat name is empty: set a prefix or a length", true}, 0, 0},
      {"ideographic spaces", "\u3000\u2003", 0, {}, {}, {"the chat name is empty: set a prefix or a length", true},
       0, 0},
      {"every name taken", "muster", 6, {}, {},
       {"every name tried already exists: use a longer random part than 6", true}, 5, 0},
      {"lookup fails", "muster", 6, kNoAnswer, {}, kNoAnswer, 1, 0},
      {"creation fails", "q", 1, {}, kForbidden, kForbidden, 1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeChatApi api;
    // The constant source makes every name the same: "muster" + "AAAAAA".
    if (c.error.message.starts_with("every")) api.add_chat("taken", FakeChat{.name = "musterAAAAAA"});
    api.set_fault([&](const FakeChatApi::Call& call) -> std::optional<game::ChatApiError> {
      if (call.op == "find_by_name") return c.find_fault;
      if (call.op == "create") return c.create_fault;
      return std::nullopt;
    });
    ChatOptions options;
    options.prefix = c.prefix;
    options.length = c.length;
    const auto chat = create_houses_chat(api, options, constant_source(0));
    ASSERT_FALSE(chat);
    EXPECT_EQ(chat.error(), c.error);
    EXPECT_EQ(api.calls("find_by_name").size(), c.finds);
    EXPECT_EQ(api.calls("create").size(), c.creates);
  }
}

}  // namespace
}  // namespace qv::muster
