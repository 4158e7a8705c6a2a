// Chat creation and the houses-chat check through a real headless chromium:
// the game stand-in's page opens its chat on the chat stand-in, the chat
// hook picks up the session, and every chat operation is a request the
// page makes, as it is for a user.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include <gtest/gtest.h>

#include "publishing/chat_creation.hpp"
#include "publishing/chat_upkeep.hpp"
#include "qv/game/capture.hpp"
#include "qv/game/chat_page.hpp"
#include "qv/game/page_chat_api.hpp"
#include "qv/testing/chat_standin.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/game_standin.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::muster {
namespace {

using namespace std::chrono_literals;

// Both stand-ins, a browser on the game page whose chat user is U1, and the
// window's PageChatApi over a capture that installs the chat hook.
class ChatAdminBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto chat = testing::ChatStandin::start();
    ASSERT_TRUE(chat) << chat.error();
    chat_ = std::move(*chat);
    const std::string key = chat_->add_user("U1", "Una");

    testing::GameStandinOptions site;
    site.login_variant = testing::LoginVariant::already_authenticated;
    site.chat = testing::GameChatOptions{chat_->domain(), chat_->app_id(), "U1", key, testing::ChatOpening::socket, {}};
    auto game = testing::GameStandin::start(site);
    ASSERT_TRUE(game) << game.error();
    game_ = std::move(*game);

    testing::ChromiumOptions browser;
    browser.game_port = game_->port();
    browser.chat_port = chat_->port();
    browser.start_url = game_->game_url();
    auto started = testing::ChromiumHarness::start(browser);
    ASSERT_TRUE(started) << started.error();
    browser_ = std::move(*started);

    game::CaptureConfig config;
    config.port = browser_->port();
    config.log_folder = dir_.path() / "logs";
    config.realm_host_pattern = game_->realm_host_pattern();
    config.game_url = game_->game_url();
    config.extension_script = game::chat_scripts(chat_->domain()).hook;
    capture_ = game::TrafficCapture::create(config);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!capture_->start("chat", false) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(capture_->is_active()) << "the capture never hooked the game tab";

    auto limiter = std::make_shared<game::ChatRestLimiter>(system_clock());
    auto send_state = std::make_shared<game::ChatSendState>(system_clock());
    page_ = std::make_unique<game::ChatPage>(capture_, limiter, send_state, chat_->domain());
    api_ = std::make_unique<game::PageChatApi>(capture_, limiter, send_state, system_clock(), chat_->domain());
    // The page may have opened its chat before the hook was installed.
    (void)capture_->evaluate("location.reload(); true", 5s);
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < deadline) {
      // The page's own REST call after its login must be over before the
      // log is cleared, or it shows up among the test's requests.
      ready = page_->chat_state().value_or(false) && page_->has_session_key() &&
              capture_->evaluate("String(window.__standinChat.rest_status)", 5s).value_or(nlohmann::json("0")) != "0";
      if (!ready) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(ready) << "the page's chat session never reached the hook";
    chat_->clear_log();
  }

  void TearDown() override {
    if (capture_) capture_->stop();
  }

  std::vector<testing::ChatStandinRequest> rest_requests() const {
    std::vector<testing::ChatStandinRequest> out;
    for (auto& request : chat_->requests()) {
      if (request.method != "OPTIONS" && request.method != "SOCKET") out.push_back(std::move(request));
    }
    return out;
  }

  qv::testing::TempDir dir_;
  std::unique_ptr<testing::ChatStandin> chat_;
  std::unique_ptr<testing::GameStandin> game_;
  std::unique_ptr<testing::ChromiumHarness> browser_;
  std::shared_ptr<game::TrafficCapture> capture_;
  std::unique_ptr<game::ChatPage> page_;
  std::unique_ptr<game::PageChatApi> api_;
};

TEST_F(ChatAdminBrowserTest, CreatesAChatUnderAGeneratedName) {
  const auto chat = create_houses_chat(*api_, ChatOptions{});
  ASSERT_TRUE(chat) << chat.error().message;
  EXPECT_TRUE(RE2::FullMatch(chat->name, "muster[A-Z0-9]{6}")) << chat->name;

  const auto requests = rest_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_TRUE(requests[0].path.starts_with("/v3/group_channels?"));
  EXPECT_NE(requests[0].path.find("name_contains=" + chat->name), std::string::npos) << requests[0].path;
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, "/v3/group_channels");
  EXPECT_EQ(nlohmann::json::parse(requests[1].body).value("name", ""), chat->name);

  const auto stored = chat_->channel(chat->url);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->name, chat->name);
}

TEST_F(ChatAdminBrowserTest, CheckKeepsAdmittedPlayersInAndOthersOut) {
  for (const char* user : {"Ana", "Bo", "Cy", "P"}) chat_->add_user(user, user);
  const std::string url = chat_->add_channel("Houses", {{"U1", "Una", "1,2,0", true},
                                                        {"Ana", "Ana", "1,2,0", false},
                                                        {"Bo", "Bo", "", false},
                                                        {"Cy", "Cy", "1,2,7", false}});
  chat_->add_message(url, "Bo", "selling gold");

  ChatOptions options;
  options.cleanup = true;
  options.only_app_messages = true;
  options.players = {{"P", "P", std::nullopt, "", std::nullopt}};
  options.clans = {{7, "SV", "Seven", std::nullopt}};
  RefusedInvites refused;
  const auto report = check_houses_chat(*api_, url, options, {}, system_clock(), refused);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->summary(),
            "3 member(s), 1 invited, 2 removed (Bo (posted), Ana), 1 message(s) from outside the app deleted");

  const auto channel = chat_->channel(url);
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->bans, (std::map<std::string, std::string>{{"Ana", ""}, {"Bo", kPostingBanDescription}}));
  for (const auto& message : channel->messages) EXPECT_NE(message.user_id, "Bo");
  std::vector<std::string> members;
  for (const auto& member : channel->members) members.push_back(member.user_id);
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"Cy", "P", "U1"}));
}

}  // namespace
}  // namespace qv::muster
