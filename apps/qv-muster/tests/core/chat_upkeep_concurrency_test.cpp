// Two checks at once (the apply job and the upkeep thread) share only the
// table of refused invitations.
#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "fake_chat_api.hpp"
#include "publishing/chat_upkeep.hpp"
#include "qv/base/fake_clock.hpp"

namespace qv::muster {
namespace {

using testing::FakeChat;
using testing::FakeChatApi;

TEST(ChatUpkeepConcurrencyTest, ChecksAtOnceShareTheRefusedInvitations) {
  FakeClock clock;
  RefusedInvites refused;
  auto run = [&](const std::string& side) {
    FakeChatApi api;
    api.add_chat("chan", FakeChat{.members = {{"me", "", std::nullopt, true}}});
    api.set_fault([](const FakeChatApi::Call& call) -> std::optional<game::ChatApiError> {
      const bool bad = std::any_of(call.args.begin(), call.args.end(), [](auto& id) { return id.ends_with("bad"); });
      if (call.op == "invite" && bad) return game::ChatApiError{"refused", true};
      return std::nullopt;
    });
    ChatOptions options;
    for (int i = 0; i < 40; ++i) {
      options.players = {{side + std::to_string(i) + "bad", "", std::nullopt, "", std::nullopt},
                         {side + std::to_string(i), "", std::nullopt, "", std::nullopt}};
      auto report = check_houses_chat(api, "chan", options, {}, clock, refused);
      ASSERT_TRUE(report);
      EXPECT_EQ(report->invited, 1u);
    }
  };
  std::thread a(run, "a"), b(run, "b");
  a.join();
  b.join();
  for (const char* id : {"a0bad", "a39bad", "b0bad", "b39bad"}) EXPECT_TRUE(refused.holds(id, clock.now())) << id;
  EXPECT_FALSE(refused.holds("a0", clock.now()));
}

}  // namespace
}  // namespace qv::muster
