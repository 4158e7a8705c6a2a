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

// A page that keeps every key event it receives in window.__keys and
// answers a "keys?" message with them: its answer comes after every key
// it was sent, so it is the page's own end marker.
const std::string kRecorder =
    "<script>window.__keys = [];"
    "['keydown', 'keyup', 'input'].forEach(function (t) { document.addEventListener(t, function (e) {"
    "  window.__keys.push(t + ':' + (e.key || e.data || '')); }, true); });"
    "addEventListener('message', function (e) {"
    "  if (e.data === 'keys?') e.source.postMessage(JSON.stringify(window.__keys), '*'); });</script>";

// On a page with one frame: a promise of that frame's recorded keys.
const std::string kAskFrame =
    "<script>window.askFrame = function () { var f = document.querySelector('iframe');"
    "  return new Promise(function (done) { addEventListener('message', function h(e) {"
    "    if (e.source !== f.contentWindow) return; removeEventListener('message', h); done(e.data); });"
    "  f.contentWindow.postMessage('keys?', '*'); }); };</script>";

// The game's own form with a frame laid over its password field, as an
// advertisement's could be: the click into the field lands in the frame,
// which records every key it receives.
const std::string kCovered = page(
    "<form id='f'><input type='email' id='c-user'><input type='password' id='c-pass'>"
    "<button type='button' id='c-go'>Log in</button></form>"
    "<iframe src='/keys.html' style='position:absolute;border:0;z-index:9'></iframe><script>"
    "var box = document.getElementById('c-pass').getBoundingClientRect(), frame = document.querySelector('iframe');"
    "frame.style.left = box.left + 'px'; frame.style.top = box.top + 'px';"
    "frame.style.width = box.width + 'px'; frame.style.height = box.height + 'px';"
    "</script>" + kAskFrame);
const std::string kKeys = page("<input id='k' style='width:100%;height:100px'>" + kRecorder);

// Pages of two sites: the game's at http://game.test and another one's at
// http://ads.test (both served here through the browser's host mapping).
const std::string kGameForm =
    "<form id='f'><input type='email' id='g-user'><input type='password' id='g-pass'>"
    "<button type='button' id='g-go'>Log in</button></form>";

// An advertisement beside the game's form that takes the focus a moment
// after the password's third character (the game page tells it when, so
// that it happens between two characters).
const std::string kAdGame = page(
    kGameForm + "<iframe src='http://ads.test/ad.html' style='width:300px;height:120px'></iframe>" + kAskFrame +
    "<script>document.getElementById('g-pass').addEventListener('input', function (e) {"
    "  if (e.target.value.length === 3) document.querySelector('iframe').contentWindow.postMessage('take', '*'); });"
    "</script>");
const std::string kAd = page(
    "<input id='a'>" + kRecorder +
    "<script>addEventListener('message', function (e) { if (e.data !== 'take') return;"
    "  setTimeout(function () { document.getElementById('a').focus(); }, 40); });</script>");

// A game page that leaves for the other site on the first key of the
// password, or a moment after it.
const std::string kLeaveAtOnce = page(
    kGameForm + "<script>document.getElementById('g-pass').addEventListener('keydown', function () {"
                "  location.href = 'http://ads.test/foreign.html'; }, {once: true});</script>");
const std::string kLeaveLater = page(
    kGameForm + "<script>document.getElementById('g-pass').addEventListener('keydown', function () {"
                "  setTimeout(function () { location.href = 'http://ads.test/foreign.html'; }, 150); }, {once: true});"
                "</script>");
// The other site's page, ready for keys.
const std::string kForeign = page("<input type='password' id='f-pass' autofocus>" + kRecorder +
                                  "<script>document.getElementById('f-pass').focus();</script>");

// The game page shows no form of its own; the only one is in a frame of
// the other site.
const std::string kFramedForm =
    page("<iframe src='http://ads.test/ad-form.html' style='width:400px;height:200px'></iframe>" + kAskFrame);
const std::string kAdForm = page(kGameForm + kRecorder);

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
                                       {"/keys.html", kKeys},
                                       {"/ad-game.html", kAdGame},
                                       {"/ad.html", kAd},
                                       {"/leave-at-once.html", kLeaveAtOnce},
                                       {"/leave-later.html", kLeaveLater},
                                       {"/foreign.html", kForeign},
                                       {"/framed-form.html", kFramedForm},
                                       {"/ad-form.html", kAdForm}});
    ChromiumOptions options;
    options.start_url = server_->url("/social.html");
    options.extra_arguments = {
        fmt::format("--host-resolver-rules=MAP game.test 127.0.0.1:{0}, MAP ads.test 127.0.0.1:{0}", server_->port())};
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

  // A login whose game lives at http://game.test, on the game's `path`.
  LoginState on_game_test(const std::string& path) {
    BrowserSettings settings;
    settings.game_url = "http://game.test" + path;
    settings.game_url_filter = "game.test";
    auto browser = std::make_shared<DevToolsBrowser>(settings, chromium_->port(), chromium_->profile());
    EXPECT_TRUE(browser->connect());
    EXPECT_TRUE(browser->navigate(settings.game_url, true));
    LoginState state = state_;
    state.browser = browser;
    return state;
  }

  // The value of `expression` (a text, or null while not ready) once it
  // is a text, within 10 s; "?" otherwise.
  static std::string text_when_ready(DevToolsBrowser& browser, const std::string& expression) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto value = browser.evaluate(expression);
      if (value && value->is_string()) return value->get<std::string>();
      std::this_thread::sleep_for(20ms);
    }
    return "?";
  }

  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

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
  EXPECT_EQ(messages(), (std::vector<std::string>{"logging in as 'hero' (attempt 1/1)...",
                                                  "the focus left the login field; this attempt stops."}));
  EXPECT_EQ(text_when_ready(*browser_, "askFrame()"), "[]");

  // The frame does take the click and record keys when there are any.
  ASSERT_TRUE(fill_field(state_, "[data-qvr-role='email']", "x"));
  const auto box = browser_->element_rect("#c-pass");
  ASSERT_TRUE(box);
  ASSERT_TRUE(browser_->click(box->x + box->width / 2, box->y + box->height / 2, 200ms));
  ASSERT_TRUE(browser_->type_text("y", 0ms));
  EXPECT_EQ(text_when_ready(*browser_, "askFrame()"), R"(["keydown:y","input:y","keyup:y"])");
}

// The page may change under the typing: a frame of another site takes the
// focus back, the game page leaves for that site on the first key of the
// password or a moment later. The other site gets no key event at all;
// the attempt stops, saying why, once.
TEST_F(LoginBrowserTest, KeysNeverReachAnotherSiteWhenThePageChangesWhileTyping) {
  struct Case {
    const char* path;
    const char* stop;
    // The other site's recorded keys, or null while it is not there yet.
    const char* foreign_keys;
  };
  const char* const kForeignTab =
      "location.host === 'ads.test' && document.readyState === 'complete' ? JSON.stringify(window.__keys) : null";
  const Case cases[] = {
      {"/ad-game.html", "the focus left the login field; this attempt stops.", "askFrame()"},
      {"/leave-at-once.html", "the page changed while logging in; this attempt stops.", kForeignTab},
      {"/leave-later.html", "the page changed while logging in; this attempt stops.", kForeignTab},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    {
      std::lock_guard lock(mutex_);
      messages_.clear();
    }
    LoginState state = on_game_test(c.path);
    // Room between two characters for what the page does.
    state.timings.per_character = 100ms;
    EXPECT_FALSE(run_login(state, "hero", "pw-0123456789"));
    EXPECT_EQ(messages(), (std::vector<std::string>{"logging in as 'hero' (attempt 1/1)...", c.stop}));
    EXPECT_EQ(text_when_ready(*state.browser, c.foreign_keys), "[]");

    // Where the focus went, keys are recorded.
    ASSERT_TRUE(state.browser->type_text("z", 0ms));
    EXPECT_EQ(text_when_ready(*state.browser, c.foreign_keys), R"(["keydown:z","input:z","keyup:z"])");
  }
}

// A login form in a frame of another site is out of the login's reach:
// nothing is typed there, and the page does not pass for logged in.
TEST_F(LoginBrowserTest, AFormInAFrameOfAnotherSiteIsAFailedAttempt) {
  LoginState state = on_game_test("/framed-form.html");
  state.timings.page_state = state.timings.form_wait = 1s;
  state.timings.page_ready = 3s;
  const auto view = detect_login_page(state);
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->foreign_frame);
  EXPECT_FALSE(is_logged_in(state));
  EXPECT_FALSE(run_login(state, "hero", "pw-6"));
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "logging in as 'hero' (attempt 1/1)...",
                            "the login form is in a frame of another site, where nothing is typed; reloading..."}));
  EXPECT_EQ(text_when_ready(*state.browser, "askFrame()"), "[]");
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
