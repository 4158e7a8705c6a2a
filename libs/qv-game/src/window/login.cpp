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
std::optional<std::int64_t> world_on(const LoginState& state, const std::string& frame_id) {
  const auto world = state.browser->command(
      "Page.createIsolatedWorld", {{"frameId", frame_id}, {"worldName", "qv-login"}, {"grantUniveralAccess", false}});
  if (!world) return std::nullopt;
  const auto context = world->find("executionContextId");
  if (context == world->end() || !context->is_number_integer()) return std::nullopt;
  return context->get<std::int64_t>();
}

std::optional<std::int64_t> login_world(const LoginState& state) {
  const auto frame = main_frame(state);
  if (!frame) return std::nullopt;
  return world_on(state, frame->id);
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
std::optional<std::string> foreign_origin_of(const LoginState& state, const std::optional<MainFrame>& frame) {
  if (!frame) return std::string("unknown");
  const auto origin = web_origin(frame->url);
  const auto game = web_origin(state.browser->browser_settings().game_url);
  if (origin && game && *origin == *game) return std::nullopt;
  if (origin) return origin;
  return frame->url.empty() ? std::string("unknown") : frame->url;
}

std::optional<std::string> foreign_origin(const LoginState& state) { return foreign_origin_of(state, main_frame(state)); }

std::string foreign_page_problem(const std::string& origin) {
  return fmt::format("the page is not on the game's site ({}); going back to the game page...", origin);
}

// Why the keys of a fill stopped.
enum class KeyStop { none, focus_moved, page_changed };

// The keys of one fill-and-submit go to one document only: the main
// frame's document that the browser showed on the game's origin when the
// gate opened. The tab is watched from before that origin was read, so a
// navigation or a new document since then, or the end of the gate's
// isolated world (which ends with its document), closes the gate for good.
// Before each key event the world is asked whether the marked field still
// holds the focus: a frame or element that took it gets nothing. The
// answer and the watch are read after the same reply, so every page event
// sent before the answer counts. The first stop is logged, once.
class KeyGate {
 public:
  KeyGate(const LoginState& state, std::shared_ptr<PageWatch> watch, std::int64_t world, std::string origin)
      : state_(&state), watch_(std::move(watch)), world_(world), origin_(std::move(origin)) {}

  std::int64_t world() const { return world_; }

  KeyStop check(const std::string& selector) {
    if (stopped_ == KeyStop::none) {
      stopped_ = ask(selector);
      if (stopped_ == KeyStop::focus_moved) say(*state_, "the focus left the login field; this attempt stops.");
      if (stopped_ == KeyStop::page_changed) say(*state_, "the page changed while logging in; this attempt stops.");
    }
    return stopped_;
  }

 private:
  KeyStop ask(const std::string& selector) {
    if (watch_->changed()) return KeyStop::page_changed;
    const auto value = state_->browser->evaluate(
        fmt::format("(() => {{ const el = document.querySelector({}); "
                    "return {{focused: !!el && document.activeElement === el, href: String(location.href)}}; }})()",
                    json(selector).dump(-1, ' ', false, json::error_handler_t::replace)),
        world_);
    if (watch_->changed() || !value || !value->is_object() || web_origin(text_member(*value, "href")) != origin_) {
      return KeyStop::page_changed;
    }
    return json_true(*value, "focused") ? KeyStop::none : KeyStop::focus_moved;
  }

  const LoginState* state_;
  std::shared_ptr<PageWatch> watch_;
  std::int64_t world_;
  std::string origin_;
  KeyStop stopped_ = KeyStop::none;
};

struct GateOpening {
  std::optional<KeyGate> gate;
  std::optional<std::string> foreign_origin;  // the page is not the game's
};

// No gate and no foreign origin: the tab could not be read.
GateOpening open_gate(const LoginState& state) {
  auto watch = state.browser->watch_page();
  if (!watch) return {};
  const auto frame = main_frame(state);
  if (auto foreign = foreign_origin_of(state, frame)) return {std::nullopt, std::move(foreign)};
  const auto world = world_on(state, frame->id);
  if (!world) return {};
  watch->follow(frame->id, *world);
  return {KeyGate(state, std::move(watch), *world, *web_origin(frame->url)), std::nullopt};
}

enum class Fill { done, failed, stopped };

// Clicks the marked field, clears it and types `text`, each key event only
// through the gate.
Fill fill_through(const LoginState& state, KeyGate& gate, const std::string& selector, const std::string& text) {
  auto& browser = *state.browser;
  const auto rect = browser.element_rect(selector, gate.world());
  if (!rect) return Fill::failed;
  if (!browser.click(rect->x + rect->width / 2, rect->y + rect->height / 2, state.timings.field_click)) {
    return Fill::failed;
  }
  const auto stopped = [&] { return gate.check(selector) != KeyStop::none; };
  if (stopped()) return Fill::stopped;
  bool worked = browser.select_all().has_value();
  if (worked && stopped()) return Fill::stopped;
  if (worked) worked = browser.key_event("Backspace", state.timings.backspace).has_value();
  if (worked) {
    bool stop = false;
    worked = browser.type_text(text, state.timings.per_character, [&] { return !(stop = stopped()); }).has_value();
    if (stop) return Fill::stopped;
  }
  clock_of(state).sleep_for(state.timings.after_typing);
  return worked ? Fill::done : Fill::failed;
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
    const auto view = detect_login_page(state);
    problem = view && view->foreign_frame
                  ? "the login form is in a frame of another site, where nothing is typed; reloading..."
                  : "the page has no login form; reloading...";
  } else if (const auto foreign = foreign_origin(state)) {
    problem = foreign_page_problem(*foreign);
  } else if (!reach_form(state, cancel)) {
    if (cancelled(cancel)) return Attempt::cancelled;
    problem = "could not reach the fields; reloading the page...";
  } else if (const auto marks = mark_fields(state); !marks || !marks->password) {
    problem = "password field not found on the login screen.";
  } else {
    // The origin is read again here: the tab may have moved on since the
    // form was found. From now on the gate watches it.
    auto opening = open_gate(state);
    if (opening.foreign_origin) {
      problem = foreign_page_problem(*opening.foreign_origin);
    } else if (!opening.gate) {
      return Attempt::failed;
    } else {
      KeyGate& gate = *opening.gate;
      if (marks->email && fill_through(state, gate, kEmailSelector, login) != Fill::done) return Attempt::failed;
      if (fill_through(state, gate, kPasswordSelector, password) != Fill::done) return Attempt::failed;
      if (marks->submit && click_element(state, kSubmitSelector, state.timings.submit_click)) {
        say(state, "login submitted.");
      } else {
        if (gate.check(kPasswordSelector) != KeyStop::none) return Attempt::failed;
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
  view.foreign_frame = json_true(value, "foreign_frame");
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
  return view->opener.empty() && !view->foreign_frame;
}

void wait_login_or_game(const LoginState& state, const CancelFlag& cancel) {
  poll_until(state, state.timings.page_state, cancel, [&] {
    const auto view = detect_login_page(state);
    return view && (view->form_in_dom || !view->opener.empty() || view->canvas);
  });
}

bool fill_field(const LoginState& state, const std::string& selector, const std::string& text) {
  auto opening = open_gate(state);
  if (!opening.gate) return false;
  return fill_through(state, *opening.gate, selector, text) == Fill::done;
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
