// The account window in real chromium: the game stand-in's page with its
// chat on the local chat service, posts through the page's chat socket and
// the publisher's reload.
#include <algorithm>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "publishing/account_window.hpp"
#include "search/post_history.hpp"
#include "qv/platform/files.hpp"
#include "search/auto_search.hpp"
#include "search/search_context.hpp"
#include "qv/game/capture.hpp"
#include "qv/testing/chat_standin.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/game_standin.hpp"
#include "qv/testing/temp_dir.hpp"
#include "qv/testing/wait_until.hpp"

namespace qv::muster {
namespace {

using namespace std::chrono_literals;
namespace t = qv::testing;

using qv::testing::wait_until;

class AccountWindowBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto chat = t::ChatStandin::start();
    ASSERT_TRUE(chat) << chat.error();
    chat_ = std::move(*chat);
    chat_->add_user("U1", "Ann");
    houses_ = chat_->add_channel("Houses", {{"U1", "Ann", "", true}});

    t::GameStandinOptions options;
    options.login_variant = t::LoginVariant::already_authenticated;
    options.page_interval = 500ms;
    options.chat = t::GameChatOptions{chat_->domain(), chat_->app_id(), "U1", "", t::ChatOpening::socket, {}};
    auto game = t::GameStandin::start(options);
    ASSERT_TRUE(game) << game.error();
    game_ = std::move(*game);

    t::ChromiumOptions browser;
    browser.game_port = game_->port();
    browser.chat_port = chat_->port();
    browser.start_url = game_->game_url();
    auto started = t::ChromiumHarness::start(browser);
    ASSERT_TRUE(started) << started.error();
    browser_ = std::move(*started);

    config::Account account;
    account.name = "Main";
    account.cdp_port = browser_->port();
    account.profile_dir = (temp_.path() / "profile").string();
    config::Json settings = config::Json::object();
    settings["browser"] = {{"game_url", game_->game_url()},
                           {"game_url_filter", "quelvane.test"},
                           {"realm_host_pattern", game_->realm_host_pattern()}};
    settings["login"] = {{"enabled", false}};
    AccountWindowOptions window_options;
    window_options.chat_domain = chat_->domain();
    window_options.window.timings.connect = 60s;
    window_options.window.timings.game_load = 90s;
    window_options.window.capture_log_folder = temp_.path() / "logs";
    window_ = AccountWindow::create(
        account, settings, [this](const std::string& line) { note("log: " + line); },
        [this](const std::string& method, const nlohmann::json&) { note("bridge: " + method); }, {},
        window_options);
    ASSERT_TRUE(window_->game_window()->open()) << joined();
    // The page may have opened its chat before the hook was there.
    (void)window_->game_window()->traffic_capture()->evaluate("location.reload(); true", 5s);
    ASSERT_TRUE(wait_until([&] { return window_->chat_user_of_window() == "U1"; })) << joined();
    ASSERT_TRUE(window_->resolve_chats({"Houses"}, nullptr).empty()) << joined();
  }

  void TearDown() override {
    if (window_) window_->close();
  }

  void note(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }
  // Forgets the lines so far: the set-up's chat lookup may itself have
  // reloaded the page when the chat session was not seen yet.
  void forget_lines() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  std::size_t count(const std::string& line) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
  }
  std::string joined() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& l : lines_) out += l + "\n";
    return out;
  }
  std::size_t page_loads() {
    auto requests = game_->requests();
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [](const auto& r) {
      return r.method == "GET" && r.path == "/en/";
    }));
  }

  qv::testing::TempDir temp_;
  std::unique_ptr<t::ChatStandin> chat_;
  std::unique_ptr<t::GameStandin> game_;
  std::unique_ptr<t::ChromiumHarness> browser_;
  std::shared_ptr<AccountWindow> window_;
  std::string houses_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(AccountWindowBrowserTest, GameInterfaceAndChatUser) {
  // The page's bridge call sets the game-UI flag and still reaches the handler.
  window_->publisher_window()->reset_load_state();
  EXPECT_FALSE(window_->publisher_window()->game_ui_seen());
  ASSERT_TRUE(wait_until([&] { return window_->publisher_window()->game_ui_seen(); }));
  EXPECT_GE(count("bridge: getNotificationsState"), 1u);
  EXPECT_EQ(window_->chat_user_of_window(), "U1");
  EXPECT_TRUE(window_->network_alive());
}

TEST_F(AccountWindowBrowserTest, SessionRefusalReloadsOnceAndPostsAgain) {
  const auto loads = page_loads();
  forget_lines();
  chat_->set_mesg_reply(t::MesgReply::refuse, 400302, "Session key expired", 1);
  chat_->clear_log();
  auto outcome = window_->post_house(9, 216, 232, {"Houses"}, nullptr);
  EXPECT_TRUE(outcome.any_posted) << (outcome.failed.empty() ? "" : outcome.failed[0].second) << "\n" << joined();
  ASSERT_EQ(outcome.posted.size(), 1u);
  EXPECT_EQ(outcome.posted[0].name, "Houses");
  EXPECT_EQ(outcome.posted[0].route, "socket");
  EXPECT_EQ(count("log: posting without a connection: reloading the game (F5)..."), 1u);
  EXPECT_EQ(page_loads(), loads + 1);
  EXPECT_EQ(chat_->socket_lines().size(), 2u);
  auto messages = chat_->channel(houses_)->messages;
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].user_id, "U1");
  EXPECT_FALSE(window_->game_window()->traffic_capture()->is_busy());
  EXPECT_FALSE(window_->is_busy());
}

TEST_F(AccountWindowBrowserTest, DeactivatedChatIsReportedForEveryChat) {
  chat_->set_login_error(std::pair<std::int64_t, std::string>{400300, "User has been deactivated"});
  (void)window_->game_window()->traffic_capture()->evaluate("location.reload(); true", 5s);
  ASSERT_TRUE(wait_until([&] { return window_->publisher().login_error().has_value(); }));
  const std::string text =
      "the game deactivated the chat of this account (Sendbird 400300: User has been deactivated). It cannot post "
      "until the game reactivates it; use another account or an external destination (Discord, Telegram, WhatsApp)";
  EXPECT_EQ(window_->resolve_chats({"Houses", "Trade"}, nullptr),
            (std::vector<FailedChat>{{"Houses", text}, {"Trade", text}}));
}

// The realm servers of the game stand-in.
class StandinDirectory : public RealmDirectory {
 public:
  explicit StandinDirectory(const t::GameStandin& game) : game_(game) {}
  std::optional<std::string> realm_address(std::int64_t realm) const override { return game_.realm_url(realm); }
  bool is_realm_blocked(std::int64_t) const override { return false; }

 private:
  const t::GameStandin& game_;
};

TEST_F(AccountWindowBrowserTest, AutoSearchPostsEveryHouseInTheHousesChat) {
  const auto planted = game_->planted_houses(9);
  ASSERT_FALSE(planted.empty());
  chat_->clear_log();

  std::mutex events_mutex;
  std::vector<SweepEvent> events;
  std::weak_ptr<SearchContext> weak_context;
  auto sink = [&](SweepEvent event) {
    std::lock_guard lock(events_mutex);
    events.push_back(event);
    const auto posted = std::count_if(events.begin(), events.end(), [](const SweepEvent& e) { return e.as<SweepEvent::Posted>(); });
    if (static_cast<std::size_t>(posted) == planted.size()) {
      if (auto context = weak_context.lock()) context->stop();
    }
  };
  const auto history_path = temp_.path() / "logs" / "publicadas.json";
  auto history = std::make_shared<PostHistory>(history_path, system_clock());
  auto chat_switch = std::make_shared<std::atomic<bool>>(true);
  SearchTimings timings;
  timings.max_post_age_s = 3600;  // posts go out 5 s apart
  auto context = SearchContext::create({window_}, std::make_shared<StandinDirectory>(*game_), window_, history, sink,
                                       chat_switch, system_clock(), timings);
  weak_context = context;
  SearchOptions options;
  options.chats = {"Houses"};
  options.fixed = {9};
  options.pause = Millis(0);
  options.batch = 50;
  options.parallel = 4;
  options.cycles = 1;
  options.max_marches = 1000;  // every house goes on to be posted
  options.wait_s = 600;
  // A bound on the whole run, should the posts never all go out.
  std::atomic<bool> finished{false};
  std::jthread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!finished && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    context->stop();
  });
  (void)auto_search_scope(*context, options);
  finished = true;
  std::string names;
  {
    std::lock_guard lock(events_mutex);
    for (const auto& e : events) {
      names += std::string(sweep_event_name(e)) + " ";
      if (const auto* n = e.as<SweepEvent::Notice>()) names += "(" + n->text + ") ";
      if (const auto* f = e.as<SweepEvent::PostFailed>()) names += "(" + f->error + ") ";
      if (const auto* v = e.as<SweepEvent::HouseVerdict>()) names += "(" + v->text + ") ";
    }
  }
  SCOPED_TRACE(names + "\n" + joined());

  auto messages = chat_->channel(houses_)->messages;
  ASSERT_EQ(messages.size(), planted.size());
  std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> posted_houses;
  for (const auto& m : messages) {
    EXPECT_EQ(m.user_id, "U1");
    EXPECT_EQ(m.message, "/%0%/");
    auto entry = nlohmann::json::parse(m.data)["subs"]["/%0%/"];
    posted_houses.emplace(entry["realmId"].get<std::int64_t>(), entry["x"].get<std::int64_t>(),
                          entry["y"].get<std::int64_t>());
  }
  std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> expected;
  std::vector<std::string> keys;
  for (const auto& h : planted) {
    expected.emplace(h.k, h.x, h.y);
    keys.push_back(house_key(h.k, h.x, h.y));
  }
  EXPECT_EQ(posted_houses, expected);

  std::lock_guard lock(events_mutex);
  std::size_t posted_events = 0;
  for (const auto& e : events) {
    if (const auto* p = e.as<SweepEvent::Posted>()) {
      ++posted_events;
      EXPECT_EQ(p->destinations.size(), 1u);
      if (!p->destinations.empty()) {
        EXPECT_EQ(p->destinations[0].name, "Houses");
        EXPECT_EQ(p->destinations[0].route, "socket");
      }
    }
  }
  EXPECT_EQ(posted_events, planted.size());
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events.back().as<SweepEvent::Finished>());

  auto text = platform::read_file(history_path);
  ASSERT_TRUE(text) << text.error();
  auto file = nlohmann::json::parse(*text);
  for (const auto& key : keys) EXPECT_TRUE(file.contains(key)) << key << " " << *text;
}

}  // namespace
}  // namespace qv::muster
