// The automatic login of a game window: logs the account in through the
// game site's own form, as a person would.
//
// The page is read by a script (login_page.js), run in an isolated world of
// its own so that the page's globals cannot change what it sees, that marks
// the elements it chooses with the attribute data-qvr-role; clicks and
// typing then go to the marked elements as real mouse and keyboard input
// through the window's control connection. The login and the password are
// typed only into a tab whose main frame the browser reports on the origin
// of the "game_url" setting (compared here, never by the page), so a tab
// that merely looks like the game never receives them; before every key
// event the marked field must still hold the focus in that same document
// (see fill_field()). The password is never written to any message.
//
// The functions run on the thread that opens the window and block it for as
// long as they take (every wait is bounded by LoginTimings). They use only
// the window's DevToolsBrowser, whose mutex keeps them in order with other
// users of the window. A LoginState is only read, so threads may share
// it. A set cancel flag ends every wait within half a second.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "qv/base/clock.hpp"
#include "qv/game/browser.hpp"
#include "qv/game/login_settings.hpp"

namespace qv::game {

// A caller's stop request, read and never cleared; null means none.
using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

// The login's fixed waits and pauses. Tests shorten them; the program uses
// the defaults.
struct LoginTimings {
  std::chrono::milliseconds page_state{40000};     // wait_login_or_game()
  std::chrono::milliseconds poll{500};             // every polling loop
  std::chrono::milliseconds form_wait{30000};      // a password field or an opener shows up
  std::chrono::milliseconds opener_wait{15000};    // the form opens after the opener's click
  std::chrono::milliseconds opener_click{600};     // pause after clicking the opener
  std::chrono::milliseconds field_click{200};      // pause after clicking into a field
  std::chrono::milliseconds backspace{50};         // pause after clearing a field
  std::chrono::milliseconds per_character{40};     // pause after each typed character
  std::chrono::milliseconds after_typing{200};     // pause after filling a field
  std::chrono::milliseconds submit_click{500};     // pause after clicking the submit button
  std::chrono::milliseconds enter_key{500};        // pause after pressing Enter
  std::chrono::milliseconds logged_in_check{1000}; // between checks after submitting
  std::chrono::milliseconds page_ready{90000};     // the page after navigating back
};

// What one window's login needs.
struct LoginState {
  std::uint32_t max_attempts = 2;
  std::chrono::milliseconds wait_after_submit{45000};
  std::shared_ptr<DevToolsBrowser> browser;
  // Receives each message for the user.
  std::function<void(const std::string&)> log;
  Clock* clock = nullptr;  // system_clock() when null
  LoginTimings timings;

  // A state with the settings' attempts and wait.
  static LoginState from_settings(const LoginSettings& settings, std::shared_ptr<DevToolsBrowser> browser,
                                  std::function<void(const std::string&)> log, Clock* clock = nullptr,
                                  LoginTimings timings = {});
};

// The detection script's view of the page.
struct LoginPageView {
  bool form_open = false;    // a password field is visible
  bool form_in_dom = false;  // the document holds a password field
  std::string opener;        // label of the button that opens the form; "" when none
  bool canvas = false;       // a visible canvas (the game is showing)
  bool foreign_frame = false;  // a visible frame shows another origin's document

  // Reads the script's value; keys that are missing or of another type keep
  // their defaults.
  static LoginPageView from_json(const nlohmann::json& value);
};

// The page's view, or nothing when the evaluation failed.
std::optional<LoginPageView> detect_login_page(const LoginState& state);

// True when the page counts as logged in: no visible form and either the
// game canvas or no button that would open a form and no frame of another
// origin (a form inside one is out of the login's sight, and typing into it
// would send the password to that origin). A page that cannot be read does
// not count as logged in.
bool is_logged_in(const LoginState& state);

// Returns once the page shows a form (visible or not), an opener or the
// game, or after LoginTimings::page_state, or when cancelled.
void wait_login_or_game(const LoginState& state, const CancelFlag& cancel = nullptr);

// Logs in with `login` and `password`, up to max_attempts times. True when
// the page counts as logged in, before or after a submission; false when
// every attempt failed (the messages have said why) or when cancelled.
bool run_login(const LoginState& state, const std::string& login, const std::string& password,
               const CancelFlag& cancel = nullptr);

// Clicks the element matching `selector`, clears it and types `text`. True
// when the click, the clearing and the typing all worked. The keys go only
// to a tab whose main frame the browser shows on the game's origin, and
// each key event only while that very element of that same document holds
// the focus (not a frame or element that took the click or the focus since)
// and the tab has not navigated or changed its document since the origin
// was read: otherwise the typing stops before the key, and a message says
// why. Each check is one round trip to the page before each key event.
bool fill_field(const LoginState& state, const std::string& selector, const std::string& text);

// True when the tab's main frame, as the browser reports it, has the origin
// of the "game_url" setting.
bool page_on_game_origin(const LoginState& state);

// "scheme://host[:port]" of an http or https address, scheme and host in
// lower case and the scheme's default port left out; nothing for any other
// address (those have no origin a page could share).
std::optional<std::string> web_origin(std::string_view url);

}  // namespace qv::game
