#include "qv/game/game_window.hpp"

#include <fmt/format.h>

#include "qv/game/browser_settings.hpp"
#include "qv/game/devtools_http.hpp"

namespace qv::game {
namespace {

// A cancelled wait answers within this step.
constexpr Millis kCancelStep{50};
// The route of the game's map requests; the first one means the game loaded.
constexpr codec::Int kMapRoute = 312;

bool cancelled(const CancelFlag& cancel) { return cancel && cancel->load(); }

const config::Json& section_of(const config::Json& settings, const char* key) {
  static const config::Json kNone;
  if (!settings.is_object()) return kNone;
  const auto it = settings.find(key);
  return it != settings.end() ? *it : kNone;
}

}  // namespace

// =============================================================================
// [SECTION] Busy count and reload gate
// =============================================================================

void BusyCount::release() {
  auto current = count_.load();
  while (current > 0 && !count_.compare_exchange_weak(current, current - 1)) {
  }
}

bool ReloadGate::run(const CancelFlag& cancel, const std::function<bool()>& reload, int kind,
                     const std::function<bool()>& after_other) {
  std::unique_lock lock(mutex_);
  if (running_) {
    const auto target = finished_ + 1;
    while (finished_ < target) {
      if (cancelled(cancel)) return false;
      finished_cv_.wait_for(lock, kCancelStep);
    }
    if (last_kind_ == kind || !after_other) return last_outcome_;
    lock.unlock();
    return after_other();
  }
  running_ = true;
  lock.unlock();

  bool outcome = false;
  struct Finish {
    ReloadGate& gate;
    bool& outcome;
    int kind;
    ~Finish() {
      std::lock_guard done(gate.mutex_);
      gate.running_ = false;
      ++gate.finished_;
      gate.last_outcome_ = outcome;
      gate.last_kind_ = kind;
      gate.finished_cv_.notify_all();
    }
  } finish{*this, outcome, kind};
  outcome = reload();
  return outcome;
}

// =============================================================================
// [SECTION] Construction
// =============================================================================

std::shared_ptr<GameWindow> GameWindow::with_extension(config::Account account, const config::Json& settings,
                                                       MessageSink sink, std::optional<PageExtension> extension,
                                                       GameWindowOptions options) {
  return std::shared_ptr<GameWindow>(
      new GameWindow(std::move(account), settings, std::move(sink), std::move(extension), std::move(options)));
}

std::shared_ptr<GameWindow> GameWindow::create(config::Account account, const config::Json& settings,
                                               MessageSink sink, GameWindowOptions options) {
  return with_extension(std::move(account), settings, std::move(sink), std::nullopt, std::move(options));
}

namespace {

std::shared_ptr<TrafficCapture> make_capture(const BrowserSettings& browser, std::uint16_t port,
                                             const MessageSink& sink, const std::optional<PageExtension>& extension,
                                             const GameWindowOptions& options, Clock& clock) {
  CaptureConfig config;
  config.host = browser.cdp_host;
  config.port = port;
  config.log_folder = options.capture_log_folder;
  config.realm_host_pattern = browser.realm_host_pattern;
  config.game_url = browser.game_url;
  config.clock = &clock;
  // The user sees the capture's messages as the window's own; the level
  // only matters to a capture used alone.
  config.level_sink = [sink](const std::string&, const std::string& message) {
    if (sink) sink(message);
  };
  if (extension) {
    config.extension_script = extension->script;
    config.bridge_handler = extension->bridge_handler;
  }
  return TrafficCapture::create(std::move(config));
}

}  // namespace

GameWindow::GameWindow(config::Account account, const config::Json& settings, MessageSink sink,
                       std::optional<PageExtension> extension, GameWindowOptions options)
    : account_(std::move(account)),
      sink_(std::move(sink)),
      clock_(options.clock ? *options.clock : system_clock()),
      timings_(options.timings),
      login_enabled_(LoginSettings::from_section(section_of(settings, "login")).enabled),
      browser_(std::make_shared<DevToolsBrowser>(
          BrowserSettings::from_section(nlohmann::json(section_of(settings, "browser"))),
          static_cast<std::uint16_t>(account_.cdp_port), config::account_profile_dir(account_), clock_,
          options.browser_timings, options.launch_options)),
      capture_(make_capture(browser_->browser_settings(), browser_->devtools_port(), sink_, extension, options,
                            clock_)),
      login_state_(LoginState::from_settings(
          LoginSettings::from_section(section_of(settings, "login")), browser_,
          [sink = sink_](const std::string& text) {
            if (sink) sink(text);
          },
          &clock_, options.login_timings)) {}

GameWindow::~GameWindow() = default;

// =============================================================================
// [SECTION] Opening
// =============================================================================

void GameWindow::log(const std::string& text) const {
  if (sink_) sink_(text);
}

bool GameWindow::pause(std::chrono::milliseconds d, const CancelFlag& cancel) {
  if (!cancel) {
    clock_.sleep_for(d);
    return false;
  }
  if (cancel->load()) return true;
  return clock_.sleep_unless(d, *cancel, kCancelStep);
}

bool GameWindow::connect_within(const CancelFlag& cancel) {
  const auto& settings = browser_->browser_settings();
  // The port was free or our browser's when the opening began; another
  // program may have taken it since (even before our browser started, which
  // then runs without it). Such a port never becomes ours: the window says
  // why, and a browser started for it is of no use.
  const auto refuse = [&](const std::string& why) {
    log(why);
    browser_->end_launched();
    return false;
  };
  const auto deadline = clock_.now() + timings_.connect;
  for (;;) {
    if (cancelled(cancel)) return false;
    if (const auto taken = browser_->port_of_another_user()) return refuse(*taken);
    const auto version = devtools_get(settings.cdp_host, browser_->devtools_port(), "/json/version",
                                      timings_.version_probe);
    if (version && version->status == 200 && browser_->connect()) return true;
    if (clock_.now() >= deadline) break;
    if (pause(timings_.connect_retry, cancel)) return false;
  }
  if (browser_->is_port_open()) {
    if (const auto why = browser_->foreign_listener()) return refuse(*why);
  }
  log(fmt::format("the window did not respond on port {}.", account_.cdp_port));
  return false;
}

void GameWindow::wait_page_ready(const CancelFlag& cancel) {
  const auto deadline = clock_.now() + timings_.page_ready;
  for (;;) {
    if (cancelled(cancel)) return;
    const auto state = browser_->evaluate("document.readyState");
    if (state && *state == "complete") return;
    if (clock_.now() >= deadline) return;
    if (pause(timings_.ready_poll, cancel)) return;
  }
}

bool GameWindow::log_in_when_needed(const CancelFlag& cancel) {
  if (!login_enabled_ || account_.login.empty() || account_.password.empty()) return true;
  wait_page_ready(cancel);
  wait_login_or_game(login_state_, cancel);
  if (cancelled(cancel)) return false;
  if (is_logged_in(login_state_)) {
    log("session already authenticated in the browser profile.");
    return true;
  }
  log("the game is showing the login screen.");
  return run_login(login_state_, account_.login, account_.password, cancel);
}

bool GameWindow::open_cancellable(const CancelFlag& cancel) {
  ready_.store(false);

  if (browser_->is_port_open()) {
    if (const auto why = browser_->foreign_listener()) {
      log(*why);
      return false;
    }
    log(fmt::format("window already open on port {}; reusing it.", account_.cdp_port));
  } else {
    log(fmt::format("opening the window on port {}...", account_.cdp_port));
    if (!browser_->launch()) {
      log("could not open Chrome (check the executable in Settings).");
      return false;
    }
  }
  if (cancelled(cancel)) return false;

  if (!connect_within(cancel)) return false;
  if (!log_in_when_needed(cancel)) return false;
  if (cancelled(cancel)) return false;

  if (!capture_->is_active() &&
      !capture_->start(fmt::format("conta_{}", account_.cdp_port), record_traffic_.load())) {
    log("could not install the capture in this window.");
    return false;
  }

  log("waiting for the game to load in this window...");
  const auto deadline = clock_.now() + timings_.game_load;
  for (;;) {
    if (capture_->last_request(kMapRoute)) {
      ready_.store(true);
      return true;
    }
    if (cancelled(cancel)) return false;
    if (clock_.now() >= deadline) {
      log("the game did not load in time. Click Open window to try again.");
      return false;
    }
    if (pause(timings_.game_poll, cancel)) return false;
  }
}

bool GameWindow::wait_game_loaded(std::chrono::milliseconds timeout, const CancelFlag& cancel) {
  const auto deadline = clock_.now() + timeout;
  for (;;) {
    if (cancel && (cancel->load() || clock_.now() >= deadline)) return false;
    if (capture_->last_request(kMapRoute)) return true;
    if (!cancel && clock_.now() >= deadline) return false;
    if (pause(timings_.game_poll, cancel)) return false;
  }
}

// =============================================================================
// [SECTION] Closing and reloading
// =============================================================================

void GameWindow::close() {
  (void)capture_->stop();
  browser_->disconnect();
  ready_.store(false);
}

void GameWindow::set_busy(bool busy) {
  if (busy) {
    busy_.acquire();
  } else {
    busy_.release();
  }
}

bool GameWindow::reload_now(const CancelFlag& cancel) {
  (void)capture_->stop();
  browser_->disconnect();
  ready_.store(false);
  log("reloading the game page...");
  if (browser_->reload_page()) pause(timings_.reload_pause, cancel);
  return open_cancellable(cancel);
}

bool GameWindow::reload(const CancelFlag& cancel) {
  // Busy from the first moment, also while waiting for another holder's
  // reload: the window is not usable until that one ends.
  BusyHold hold(busy_);
  return reload_gate_.run(
      cancel, [&] { return reload_now(cancel); }, ReloadGate::kWindowReload, [this] { return ready(); });
}

bool GameWindow::run_page_reload(const CancelFlag& cancel, const std::function<bool()>& reload,
                                 const std::function<bool()>& after_other) {
  return reload_gate_.run(cancel, reload, ReloadGate::kPageReload, after_other);
}

}  // namespace qv::game
