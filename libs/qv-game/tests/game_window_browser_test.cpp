// The game window end to end against the real headless chromium and the
// local game: opening a fresh profile, reusing an open port, each login the
// site can ask for, a game that never loads, a cancelled opening, two
// holders reloading at once, and credentials kept from a foreign page.
//
// One stand-in serves the whole program; the login variant is its state, so
// each test sets the variant it needs and ends every session first.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <list>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "qv/game/game_window.hpp"
#include "qv/platform/process.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/game_standin.hpp"

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::testing::ChromiumHarness;
using qv::testing::ChromiumOptions;
using qv::testing::GameStandin;
using qv::testing::LoginPost;
using qv::testing::LoginVariant;

constexpr const char* kLogin = "hero@example.test";
constexpr const char* kPassword = "s3cret \"pass\" word";

// The window's messages, in order, from any thread.
class Messages {
 public:
  MessageSink sink() {
    return [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      lines_.push_back(text);
    };
  }
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The lines of the window and its login, without the capture's own.
  std::vector<std::string> window_lines() const {
    std::vector<std::string> out;
    for (const auto& line : all()) {
      if (line.starts_with("Hook installed") || line.starts_with("Recording to") || line.starts_with("Capture ")) {
        continue;
      }
      out.push_back(line);
    }
    return out;
  }
  bool has(const std::string& text) const {
    const auto lines = all();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  std::string joined() const {
    std::string out;
    for (const auto& line : all()) out += "  " + line + "\n";
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class GameWindowBrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::GameStandinOptions options;
    options.login = kLogin;
    options.password = kPassword;
    options.page_interval = 300ms;
    auto started = GameStandin::start(options);
    ASSERT_TRUE(started) << started.error();
    standin_ = started->release();
  }
  static void TearDownTestSuite() {
    delete standin_;
    standin_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(standin_, nullptr);
    standin_->set_page_traffic(true);
    standin_->end_sessions();
    standin_->clear_log();
    dir_ = fs::temp_directory_path() / fmt::format("qv-game-window-{}", std::random_device{}());
    fs::create_directories(dir_);
  }

  void TearDown() override {
    for (auto& window : windows_) {
      window->close();
      if (const auto pid = window->devtools_browser()->launched_pid()) platform::kill_process(*pid);
    }
    windows_.clear();
    harness_.reset();
    if (!dir_.empty()) testing::remove_profile(dir_);
  }

  // The settings map of the test's windows.
  static config::Json settings(const config::Json& login = config::Json::object()) {
    config::Json map = config::Json::object();
    map["browser"] = {{"game_url", standin_->game_url()},
                      {"game_url_filter", "quelvane.test"},
                      {"realm_host_pattern", standin_->realm_host_pattern()}};
    map["login"] = login;
    return map;
  }

  // Waits that are not under test are generous: the machine may be busy.
  GameWindowOptions options() {
    GameWindowOptions options;
    options.timings.connect = 60s;
    options.timings.game_load = 90s;
    options.login_timings.per_character = 5ms;
    options.launch_options.extra_arguments = ChromiumHarness::headless_arguments(standin_->port());
    options.capture_log_folder = dir_ / "logs";
    return options;
  }

  config::Account account(std::uint16_t port) {
    config::Account account;
    account.name = "Test";
    account.login = kLogin;
    account.password = kPassword;
    account.cdp_port = port;
    account.profile_dir = (dir_ / "profile").string();
    return account;
  }

  std::shared_ptr<GameWindow> make_window(const config::Account& account, const config::Json& settings,
                                          const GameWindowOptions& options) {
    windows_.push_back(GameWindow::create(account, settings, messages_.sink(), options));
    return windows_.back();
  }

  // A browser already open on the game page, as a user leaves it.
  std::uint16_t open_browser() {
    ChromiumOptions browser;
    browser.game_port = standin_->port();
    browser.start_url = standin_->game_url();
    auto started = ChromiumHarness::start(browser);
    EXPECT_TRUE(started) << started.error();
    if (!started) return 0;
    harness_ = std::move(*started);
    return harness_->port();
  }

  // Messages of a further window; they live as long as the test's windows.
  Messages& more_messages() { return more_messages_.emplace_back(); }

  static GameStandin* standin_;
  fs::path dir_;
  Messages messages_;
  std::list<Messages> more_messages_;
  std::unique_ptr<ChromiumHarness> harness_;
  std::vector<std::shared_ptr<GameWindow>> windows_;
};

GameStandin* GameWindowBrowserTest::standin_ = nullptr;

TEST_F(GameWindowBrowserTest, FreshProfileLaunchesLogsInAndEndsReady) {
  standin_->set_login_variant(LoginVariant::login_screen);
  const auto port = ChromiumHarness::free_port();
  auto window = make_window(account(port), settings(), options());

  ASSERT_TRUE(window->open()) << messages_.joined();
  EXPECT_TRUE(window->ready());
  EXPECT_TRUE(window->traffic_capture()->is_active());
  EXPECT_TRUE(window->devtools_browser()->launched_pid().has_value());
  EXPECT_TRUE(fs::is_directory(dir_ / "profile"));
  const std::vector<std::string> expected = {
      fmt::format("opening the window on port {}...", port),
      "the game is showing the login screen.",
      fmt::format("logging in as '{}' (attempt 1/2)...", kLogin),
      "login submitted.",
      "waiting for the game to load in this window...",
  };
  EXPECT_EQ(messages_.window_lines(), expected) << messages_.joined();

  const auto posts = standin_->login_posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].form, testing::kScreenForm);
  EXPECT_EQ(posts[0].login, kLogin);
  EXPECT_EQ(posts[0].password, kPassword);
  EXPECT_TRUE(posts[0].accepted);

  window->close();
  EXPECT_FALSE(window->ready());
  EXPECT_FALSE(window->traffic_capture()->is_active());
  EXPECT_TRUE(window->devtools_browser()->is_port_open()) << "closing the window must leave the browser running";
}

TEST_F(GameWindowBrowserTest, OpenPortIsReusedWithoutStartingABrowser) {
  standin_->set_login_variant(LoginVariant::already_authenticated);
  const auto port = open_browser();
  ASSERT_NE(port, 0);
  auto window = make_window(account(port), settings(), options());
  window->set_record_traffic(true);

  ASSERT_TRUE(window->open()) << messages_.joined();
  const std::vector<std::string> expected = {
      fmt::format("window already open on port {}; reusing it.", port),
      "session already authenticated in the browser profile.",
      "waiting for the game to load in this window...",
  };
  EXPECT_EQ(messages_.window_lines(), expected) << messages_.joined();
  EXPECT_FALSE(window->devtools_browser()->launched_pid().has_value());
  EXPECT_FALSE(fs::exists(dir_ / "profile")) << "a reused window must not touch the profile folder";
  EXPECT_TRUE(standin_->login_posts().empty());
  window->close();
  // The recording asked for before the opening was written under the
  // window's capture name.
  std::vector<std::string> recordings;
  for (const auto& entry : fs::directory_iterator(dir_ / "logs")) recordings.push_back(entry.path().filename());
  ASSERT_EQ(recordings.size(), 1u);
  EXPECT_TRUE(recordings[0].ends_with(fmt::format("_conta_{}.jsonl", port))) << recordings[0];

  // With the login switched off the window goes from the connection
  // straight to the capture, without even looking at the page.
  Messages& quiet = more_messages();
  windows_.push_back(GameWindow::create(account(port), settings({{"enabled", false}}), quiet.sink(), options()));
  ASSERT_TRUE(windows_.back()->open()) << quiet.joined();
  EXPECT_EQ(quiet.window_lines(), (std::vector<std::string>{
                                      fmt::format("window already open on port {}; reusing it.", port),
                                      "waiting for the game to load in this window...",
                                  }));
}

struct VariantCase {
  const char* name;
  LoginVariant variant;
  std::string_view form;             // the form the login must go through
  std::vector<std::string> opening;  // lines between the attempt and "login submitted."
};

// Each way the site asks for the login ends in the game, through the login
// form itself: never the registration form beside it.
TEST_F(GameWindowBrowserTest, EachLoginVariantLogsInThroughItsOwnForm) {
  const VariantCase cases[] = {
      {"login screen", LoginVariant::login_screen, testing::kScreenForm, {}},
      {"login modal beside a registration form", LoginVariant::login_modal, testing::kModalForm,
       {"opening the login form (Log in)..."}},
      {"form built when the opener is clicked", LoginVariant::lazy_form, testing::kLazyForm,
       {"opening the login form (Log in)..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin_->set_login_variant(c.variant);
    standin_->end_sessions();
    standin_->clear_log();
    const auto port = open_browser();
    ASSERT_NE(port, 0);
    Messages& messages = more_messages();
    auto window = GameWindow::create(account(port), settings(), messages.sink(), options());
    windows_.push_back(window);

    ASSERT_TRUE(window->open()) << messages.joined();
    EXPECT_TRUE(window->ready());
    std::vector<std::string> expected = {
        fmt::format("window already open on port {}; reusing it.", port),
        "the game is showing the login screen.",
        fmt::format("logging in as '{}' (attempt 1/2)...", kLogin),
    };
    expected.insert(expected.end(), c.opening.begin(), c.opening.end());
    expected.push_back("login submitted.");
    expected.push_back("waiting for the game to load in this window...");
    EXPECT_EQ(messages.window_lines(), expected) << messages.joined();

    const auto posts = standin_->login_posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].form, c.form);
    EXPECT_EQ(posts[0].login, kLogin);
    EXPECT_EQ(posts[0].password, kPassword);
    EXPECT_TRUE(posts[0].accepted);
    window->close();
    windows_.clear();
    harness_.reset();
  }
}

TEST_F(GameWindowBrowserTest, RejectedPasswordUsesEveryAttemptAndFails) {
  standin_->set_login_variant(LoginVariant::rejected_password);
  const auto port = open_browser();
  ASSERT_NE(port, 0);
  auto window = make_window(account(port), settings({{"wait_after_submit", 4}, {"max_attempts", 2}}), options());

  EXPECT_FALSE(window->open());
  EXPECT_FALSE(window->ready());
  EXPECT_FALSE(window->traffic_capture()->is_active());
  const std::vector<std::string> expected = {
      fmt::format("window already open on port {}; reusing it.", port),
      "the game is showing the login screen.",
      fmt::format("logging in as '{}' (attempt 1/2)...", kLogin),
      "login submitted.",
      "attempt 1 did not go through.",
      fmt::format("logging in as '{}' (attempt 2/2)...", kLogin),
      "login submitted.",
      "attempt 2 did not go through.",
  };
  EXPECT_EQ(messages_.window_lines(), expected) << messages_.joined();
  const auto posts = standin_->login_posts();
  ASSERT_EQ(posts.size(), 2u);
  for (const auto& post : posts) {
    EXPECT_EQ(post.form, testing::kScreenForm);
    EXPECT_EQ(post.login, kLogin);
    EXPECT_EQ(post.password, kPassword);
    EXPECT_FALSE(post.accepted);
  }
  for (const auto& line : messages_.all()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

// A tab that looks like the game (its title, the address filter) but is
// not on the game's own site never receives the credentials.
TEST_F(GameWindowBrowserTest, CredentialsAreNeverTypedIntoAPageOfAnotherOrigin) {
  standin_->set_login_variant(LoginVariant::login_screen);
  const auto port = open_browser();
  ASSERT_NE(port, 0);
  auto map = settings({{"max_attempts", 1}});
  map["browser"]["game_url"] = "https://play.quelvane.test/en/";
  auto options = this->options();
  options.login_timings.page_state = 5s;
  options.login_timings.form_wait = 5s;
  auto window = make_window(account(port), map, options);

  EXPECT_FALSE(window->open());
  EXPECT_TRUE(messages_.has("the page is not on the game's site (https://quelvane.test); going back to the game page..."))
      << messages_.joined();
  EXPECT_FALSE(messages_.has("login submitted.")) << messages_.joined();
  EXPECT_TRUE(standin_->login_posts().empty());
  for (const auto& request : standin_->requests()) {
    EXPECT_EQ(request.body.find("s3cret"), std::string::npos) << request.path;
  }
}

TEST_F(GameWindowBrowserTest, GameThatNeverLoadsEndsNotReady) {
  standin_->set_login_variant(LoginVariant::already_authenticated);
  standin_->set_page_traffic(false);
  const auto port = open_browser();
  ASSERT_NE(port, 0);
  auto options = this->options();
  options.timings.game_load = 3s;
  auto window = make_window(account(port), settings(), options);

  EXPECT_FALSE(window->open());
  EXPECT_FALSE(window->ready());
  const auto lines = messages_.window_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "waiting for the game to load in this window...");
  EXPECT_EQ(lines.back(), "the game did not load in time. Click Open window to try again.");
}

TEST_F(GameWindowBrowserTest, CancelEndsTheWaitForTheGameSilently) {
  standin_->set_login_variant(LoginVariant::already_authenticated);
  standin_->set_page_traffic(false);
  const auto port = open_browser();
  ASSERT_NE(port, 0);
  auto options = this->options();
  options.timings.game_load = 10min;
  auto window = make_window(account(port), settings(), options);

  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto opening = std::async(std::launch::async, [&] { return window->open_cancellable(cancel); });
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!messages_.has("waiting for the game to load in this window...") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(messages_.has("waiting for the game to load in this window...")) << messages_.joined();
  std::this_thread::sleep_for(700ms);  // well inside the wait, between two checks
  const auto before = messages_.all().size();
  cancel->store(true);
  ASSERT_EQ(opening.wait_for(500ms), std::future_status::ready) << "the cancel was not answered in time";
  EXPECT_FALSE(opening.get());
  EXPECT_FALSE(window->ready());
  EXPECT_EQ(messages_.all().size(), before) << messages_.joined();
}

// A sweep and a poster that both find the page broken reload it once
// between them; the window stays busy until both are done.
TEST_F(GameWindowBrowserTest, TwoHoldersReloadingAtOnceReloadOnce) {
  standin_->set_login_variant(LoginVariant::already_authenticated);
  const auto port = open_browser();
  ASSERT_NE(port, 0);
  auto window = make_window(account(port), settings(), options());
  ASSERT_TRUE(window->open()) << messages_.joined();

  window->set_busy(true);  // the poster holds the window
  std::promise<void> go;
  auto start = go.get_future().share();
  auto first = std::async(std::launch::async, [&] {
    start.wait();
    return window->reload();
  });
  auto second = std::async(std::launch::async, [&] {
    start.wait();
    return window->reload();
  });
  go.set_value();
  EXPECT_TRUE(first.get()) << messages_.joined();
  EXPECT_TRUE(second.get()) << messages_.joined();
  EXPECT_TRUE(window->ready());
  const auto lines = messages_.all();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "reloading the game page..."), 1) << messages_.joined();
  EXPECT_TRUE(window->is_busy()) << "a reload cleared the poster's hold";
  window->set_busy(false);
  EXPECT_FALSE(window->is_busy());
}

}  // namespace
}  // namespace qv::game
