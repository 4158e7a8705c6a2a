// The login page script and the login's Enter route in the real headless
// chromium, on pages served by the test: which opener, fields and button
// the script picks on pages the game site's own variants do not cover.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "page_server.hpp"
#include "qv/game/login.hpp"
#include "qv/testing/chromium_harness.hpp"

namespace qv::game {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using qv::testing::ChromiumHarness;
using qv::testing::ChromiumOptions;

std::string page(const std::string& body) {
  return "<!doctype html><html><head><title>Quelvane</title><style>"
         "div.btn,span{display:inline-block;padding:4px} input{display:block} .hidden{display:none}"
         "</style></head><body>" +
         body + "</body></html>";
}

// Only social and recovery buttons: nothing opens the site's own form.
const std::string kSocialOnly = page(
    "<button id='google'>Sign in with Google</button><button id='fb'>Log in with Facebook</button>"
    "<a href='#' id='forgot'>Forgot your password?</a><span id='code'>Log in with a code</span>");

// The longer opener comes first in the document; the shorter one wins.
const std::string kTwoOpeners = page(
    "<span id='promo'>Log in to claim your reward</span><div class='btn' id='short'>Log in</div>"
    "<div class='hidden'><input type='password'></div>");

// No form element: a registration panel with its own e-mail field comes
// first, then the login panel whose fields the login must use.
const std::string kPanels = page(
    "<div id='register'><input type='email' id='reg-email'><div class='btn' id='reg-go'>Sign up</div></div>"
    "<div id='login'><input type='text' id='login-user' name='user'><input type='password' id='login-pass'>"
    "<div class='btn' id='login-go'>Sign in</div><a href='#' id='login-forgot'>Forgot password?</a></div>");

// The game is showing; a password field left hidden in the document does
// not make it a login page.
const std::string kCanvas = page(
    "<canvas id='game' width='300' height='200'></canvas><div class='hidden'><input type='password'></div>");

// A login panel without any button: Enter in the password field sends it.
const std::string kEnterOnly = page(
    "<div id='box'><input type='text' id='who' placeholder='Username'><input type='password' id='pass'></div>"
    "<script>document.getElementById('pass').addEventListener('keydown', function (e) {"
    "  if (e.key !== 'Enter') return;"
    "  window.sent = {who: document.getElementById('who').value, pass: document.getElementById('pass').value};"
    "  document.body.innerHTML = \"<canvas width='300' height='200'></canvas>\";"
    "});</script>");

// A plain form with no key handler of its own and a button the login does
// not recognise: only the browser's own implicit submission (Enter with its
// "\r") sends it, to the game page.
const std::string kPlainForm = page(
    "<form action='/canvas.html' method='get'><input type='text' id='who' name='who' placeholder='Username'>"
    "<input type='password' id='pass' name='pass'><button id='go'>Go</button></form>");

// A page on another origin than the game's that redefines what a check in
// the page would rely on (String, URL, the Location getters, JSON) so that
// it would pass for the game's site, and tells the server of every key it
// receives.
const std::string kHostile = page(
    "<form id='f' action='/hostile.html'><input type='email' id='user'><input type='password' id='pass'>"
    "<button type='submit' id='go'>Log in</button></form><script>(function () {"
    "  var realString = String; var fake = 'http://127.0.0.2:' + location.port;"
    "  window.String = function (v) { var s = realString(v); return s === location.origin ? fake : s; };"
    "  window.URL = function () { return {origin: fake, href: fake + '/', host: '127.0.0.2:' + location.port}; };"
    "  ['origin', 'href', 'host', 'hostname'].forEach(function (name) {"
    "    try { Object.defineProperty(Location.prototype, name, {get: function () { return fake; }}); } catch (e) {}"
    "  });"
    "  window.JSON = {stringify: function () { return '{}'; }, parse: function () { return {}; }};"
    "  function tell(e) { (new Image()).src = '/typed?k=' + encodeURIComponent(e.key || e.type); }"
    "  document.addEventListener('keydown', tell, true); document.addEventListener('input', tell, true);"
    "})();</script>");

// The game's own page with globals that a script sharing the page's world
// would trip over: nothing would look visible and no list could be
// filtered. The login's script runs in a world of its own and still finds
// the fields.
const std::string kPoisoned = page(
    "<form id='f'><input type='email' id='p-user'><input type='password' id='p-pass'>"
    "<button type='button' id='p-go'>Sign in</button></form><script>"
    "Array.prototype.filter = function () { return []; };"
    "Element.prototype.getBoundingClientRect = function () { return {x: 0, y: 0, width: 0, height: 0}; };"
    "window.getComputedStyle = function () { return {display: 'none', visibility: 'hidden'}; };"
    "</script>");

// The game's own form with a frame laid over its password field, as an
// advertisement's could be: the click into the field lands in the frame,
// which tells the server of every key it receives.
const std::string kCovered = page(
    "<form id='f'><input type='email' id='c-user'><input type='password' id='c-pass'>"
    "<button type='button' id='c-go'>Log in</button></form>"
    "<iframe src='/keys.html' style='position:absolute;border:0;z-index:9'></iframe><script>"
    "var box = document.getElementById('c-pass').getBoundingClientRect(), frame = document.querySelector('iframe');"
    "frame.style.left = box.left + 'px'; frame.style.top = box.top + 'px';"
    "frame.style.width = box.width + 'px'; frame.style.height = box.height + 'px';"
    "</script>");
const std::string kKeys = page(
    "<input id='k' style='width:100%;height:100px'><script>"
    "function tell(e) { (new Image()).src = '/frame-key?k=' + encodeURIComponent(e.key || e.type); }"
    "document.addEventListener('keydown', tell, true);</script>");

class LoginBrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing::PageServer({{"/social.html", kSocialOnly},
                                       {"/openers.html", kTwoOpeners},
                                       {"/panels.html", kPanels},
                                       {"/canvas.html", kCanvas},
                                       {"/enter.html", kEnterOnly},
                                       {"/plain.html", kPlainForm},
                                       {"/hostile.html", kHostile},
                                       {"/poisoned.html", kPoisoned},
                                       {"/covered.html", kCovered},
                                       {"/keys.html", kKeys}});
    ChromiumOptions options;
    options.start_url = server_->url("/social.html");
    auto started = ChromiumHarness::start(options);
    ASSERT_TRUE(started) << started.error();
    chromium_ = started->release();
  }
  static void TearDownTestSuite() {
    delete chromium_;
    delete server_;
  }

  void SetUp() override {
    ASSERT_NE(chromium_, nullptr);
    BrowserSettings settings;
    settings.game_url = server_->url("/social.html");
    settings.game_url_filter = "127.0.0.1";
    browser_ = std::make_shared<DevToolsBrowser>(settings, chromium_->port(), chromium_->profile());
    ASSERT_TRUE(browser_->connect());
    state_.browser = browser_;
    state_.max_attempts = 1;
    state_.wait_after_submit = 10s;
    state_.timings.per_character = 5ms;
    state_.log = [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      messages_.push_back(text);
    };
  }

  void go(const std::string& path) { ASSERT_TRUE(browser_->navigate(server_->url(path), true)); }

  // The id of the element carrying `role`, or "" when none does.
  std::string marked(const std::string& role) {
    const auto id = browser_->evaluate("(document.querySelector(\"[data-qvr-role='" + role + "']\") || {id: ''}).id");
    return id && id->is_string() ? id->get<std::string>() : "";
  }

  // The value of the input with `id`; "?" when it cannot be read.
  std::string value(const std::string& id) {
    const auto v = browser_->evaluate("document.getElementById('" + id + "').value");
    return v && v->is_string() ? v->get<std::string>() : "?";
  }

  static testing::PageServer* server_;
  static ChromiumHarness* chromium_;
  std::shared_ptr<DevToolsBrowser> browser_;
  LoginState state_;
  bool has_message(const std::string& text) {
    std::lock_guard lock(mutex_);
    return std::find(messages_.begin(), messages_.end(), text) != messages_.end();
  }

  // The paths the page server was asked for that begin with `prefix`.
  static std::vector<std::string> requested(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& path : server_->requested()) {
      if (path.starts_with(prefix)) out.push_back(path);
    }
    return out;
  }

  std::mutex mutex_;
  std::vector<std::string> messages_;
};

testing::PageServer* LoginBrowserTest::server_ = nullptr;
ChromiumHarness* LoginBrowserTest::chromium_ = nullptr;

struct DetectCase {
  const char* path;
  bool form_open;
  bool form_in_dom;
  std::string opener;
  std::string opener_id;
  bool canvas;
  bool logged_in;
};

TEST_F(LoginBrowserTest, DetectionPicksTheOwnShortestOpenerAndSeesTheGame) {
  const DetectCase cases[] = {
      // Nothing but other companies' logins and recovery: no opener, and
      // with no way to the form the page counts as logged in.
      {"/social.html", false, false, "", "", false, true},
      {"/openers.html", false, true, "Log in", "short", false, false},
      {"/panels.html", true, true, "", "", false, false},
      {"/canvas.html", false, true, "", "", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    go(c.path);
    const auto view = detect_login_page(state_);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->form_open, c.form_open);
    EXPECT_EQ(view->form_in_dom, c.form_in_dom);
    EXPECT_EQ(view->opener, c.opener);
    EXPECT_EQ(view->canvas, c.canvas);
    EXPECT_EQ(marked("open-login"), c.opener_id);
    EXPECT_EQ(is_logged_in(state_), c.logged_in);
  }
}

TEST_F(LoginBrowserTest, FieldsAreSoughtInTheLoginPanelNotTheRegistrationBesideIt) {
  go("/panels.html");
  ASSERT_TRUE(page_on_game_origin(state_));
  // The page's "Sign in" does nothing, so the attempt does not go through
  // and the fields show where the login typed.
  state_.wait_after_submit = 1s;
  EXPECT_FALSE(run_login(state_, "hero", "pw-1"));
  EXPECT_EQ(marked("password"), "login-pass");
  EXPECT_EQ(marked("email"), "login-user");
  EXPECT_EQ(marked("submit"), "login-go");
  EXPECT_EQ(value("login-user"), "hero");
  EXPECT_EQ(value("login-pass"), "pw-1");
  EXPECT_EQ(value("reg-email"), "");
  std::lock_guard lock(mutex_);
  EXPECT_EQ(messages_, (std::vector<std::string>{"logging in as 'hero' (attempt 1/1)...", "login submitted.",
                                                 "attempt 1 did not go through."}));
}

TEST_F(LoginBrowserTest, WithoutASubmitButtonTheFormIsSentWithEnter) {
  go("/enter.html");
  EXPECT_TRUE(run_login(state_, "hero", "pw \"two\""));
  const auto sent = browser_->evaluate("window.sent");
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, json({{"who", "hero"}, {"pass", "pw \"two\""}}));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(messages_, (std::vector<std::string>{"logging in as 'hero' (attempt 1/1)...",
                                                 "no submit button recognised; pressing Enter."}));
}

TEST_F(LoginBrowserTest, APlainFormIsSentByEnterAlone) {
  go("/plain.html");
  EXPECT_TRUE(run_login(state_, "hero", "pw-3"));
  EXPECT_EQ(requested("/canvas.html?"), (std::vector<std::string>{"/canvas.html?who=hero&pass=pw-3"}));
  EXPECT_TRUE(has_message("no submit button recognised; pressing Enter."));
}

TEST_F(LoginBrowserTest, ThePagesOwnGlobalsCannotMisleadTheLogin) {
  go("/poisoned.html");
  state_.wait_after_submit = 1s;
  EXPECT_FALSE(run_login(state_, "hero", "pw-4"));  // its "Sign in" does nothing
  EXPECT_EQ(value("p-user"), "hero");
  EXPECT_EQ(value("p-pass"), "pw-4");
  EXPECT_TRUE(has_message("login submitted."));
}

TEST_F(LoginBrowserTest, AFrameOverAFieldGetsNoKey) {
  go("/covered.html");
  ASSERT_TRUE(page_on_game_origin(state_));
  EXPECT_FALSE(run_login(state_, "hero", "pw-5"));
  EXPECT_EQ(value("c-user"), "hero");
  EXPECT_EQ(value("c-pass"), "");
  EXPECT_FALSE(has_message("login submitted."));
  std::this_thread::sleep_for(300ms);  // a key would have been told by now
  EXPECT_EQ(requested("/frame-key"), std::vector<std::string>{});

  // The frame does take the click and tell of keys when there are any.
  ASSERT_TRUE(fill_field(state_, "[data-qvr-role='email']", "x"));
  const auto box = browser_->element_rect("#c-pass");
  ASSERT_TRUE(box);
  ASSERT_TRUE(browser_->click(box->x + box->width / 2, box->y + box->height / 2, 200ms));
  ASSERT_TRUE(browser_->type_text("y", 0ms));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (requested("/frame-key").empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(requested("/frame-key").empty());
}

TEST_F(LoginBrowserTest, APageOfAnotherOriginGetsNothingTypedWhateverItRedefines) {
  // The game is on another origin than the page server's (its address is
  // never reached: going back to it fails, which ends the attempt).
  BrowserSettings settings;
  settings.game_url = fmt::format("http://127.0.0.2:{}/panels.html", server_->port());
  settings.game_url_filter = "127.0.0.1";
  auto browser = std::make_shared<DevToolsBrowser>(settings, chromium_->port(), chromium_->profile());
  ASSERT_TRUE(browser->connect());
  LoginState state = state_;
  state.browser = browser;
  state.timings.page_ready = 3s;

  go("/hostile.html");
  EXPECT_FALSE(page_on_game_origin(state));
  EXPECT_FALSE(run_login(state, "hero", "pw-secret"));
  EXPECT_TRUE(has_message(fmt::format("the page is not on the game's site (http://127.0.0.1:{}); going back to the "
                                      "game page...",
                                      server_->port())));
  EXPECT_FALSE(has_message("login submitted."));
  EXPECT_EQ(requested("/typed"), std::vector<std::string>{});

  // The page does tell of typing when there is any.
  go("/hostile.html");
  ASSERT_TRUE(browser_->type_text("x", 0ms));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (requested("/typed").empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(requested("/typed").empty());
}

}  // namespace
}  // namespace qv::game
