#include "publishing/publisher.hpp"

#include <deque>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qv/base/fake_clock.hpp"

namespace qv::muster {
namespace {

using namespace std::chrono_literals;
using game::ChatApiError;
using game::SendResult;

// The game page's chat as the publisher sees it. The socket is open from
// `socket_opens_at` (seconds of the clock) on; reloads reset that clock.
class FakeChatPage : public game::ChatPage {
 public:
  explicit FakeChatPage(FakeClock& clock) : clock_(clock) {}

  Result<bool> chat_state() override { return socket_open(); }
  bool has_session_key() override { return socket_open(); }
  game::ChatResult<std::string> find_chats(const std::string& name) override {
    ++finds;
    auto found = urls.find(name);
    if (found == urls.end()) return tl::unexpected(ChatApiError{"this account is not in any chat named '" + name + "'", true});
    return found->second;
  }
  SendResult send_coordinates(const std::string& url, std::int64_t, std::int64_t, std::int64_t) override {
    sent_to.push_back(url);
    if (answers.empty()) return SendResult{true, 5, {}, {}, ""};
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool confirm_post(const std::string&, std::int64_t, std::int64_t, std::int64_t, double) override {
    ++confirms;
    return confirmed;
  }
  std::optional<game::ChatLoginError> login_error() override { return login; }

  bool socket_open() const { return open_after && clock_.elapsed() >= *open_after; }

  std::optional<Millis> open_after = Millis(0);  // none: never open
  std::map<std::string, std::string> urls = {{"Houses", "u-houses"}, {"Trade", "u-trade"}};
  std::deque<SendResult> answers;
  bool confirmed = false;
  std::optional<game::ChatLoginError> login;
  int finds = 0;
  int confirms = 0;
  std::vector<std::string> sent_to;

 private:
  FakeClock& clock_;
};

class FakeWindow : public PublisherWindow {
 public:
  FakeWindow(FakeClock& clock, FakeChatPage& chat) : clock_(clock), chat_(chat) {}

  void log(const std::string& text) override { logs.push_back(text); }
  bool reload_page() override {
    if (reload_throws) throw std::runtime_error("the browser went away");
    ++reloads;
    reloaded_at = clock_.elapsed();
    if (chat_opens_after_reload) chat_.open_after = clock_.elapsed() + *chat_opens_after_reload;
    return reload_works;
  }
  void connect() override {}
  void reset_load_state() override {
    ++resets;
    reset_at = clock_.elapsed();
  }
  void set_busy(bool busy) override { busy_holders += busy ? 1 : -1; }
  bool game_ui_seen() override { return ui_after_reset && clock_.elapsed() >= reset_at + *ui_after_reset; }
  bool close_stray_window() override { return false; }
  bool wait_game_loaded(std::chrono::milliseconds, const StopFlag&) override { return true; }
  bool network_alive() override { return alive; }
  bool run_reload(const StopFlag&, const std::function<bool()>& reload, const std::function<bool()>& after_other) override {
    return other_reload_running ? after_other() : reload();
  }

  bool reload_works = true;
  bool reload_throws = false;
  std::optional<Millis> chat_opens_after_reload;  // none: the chat stays as it is
  std::optional<Millis> ui_after_reset;
  bool alive = false;
  bool other_reload_running = false;
  int reloads = 0;
  int resets = 0;
  int busy_holders = 0;
  Millis reloaded_at{0};
  Millis reset_at{0};
  std::vector<std::string> logs;

 private:
  FakeClock& clock_;
  FakeChatPage& chat_;
};

struct PublisherTest : ::testing::Test {
  FakeClock clock;
  std::shared_ptr<FakeChatPage> chat = std::make_shared<FakeChatPage>(clock);
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>(clock, *chat);
  Publisher publisher{chat, window, clock};

  // A post that gives up after its reload: the cool-down starts.
  void start_cooldown() {
    chat->open_after.reset();
    auto outcome = publisher.post_house(9, 1, 2, {"Houses"});
    ASSERT_FALSE(outcome.any_posted);
    ASSERT_TRUE(publisher.reload_cooldown().first);
  }
};

TEST_F(PublisherTest, AttemptLoop) {
  const SendResult ok{true, 7, {}, {}, ""};
  const SendResult session_401{false, {}, {}, 401, "unauthorized"};
  const SendResult session_code{false, {}, 400302, {}, "session expired"};
  const SendResult other_code{false, {}, 900060, {}, "Message is too long"};
  const SendResult no_answer{false, 8000, {}, {}, "servidor nao confirmou a tempo"};
  struct Case {
    const char* name;
    std::vector<SendResult> answers;
    bool confirmed;
    bool alive;  // the network answers and the socket is open
    std::vector<FailedChat> failed;
    int reloads;
    int sends;
    bool cooldown_after;
  } cases[] = {
      {"first send posts", {ok}, false, false, {}, 0, 1, false},
      {"no code, confirmed", {no_answer}, true, false, {}, 0, 1, false},
      {"no code, unconfirmed, then posts", {no_answer, ok}, false, false, {}, 1, 2, false},
      {"code outside the retry rule", {other_code}, false, false, {{"Houses", "Message is too long"}}, 0, 1, false},
      {"401 reloads although the page looks healthy", {session_401, ok}, false, true, {}, 1, 2, false},
      {"400302 twice starts the cool-down", {session_code, session_code}, false, true,
       {{"Houses", "session expired"}}, 1, 2, true},
      {"no code on a healthy page: no reload", {no_answer}, false, true,
       {{"Houses", "servidor nao confirmou a tempo (no reload: the game is answering on the network and the chat "
                   "socket is open)"}},
       0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    auto chat = std::make_shared<FakeChatPage>(clock);
    auto window = std::make_shared<FakeWindow>(clock, *chat);
    Publisher publisher(chat, window, clock);
    chat->answers.assign(c.answers.begin(), c.answers.end());
    chat->confirmed = c.confirmed;
    window->alive = c.alive;
    auto outcome = publisher.post_house(9, 216, 232, {"Houses"});
    EXPECT_EQ(outcome.failed, c.failed);
    EXPECT_EQ(outcome.any_posted, c.failed.empty());
    if (c.failed.empty()) {
      ASSERT_EQ(outcome.posted.size(), 1u);
      EXPECT_EQ(outcome.posted[0].name, "Houses");
      EXPECT_EQ(outcome.posted[0].route, "socket");
    }
    EXPECT_EQ(window->reloads, c.reloads);
    EXPECT_EQ(chat->sent_to.size(), static_cast<std::size_t>(c.sends));
    EXPECT_EQ(publisher.reload_cooldown().first, c.cooldown_after);
    EXPECT_EQ(window->busy_holders, 0);
  }
}

TEST_F(PublisherTest, CooldownTriesOnceWithoutReloading) {
  start_cooldown();
  EXPECT_EQ(window->reloads, 1);
  clock.advance(50s);  // 550 s left
  const auto before = clock.elapsed();
  auto outcome = publisher.post_house(9, 1, 2, {"Houses", "Trade"});
  EXPECT_EQ(window->reloads, 1);
  const std::string text =
      "the game's chat socket is closed (no reload: the last reloads did not bring the chat back; trying again with "
      "F5 in {} min)";
  // Each chat reads the time left when its turn comes: 550 s, then 535 s.
  EXPECT_EQ(outcome.failed, (std::vector<FailedChat>{{"Houses", fmt::format(fmt::runtime(text), 10)},
                                                     {"Trade", fmt::format(fmt::runtime(text), 9)}}));
  EXPECT_EQ(clock.elapsed() - before, 30s);  // one socket wait per chat

  // A post that goes through ends the cool-down.
  chat->open_after = Millis(0);
  EXPECT_TRUE(publisher.post_house(9, 1, 2, {"Houses"}).any_posted);
  EXPECT_FALSE(publisher.reload_cooldown().first);
}

TEST_F(PublisherTest, TheFirstChatsGiveUpSparesTheSecondAReload) {
  chat->open_after.reset();
  auto outcome = publisher.post_house(9, 1, 2, {"Houses", "Trade"});
  EXPECT_EQ(window->reloads, 1);
  ASSERT_EQ(outcome.failed.size(), 2u);
  EXPECT_EQ(outcome.failed[0].second, "the game's chat socket is closed");
  EXPECT_NE(outcome.failed[1].second.find("(no reload: the last reloads did not bring the chat back; trying again "
                                          "with F5 in 10 min)"),
            std::string::npos);
  EXPECT_EQ(window->logs.front(), "posting without a connection: reloading the game (F5)...");
}

TEST_F(PublisherTest, RefusedLookupsAndCacheDrops) {
  auto outcome = publisher.post_house(9, 1, 2, {"Nope"});
  EXPECT_EQ(outcome.failed, (std::vector<FailedChat>{{"Nope", "this account is not in any chat named 'Nope'"}}));
  EXPECT_EQ(window->reloads, 0);

  EXPECT_TRUE(publisher.post_house(9, 1, 2, {"Houses"}).any_posted);
  EXPECT_TRUE(publisher.post_house(9, 1, 2, {"Houses"}).any_posted);
  EXPECT_EQ(chat->finds, 2);  // "Nope", then "Houses" once
  chat->answers = {SendResult{false, {}, 900060, {}, "Message is too long"}};
  EXPECT_FALSE(publisher.post_house(9, 1, 2, {"Houses"}).any_posted);
  EXPECT_TRUE(publisher.post_house(9, 1, 2, {"Houses"}).any_posted);
  EXPECT_EQ(chat->finds, 3);  // looked up again after the failed send

  EXPECT_EQ(publisher.post_house(9, 1, 2, {}).failed, (std::vector<FailedChat>{{"", "no chat provided"}}));
}

TEST_F(PublisherTest, ReloadWaitsForTheGamesInterfaceThenTheChat) {
  struct Case {
    std::optional<Millis> ui_after;
    Millis waited;
  } cases[] = {
      {290s, 320s},
      {std::nullopt, 300s},
      {10s, 40s},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    auto chat = std::make_shared<FakeChatPage>(clock);
    auto window = std::make_shared<FakeWindow>(clock, *chat);
    Publisher publisher(chat, window, clock);
    chat->open_after.reset();
    window->ui_after_reset = c.ui_after;
    EXPECT_FALSE(publisher.reload_and_wait());
    EXPECT_EQ(window->reset_at - window->reloaded_at, 3s);  // the pause before reconnecting
    EXPECT_EQ(clock.elapsed() - window->reset_at, c.waited);
    EXPECT_EQ(window->logs.back(), "the chat did not load in time.");
    EXPECT_EQ(window->busy_holders, 0);
    EXPECT_EQ(window->resets, 2);
  }
}

TEST_F(PublisherTest, ReloadEndsWithAnOpenChatOrAnotherReloadsOutcome) {
  chat->open_after.reset();
  window->chat_opens_after_reload = 5s;
  EXPECT_TRUE(publisher.reload_and_wait());
  EXPECT_EQ(window->reloads, 1);

  // Another reload of the window ran meanwhile: no second reload, the chat
  // it brought back is waited for.
  window->other_reload_running = true;
  EXPECT_TRUE(publisher.reload_and_wait());
  EXPECT_EQ(window->reloads, 1);

  window->other_reload_running = false;
  window->reload_works = false;
  EXPECT_FALSE(publisher.reload_and_wait());
  EXPECT_EQ(window->logs.back(), "could not reload the page.");
  EXPECT_EQ(window->busy_holders, 0);

  // The busy marks are dropped on every path, an exception's too.
  window->reload_throws = true;
  EXPECT_THROW(publisher.reload_and_wait(), std::runtime_error);
  EXPECT_EQ(window->busy_holders, 0);
}

TEST_F(PublisherTest, DeactivatedChat) {
  chat->login = game::ChatLoginError{400300, ""};
  const std::string text =
      "the game deactivated the chat of this account (Sendbird 400300: User has been deactivated). It cannot post "
      "until the game reactivates it; use another account or an external destination (Discord, Telegram, WhatsApp)";
  EXPECT_EQ(publisher.login_error(), text);
  EXPECT_EQ(publisher.post_house(9, 1, 2, {"Houses"}).failed, (std::vector<FailedChat>{{"Houses", text}}));
  EXPECT_EQ(publisher.resolve_chats({"Houses", "Trade"}),
            (std::vector<FailedChat>{{"Houses", text}, {"Trade", text}}));
  chat->login = game::ChatLoginError{400301, "other"};
  EXPECT_FALSE(publisher.login_error());
}

TEST_F(PublisherTest, ResolveChatsReloadsOnlyWithoutASession) {
  EXPECT_EQ(publisher.resolve_chats({"Houses", "Nope"}),
            (std::vector<FailedChat>{{"Nope", "this account is not in any chat named 'Nope'"}}));
  EXPECT_EQ(window->reloads, 0);

  chat->open_after.reset();
  window->chat_opens_after_reload = 2s;
  EXPECT_TRUE(publisher.resolve_chats({"Houses"}).empty());
  EXPECT_EQ(window->reloads, 1);
  EXPECT_EQ(window->logs.front(), "no chat session on this page; reloading the game...");
}

}  // namespace
}  // namespace qv::muster
