#include "qv/game/login.hpp"

#include <cctype>

#include <fmt/format.h>

#include "devtools/json_members.hpp"
#include "embedded/login_page_js.hpp"

namespace qv::game {
namespace {

using detail::object_member;
using detail::text_member;
using nlohmann::json;

constexpr const char* kOpenerSelector = "[data-qvr-role='open-login']";
constexpr const char* kEmailSelector = "[data-qvr-role='email']";
constexpr const char* kPasswordSelector = "[data-qvr-role='password']";
constexpr const char* kSubmitSelector = "[data-qvr-role='submit']";

// A cancelled wait answers within this step.
constexpr Millis kCancelStep{50};

Clock& clock_of(const LoginState& state) { return state.clock ? *state.clock : system_clock(); }

void say(const LoginState& state, const std::string& text) {
  if (state.log) state.log(text);
}

bool cancelled(const CancelFlag& cancel) { return cancel && cancel->load(); }

// Sleeps `d`; true when the cancel flag ended the sleep (or was already set).
bool pause(const LoginState& state, Millis d, const CancelFlag& cancel) {
  if (!cancel) {
    clock_of(state).sleep_for(d);
    return false;
  }
  if (cancel->load()) return true;
  return clock_of(state).sleep_unless(d, *cancel, kCancelStep);
}

// The page script with its settings as a JSON literal.
std::string page_script(const json& config) {
  std::string script(login_page_js);
  script += "(" + config.dump(-1, ' ', false, json::error_handler_t::replace) + ")";
  return script;
}

// The tab's main frame as the browser itself reports it, out of the page's
// reach: its id and the address of the document it shows.
struct MainFrame {
  std::string id;
  std::string url;
};

std::optional<MainFrame> main_frame(const LoginState& state) {
  const auto tree = state.browser->command("Page.getFrameTree", json::object());
  if (!tree) return std::nullopt;
  const json* root = object_member(*tree, "frameTree");
  const json* frame = root ? object_member(*root, "frame") : nullptr;
  if (!frame) return std::nullopt;
  MainFrame out{text_member(*frame, "id"), text_member(*frame, "url")};
  if (out.id.empty()) return std::nullopt;
  return out;
}

// The login's page script runs in a world of its own on the main frame:
// it shares the document but none of the page's globals, so a page that
// redefines String, URL, JSON or the DOM's methods cannot change what the
// script sees or returns. A new world per run: worlds end with their
// document, and the tab may have moved on since the last run.
std::optional<std::int64_t> login_world(const LoginState& state) {
  const auto frame = main_frame(state);
  if (!frame) return std::nullopt;
  const auto world = state.browser->command(
      "Page.createIsolatedWorld", {{"frameId", frame->id}, {"worldName", "qv-login"}, {"grantUniveralAccess", false}});
  if (!world) return std::nullopt;
  const auto context = world->find("executionContextId");
  if (context == world->end() || !context->is_number_integer()) return std::nullopt;
  return context->get<std::int64_t>();
}

std::optional<json> run_page_script(const LoginState& state, const json& config) {
  const auto world = login_world(state);
  if (!world) return std::nullopt;
  auto value = state.browser->evaluate(page_script(config), *world);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

// Where a marked element is, seen from the login's own world too.
std::optional<Rect> marked_rect(const LoginState& state, const std::string& selector) {
  const auto world = login_world(state);
  if (!world) return std::nullopt;
  return state.browser->element_rect(selector, *world);
}

bool json_true(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

struct FieldMarks {
  bool password = false;
  bool email = false;
  bool submit = false;
};

std::optional<FieldMarks> mark_fields(const LoginState& state) {
  const auto value = run_page_script(state, {{"action", "mark_fields"}});
  if (!value) return std::nullopt;
  return FieldMarks{json_true(*value, "password"), json_true(*value, "email"), json_true(*value, "submit")};
}

// Clicks the centre of the element matching `selector`.
bool click_element(const LoginState& state, const char* selector, Millis delay_after) {
  const auto rect = marked_rect(state, selector);
  if (!rect) return false;
  return state.browser->click(rect->x + rect->width / 2, rect->y + rect->height / 2, delay_after).has_value();
}

// Polls `done` every poll step until it holds, `timeout` passes or the
// cancel flag is set. The first check is immediate.
template <class Done>
bool poll_until(const LoginState& state, Millis timeout, const CancelFlag& cancel, Done done) {
  Clock& clock = clock_of(state);
  const auto deadline = clock.now() + timeout;
  for (;;) {
    if (cancelled(cancel)) return false;
    if (done()) return true;
    if (clock.now() >= deadline) return false;
    if (pause(state, state.timings.poll, cancel)) return false;
  }
}

// The main frame's origin when it is not the game's, or nothing when the
// page is on the game's site. Both come from the browser's own view of the
// frame and are compared here; a frame that cannot be read counts as
// foreign.
std::optional<std::string> foreign_origin(const LoginState& state) {
  const auto frame = main_frame(state);
  if (!frame) return std::string("unknown");
  const auto origin = web_origin(frame->url);
  const auto game = web_origin(state.browser->browser_settings().game_url);
  if (origin && game && *origin == *game) return std::nullopt;
  if (origin) return origin;
  return frame->url.empty() ? std::string("unknown") : frame->url;
}

std::string foreign_page_problem(const std::string& origin) {
  return fmt::format("the page is not on the game's site ({}); going back to the game page...", origin);
}

// Back to the game's start page, then its ready state, both bounded.
void navigate_to_game(const LoginState& state, const CancelFlag& cancel) {
  (void)state.browser->navigate(std::nullopt, false);
  poll_until(state, state.timings.page_ready, cancel, [&] {
    const auto ready = state.browser->evaluate("document.readyState");
    return ready && *ready == "complete";
  });
}

// Reaches a visible login form, clicking the opener when one is needed.
bool reach_form(const LoginState& state, const CancelFlag& cancel) {
  const auto view = detect_login_page(state);
  if (view && view->form_open) return true;
  if (view && !view->opener.empty()) {
    say(state, fmt::format("opening the login form ({})...", view->opener));
    if (click_element(state, kOpenerSelector, state.timings.opener_click)) {
      const bool open = poll_until(state, state.timings.opener_wait, cancel, [&] {
        const auto now = detect_login_page(state);
        return now && now->form_open;
      });
      if (open) return true;
    }
  }
  if (cancelled(cancel)) return false;
  const auto again = detect_login_page(state);
  return again && again->form_open;
}

// failed: the attempt ended early (its message, if any, was logged);
// not_through: the form was sent but the game did not show in time.
enum class Attempt { logged_in, failed, not_through, cancelled };

// One attempt; a problem that calls for a fresh page is logged and answered
// by navigating back to the game.
Attempt attempt_login(const LoginState& state, const std::string& login, const std::string& password,
                      const CancelFlag& cancel) {
  wait_login_or_game(state, cancel);
  if (cancelled(cancel)) return Attempt::cancelled;
  if (is_logged_in(state)) return Attempt::logged_in;

  std::string problem;
  // A site that builds its form only when asked shows just the opener.
  const bool form_or_opener = poll_until(state, state.timings.form_wait, cancel, [&] {
    const auto view = detect_login_page(state);
    return view && (view->form_in_dom || !view->opener.empty());
  });
  if (cancelled(cancel)) return Attempt::cancelled;

  if (!form_or_opener) {
    problem = "the page has no login form; reloading...";
  } else if (const auto foreign = foreign_origin(state)) {
    problem = foreign_page_problem(*foreign);
  } else if (!reach_form(state, cancel)) {
    if (cancelled(cancel)) return Attempt::cancelled;
    problem = "could not reach the fields; reloading the page...";
  } else if (const auto marks = mark_fields(state); !marks || !marks->password) {
    problem = "password field not found on the login screen.";
  } else {
    // The origin is asked again right before each field: the tab may have
    // moved on since the form was found.
    if (marks->email) {
      if (const auto foreign = foreign_origin(state)) {
        problem = foreign_page_problem(*foreign);
      } else if (!fill_field(state, kEmailSelector, login)) {
        return Attempt::failed;
      }
    }
    if (problem.empty()) {
      if (const auto foreign = foreign_origin(state)) {
        problem = foreign_page_problem(*foreign);
      } else if (!fill_field(state, kPasswordSelector, password)) {
        return Attempt::failed;
      }
    }
    if (problem.empty()) {
      if (marks->submit && click_element(state, kSubmitSelector, state.timings.submit_click)) {
        say(state, "login submitted.");
      } else {
        say(state, "no submit button recognised; pressing Enter.");
        (void)state.browser->key_event("Enter", state.timings.enter_key);
      }
      Clock& clock = clock_of(state);
      const auto deadline = clock.now() + state.wait_after_submit;
      while (clock.now() < deadline) {
        if (cancelled(cancel)) return Attempt::cancelled;
        if (is_logged_in(state)) {
          // A page between two documents reads as empty; the game must
          // still be there a moment later.
          if (pause(state, state.timings.logged_in_check, cancel)) return Attempt::cancelled;
          if (is_logged_in(state)) return Attempt::logged_in;
        }
        if (pause(state, state.timings.logged_in_check, cancel)) return Attempt::cancelled;
      }
      return Attempt::not_through;
    }
  }

  say(state, problem);
  navigate_to_game(state, cancel);
  return cancelled(cancel) ? Attempt::cancelled : Attempt::failed;
}

}  // namespace

std::optional<std::string> web_origin(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return std::nullopt;  // other schemes have no origin to share
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority;
  std::string_view port;
  const auto bracket = authority.rfind(']');
  const auto port_colon = authority.rfind(':');
  if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
  }
  if (host.empty()) return std::nullopt;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port = {};
  std::string out = scheme + "://";
  for (char c : host) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!port.empty()) out += ":" + std::string(port);
  return out;
}

LoginState LoginState::from_settings(const LoginSettings& settings, std::shared_ptr<DevToolsBrowser> browser,
                                     std::function<void(const std::string&)> log, Clock* clock,
                                     LoginTimings timings) {
  LoginState state;
  state.max_attempts = settings.max_attempts;
  state.wait_after_submit = settings.wait_after_submit;
  state.browser = std::move(browser);
  state.log = std::move(log);
  state.clock = clock;
  state.timings = timings;
  return state;
}

LoginPageView LoginPageView::from_json(const json& value) {
  LoginPageView view;
  if (!value.is_object()) return view;
  view.form_open = json_true(value, "form_open");
  view.form_in_dom = json_true(value, "form_in_dom");
  view.canvas = json_true(value, "canvas");
  if (const auto it = value.find("opener"); it != value.end() && it->is_string()) view.opener = it->get<std::string>();
  return view;
}

std::optional<LoginPageView> detect_login_page(const LoginState& state) {
  const auto value = run_page_script(state, {{"action", "detect"}});
  if (!value) return std::nullopt;
  return LoginPageView::from_json(*value);
}

bool is_logged_in(const LoginState& state) {
  // An unreadable page (a navigation under way, a lost connection) proves
  // nothing; counting it as logged in would skip the login.
  const auto view = detect_login_page(state);
  if (!view) return false;
  if (view->form_open) return false;
  if (view->canvas) return true;
  return view->opener.empty();
}

void wait_login_or_game(const LoginState& state, const CancelFlag& cancel) {
  poll_until(state, state.timings.page_state, cancel, [&] {
    const auto view = detect_login_page(state);
    return view && (view->form_in_dom || !view->opener.empty() || view->canvas);
  });
}

bool fill_field(const LoginState& state, const std::string& selector, const std::string& text) {
  auto& browser = *state.browser;
  const auto world = login_world(state);
  if (!world) return false;
  const auto rect = browser.element_rect(selector, *world);
  if (!rect) return false;
  if (!browser.click(rect->x + rect->width / 2, rect->y + rect->height / 2, state.timings.field_click)) return false;
  // Keys go to whatever holds the focus. Only the marked field of the
  // document the box was read from may: not a frame or element laid over
  // it that took the click, nor a document the tab moved on to (the world
  // ends with its document, so the question then fails).
  const auto focused = browser.evaluate(
      fmt::format("document.activeElement === document.querySelector({})",
                  json(selector).dump(-1, ' ', false, json::error_handler_t::replace)),
      *world);
  if (!focused || *focused != true) return false;
  bool worked = browser.select_all().has_value();
  if (worked) worked = browser.key_event("Backspace", state.timings.backspace).has_value();
  if (worked) worked = browser.type_text(text, state.timings.per_character).has_value();
  clock_of(state).sleep_for(state.timings.after_typing);
  return worked;
}

bool page_on_game_origin(const LoginState& state) { return !foreign_origin(state).has_value(); }

bool run_login(const LoginState& state, const std::string& login, const std::string& password, const CancelFlag& cancel) {
  if (login.empty() || password.empty()) {
    say(state, "account has no username and password set.");
    return false;
  }
  for (std::uint32_t attempt = 1; attempt <= state.max_attempts; ++attempt) {
    if (cancelled(cancel)) return false;
    say(state, fmt::format("logging in as '{}' (attempt {}/{})...", login, attempt, state.max_attempts));
    switch (attempt_login(state, login, password, cancel)) {
      case Attempt::logged_in: return true;
      case Attempt::cancelled: return false;
      case Attempt::failed: break;
      case Attempt::not_through: say(state, fmt::format("attempt {} did not go through.", attempt)); break;
    }
  }
  return false;
}

}  // namespace qv::game
