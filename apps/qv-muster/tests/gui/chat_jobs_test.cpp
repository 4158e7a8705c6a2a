// The houses-chat jobs over a fake posting window: generating a chat and
// the list it then applies, applying the list, the welcome post, the
// upkeep's skipped pass, the realm scan's clan-name batches and stop, and
// the players added by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/chat_jobs.hpp"
#include "chat_fakes.hpp"
#include "qv/base/fake_clock.hpp"
#include "qv/codec/testing/map_chunk_builder.hpp"
#include "qv/codec/testing/player_builder.hpp"

namespace qv::muster {
namespace {
using testing::FakeChatWindow;
using testing::ScriptedTransport;

// Always the same bytes: "hq" + "0000" with the digit alphabet.
bool zero_bytes(std::span<std::uint8_t> bytes) {
  std::fill(bytes.begin(), bytes.end(), 0);
  return true;
}

class ChatJobsTest : public ::testing::Test {
 protected:
  ChatJobsTest() {
    shared->options.prefix = "hq";
    shared->options.length = 4;
    shared->options.chars = ChatChars::Digits;
  }
  GenerateChatJob generate_job() {
    return GenerateChatJob{sink, {}, lock, window, shared, &clock, zero_bytes};
  }
  std::vector<UiEvent> events() { return testing::drain(sink); }

  FakeClock clock;
  UiEventSink sink = testing::test_sink();
  std::shared_ptr<FakeChatWindow> window = std::make_shared<FakeChatWindow>();
  std::shared_ptr<SharedChatOptions> shared = std::make_shared<SharedChatOptions>();
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
};

TEST_F(ChatJobsTest, GeneratingCreatesMakesCurrentThenDeletesTheOldChat) {
  window->api.add_chat("old_url", {.name = "old"});
  shared->options.current = GeneratedChat{"old", "old_url"};
  generate_chat_task(generate_job());

  std::vector<std::string> ops;
  for (const auto& call : window->api.calls()) ops.push_back(call.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"find_by_name", "create", "delete_chat"}));
  const auto all = events();
  const auto generated = testing::chat_events<ChatOptionsEvent::ChatGenerated>(all);
  ASSERT_EQ(generated.size(), 1u);
  EXPECT_EQ(generated[0].name, "hq0000");
  EXPECT_EQ(shared->options.current, (GeneratedChat{"hq0000", generated[0].url}));
  EXPECT_EQ(shared->options.mode, ChatMode::Auto);
  EXPECT_EQ(testing::log_texts(all), std::vector<std::string>{"chat 'hq0000' created. Previous chat 'old' deleted."});
  const auto status = testing::chat_events<ChatOptionsEvent::Status>(all);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].text, "Chat 'hq0000' created. Previous chat 'old' deleted.");
  EXPECT_EQ(status[0].colour, colours::kGreen);
  EXPECT_EQ(testing::chat_events<ChatOptionsEvent::ChatWorkDone>(all).size(), 1u);
}

TEST_F(ChatJobsTest, WithNothingToApplyTheStatusKeepsItsTrailingSpace) {
  shared->options.delete_previous = false;
  generate_chat_task(generate_job());
  const auto status = testing::chat_events<ChatOptionsEvent::Status>(events());
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].text, "Chat 'hq0000' created. ");
  EXPECT_EQ(status[0].colour, colours::kGreen);
}

TEST_F(ChatJobsTest, TheNewChatGetsTheListEvenWhenTheSharedOptionsWereRevertedMeanwhile) {
  shared->options.players = {{"qv:7", "Ana", std::nullopt, "", std::nullopt}};
  window->api.add_chat("old_url", {.name = "old"});
  shared->options.current = GeneratedChat{"old", "old_url"};
  // An apply from the window lands right after the chat was made, from a
  // copy that has not heard of it.
  window->api.set_fault([shared = shared](const testing::FakeChatApi::Call& call) -> std::optional<game::ChatApiError> {
    if (call.op == "delete_chat") {
      std::lock_guard hold(shared->mutex);
      shared->options.current = GeneratedChat{"old", "old_url"};
      shared->options.mode = ChatMode::Fixed;
    }
    return std::nullopt;
  });
  generate_chat_task(generate_job());
  const auto invites = window->api.calls("invite");
  ASSERT_EQ(invites.size(), 1u);
  EXPECT_NE(invites[0].url, "old_url");
  EXPECT_EQ(invites[0].args, std::vector<std::string>{"qv:7"});
}

TEST_F(ChatJobsTest, ApplyingToAChatTheAccountIsNotInIsAmber) {
  shared->options.players = {{"qv:7", "Ana", std::nullopt, "", std::nullopt}};
  apply_roster_task(ApplyRosterJob{sink, shared->snapshot(), {"houses"}, {}, lock, window, &clock});
  const auto all = events();
  EXPECT_EQ(testing::log_texts(all),
            std::vector<std::string>{"chat 'houses': this account is not in any chat named 'houses'"});
  const auto status = testing::chat_events<ChatOptionsEvent::Status>(all);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].colour, colours::kAmber);
}

TEST_F(ChatJobsTest, TheWelcomeIsPostedThroughTheSocketAndABlankOneNot) {
  window->api.add_chat("u1", {.name = "houses"});
  window->chats_by_name["houses"] = "u1";
  shared->options.welcome = "  hi ";
  post_via_game_socket(*window, *shared, {"houses", "missing"}, sink);
  EXPECT_EQ(testing::log_texts(events()),
            (std::vector<std::string>{"   ✔ [Account 1] welcome message posted in 'houses'",
                                      "   ✖ [Account 1] could not post the welcome message in 'missing': this account is "
                                      "not in any chat named 'missing'"}));
  const auto sends = window->api.calls("send_via_socket");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].args, std::vector<std::string>{"hi"});

  shared->options.welcome = " \n ";
  post_via_game_socket(*window, *shared, {"houses"}, sink);
  EXPECT_TRUE(events().empty());
}

// A fake clock that ends the upkeep at the first sleep past `last`: the
// loop runs exactly the passes that begin by then, however slowly the
// machine lets the test look at it.
class UpkeepUntil : public FakeClock {
 public:
  UpkeepUntil(std::atomic<bool>& running, Millis last) : running_(running), last_(last) {}
  void sleep_for(Millis d) override {
    FakeClock::sleep_for(d);
    if (elapsed() > last_) running_ = false;
  }

 private:
  std::atomic<bool>& running_;
  const Millis last_;
};

TEST_F(ChatJobsTest, AnUpkeepPassWhileAJobHoldsTheLockIsSkipped) {
  shared->options.only_app_messages = true;
  std::atomic<bool> running{true};
  // Two passes: the second begins once the first one's 20 s wait is over.
  UpkeepUntil upkeep_clock(running, Millis(20000));
  std::unique_lock held(*lock);
  std::thread upkeep(
      [&] { chat_upkeep_loop(*window, *shared, *lock, {"houses"}, {}, running, sink, false, upkeep_clock); });
  upkeep.join();
  EXPECT_EQ(testing::log_texts(events()),
            std::vector<std::string>(2, "   [Account 1] chat check skipped: the chat is being updated by Chat options"));
  EXPECT_EQ(upkeep_clock.elapsed(), Millis(20000) + ChatJobConstants::kUpkeepStep);
  EXPECT_TRUE(window->api.calls().empty());
}

// A realm of `clans` owners, each of its own clan, answered as the game
// does; realm 9's host is known.
class ScanTest : public ChatJobsTest {
 protected:
  void plant(int clans) {
    for (int i = 0; i < clans; ++i) {
      const codec::Int id = 5001 + i;
      map.add_entity(i, codec::testing::city_entity({.owner_id = id, .k = 9, .x = i, .y = i, .name = "c"}));
      people[std::int64_t(id)] = {.id = id, .account = fmt::format("qv:{}", 5001 + i), .name = fmt::format("P{}", i), .might = std::nullopt,
                                  .clan_id = codec::Int(300 + i), .clan = fmt::format("T{}", i), .k = 9};
    }
    window->page->set_script([this](const ScriptedTransport::Sent& sent) -> game::TransportResult {
      std::vector<codec::Int> ids(sent.ids.begin(), sent.ids.end());
      if (sent.route == codec::kMapChunkRoute) return testing::reply_of(codec::testing::map_chunk_answer(map, 1, ids, 9));
      if (sent.route == 402) {
        std::vector<codec::testing::WorldPlayer> asked;
        for (auto id : sent.ids) {
          if (auto it = people.find(id); it != people.end()) asked.push_back(it->second);
        }
        return testing::reply_of(codec::testing::profiles_answer(1, asked));
      }
      std::vector<codec::testing::WorldClan> named;
      for (auto id : sent.ids) named.push_back({id, "T", fmt::format("Clan {}", id)});
      return testing::reply_of(codec::testing::clan_names_answer(1, named));
    });
    std::lock_guard hold(hosts->mutex);
    hosts->hosts.insert_url(9, "s3.quelvane.com");
  }
  ScanPlayersJob scan_job(std::vector<std::int64_t> realms) {
    return ScanPlayersJob{sink, std::move(realms), window, {100, Millis(0)}, 2, stop, slot, hosts, &clock};
  }

  codec::testing::MapWorld map;
  std::map<std::int64_t, codec::testing::WorldPlayer> people;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ScannerSlot> slot = std::make_shared<ScannerSlot>();
  std::shared_ptr<game::SharedRealmHosts> hosts = std::make_shared<game::SharedRealmHosts>();
};

TEST_F(ScanTest, FortyFiveClansAreNamedInBatchesOfTwenty) {
  plant(45);
  scan_players_task(scan_job({9}));
  std::vector<std::size_t> sizes;
  for (const auto& sent : window->page->sent(15200)) sizes.push_back(sent.ids.size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{20, 20, 5}));
  const auto all = events();
  std::vector<std::string> clan_status;
  for (const auto& status : testing::chat_events<ChatOptionsEvent::Status>(all)) {
    if (status.text.find("clan names") != std::string::npos) clan_status.push_back(status.text);
  }
  EXPECT_EQ(clan_status, (std::vector<std::string>{"K9: clan names 0/45", "K9: clan names 20/45", "K9: clan names 40/45"}));
  std::size_t named = 0;
  for (const auto& names : testing::chat_events<ChatOptionsEvent::ClanNames>(all)) named += names.names.size();
  EXPECT_EQ(named, 45u);
  const auto status = testing::chat_events<ChatOptionsEvent::Status>(all);
  EXPECT_EQ(status.back().text, "Scan finished: 45 player(s) read in 1 realm(s).");
  EXPECT_EQ(testing::chat_events<ChatOptionsEvent::ScanDone>(all).size(), 1u);
  EXPECT_FALSE(slot->scanner);
}

TEST_F(ScanTest, AStopWhileLookingForTheServerEndsTheScanWithoutAnError) {
  // Realm 12 has no known host: its probe is where the user stops.
  window->page->set_script([this](const ScriptedTransport::Sent&) -> game::TransportResult {
    stop->store(true);
    return tl::unexpected(game::TransportError{"no answer", true});
  });
  scan_players_task(scan_job({12, 9}));
  const auto status = testing::chat_events<ChatOptionsEvent::Status>(events());
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back().text, "Scan finished (stopped): 0 player(s) read in 2 realm(s).");
  EXPECT_EQ(status.back().colour, colours::kGreen);
  EXPECT_EQ(status.front().text, "K12: looking for the server...");
  EXPECT_EQ(status.size(), 2u);  // realm 9 is never started
}

TEST_F(ChatJobsTest, EntriesAddedByHandAreAccountsIdsOrNames) {
  players::PlayerProfile odd;
  odd.account = "qv:1";
  odd.name = "%s%n{}";
  odd.id = 1;
  players::PlayerProfile twelve;
  twelve.account = "qv:12";
  twelve.name = "Twelve";
  twelve.id = 12;
  // "-12" is an id (asked of the page, where the game's answer names no one).
  window->page->set_script([](const ScriptedTransport::Sent&) -> game::TransportResult {
    return testing::reply_of(codec::testing::profiles_answer(1, {}));
  });
  add_by_hand_task(AddByHandJob{sink, {"-12", "12a", "a:b", "%s%n{}", "+12"}, window, {odd, twelve}});
  const auto added = testing::chat_events<ChatOptionsEvent::HandAdded>(events());
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].not_found, (std::vector<std::string>{"-12", "12a"}));
  EXPECT_EQ(added[0].found_entries, (std::vector<std::string>{"a:b", "%s%n{}", "+12"}));
  ASSERT_EQ(added[0].members.size(), 3u);
  EXPECT_EQ(added[0].members[0], (ChatMember{"a:b", "a:b", std::nullopt, "", std::nullopt}));
  EXPECT_EQ(added[0].members[1].name, "%s%n{}");
  EXPECT_EQ(added[0].members[2].account, "qv:12");
  const auto lookups = window->page->sent(402);
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].ids, std::vector<std::int64_t>{-12});
  EXPECT_FALSE(lookups[0].endpoint);  // where the page's own requests go
}

}  // namespace
}  // namespace qv::muster
