// One account's game window as the rest of the program sees it: the
// account, its browser on its own DevTools port and profile, its traffic
// capture, its login and the sink through which it tells the user what it
// is doing.
//
// open() opens the browser or reuses one already answering on the port,
// connects to the game tab, logs the account in when needed, installs the
// capture and waits until the game sends its first map request (route 312),
// the sign that the game has loaded; only then is the window ready.
// close() drops the connection and the capture (the browser keeps running);
// reload() is close, a reload of the tab and open in one.
//
// A GameWindow is shared (std::shared_ptr) by the application window and
// every worker that uses it; every member may be called from any thread.
// ready, busy and record-traffic are atomics. Opening, reloading and
// waiting block their thread (up to minutes) and belong on worker threads.
// Every wait of the window and its login is bounded (GameWindowTimings,
// LoginTimings) and answers a set cancel flag within half a second; a
// DevTools command already sent, and the browser's own start-up polling,
// finish first. Two reloads never run at once: a holder that asks
// while another holder's reload runs waits for it and takes its outcome.
// Busy is a count of holders, so one holder's end never clears another's.
// The message sink is called from the opening thread and from the capture's
// event thread, so it must be thread-safe.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "qv/base/clock.hpp"
#include "qv/config/accounts.hpp"
#include "qv/config/json_values.hpp"
#include "qv/game/browser.hpp"
#include "qv/game/capture.hpp"
#include "qv/game/login.hpp"
#include "qv/game/login_settings.hpp"

namespace qv::game {

// Receives each message for the user about one window. The caller decides
// where it is shown; it must be thread-safe.
using MessageSink = std::function<void(const std::string&)>;

// An extra for the window's capture: a page script installed after the
// capture hook, and the handler of the page's bridge calls.
struct PageExtension {
  std::string script;
  BridgeHandler bridge_handler;
};

// The window's fixed waits. Tests shorten them; the program uses the
// defaults.
struct GameWindowTimings {
  std::chrono::milliseconds connect{45000};        // the DevTools connection after the start
  std::chrono::milliseconds connect_retry{500};    // pause between connection tries
  std::chrono::milliseconds version_probe{1000};   // one "/json/version" try
  std::chrono::milliseconds page_ready{90000};     // document complete, before the login
  std::chrono::milliseconds ready_poll{500};       // between ready-state checks
  std::chrono::milliseconds game_load{180000};     // the game's first map request
  std::chrono::milliseconds game_poll{500};        // between map-request checks
  std::chrono::milliseconds reload_pause{3000};    // after the tab's reload was sent
};

// How a window is built beyond the account and the settings. The program
// uses the defaults; tests set their own clock, waits and browser switches.
struct GameWindowOptions {
  Clock* clock = nullptr;  // system_clock() when null
  GameWindowTimings timings;
  LoginTimings login_timings;
  BrowserTimings browser_timings;
  LaunchOptions launch_options;
  // Folder of the capture's recordings; "logs" when not set.
  std::optional<std::filesystem::path> capture_log_folder;
};

// The holders that keep a window busy. Each acquire() is paired with one
// release(); the window is busy while any holder remains. Thread-safe.
class BusyCount {
 public:
  void acquire() { count_.fetch_add(1); }
  // Removes one holder; a release without a holder is ignored.
  void release();
  bool held() const { return count_.load() > 0; }
  std::uint32_t holders() const { return count_.load(); }

 private:
  std::atomic<std::uint32_t> count_{0};
};

// Keeps a BusyCount held for its own lifetime.
class BusyHold {
 public:
  explicit BusyHold(BusyCount& count) : count_(count) { count_.acquire(); }
  ~BusyHold() { count_.release(); }
  BusyHold(const BusyHold&) = delete;
  BusyHold& operator=(const BusyHold&) = delete;

 private:
  BusyCount& count_;
};

// Lets one reload run at a time. A caller that finds a reload running
// waits for it instead of reloading the page a second time, and gets an
// outcome of its own kind: that reload's outcome when it was of the same
// kind (false too, when that caller cancelled it), else what the caller's
// `after_other` says once the running reload ended. It may ask again.
// Thread-safe.
class ReloadGate {
 public:
  // The two kinds of reload of a window.
  static constexpr int kWindowReload = 0;  // GameWindow::reload: close, reload the tab, open again
  static constexpr int kPageReload = 1;    // GameWindow::run_page_reload: the page only

  // Runs `reload` (of `kind`) when no reload runs, else waits for the
  // running one; false when `cancel` is set while waiting (checked every
  // 50 ms).
  bool run(const CancelFlag& cancel, const std::function<bool()>& reload, int kind = 0,
           const std::function<bool()>& after_other = {});

 private:
  // Guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable finished_cv_;
  bool running_ = false;
  std::uint64_t finished_ = 0;  // reloads ended so far
  bool last_outcome_ = false;
  int last_kind_ = 0;
};

class GameWindow {
 public:
  // A window for `account`, not connected: the "browser" and "login"
  // sections of `settings` are read (defaults for what is missing), the
  // browser and an inactive capture are made; nothing is started or
  // contacted. Cannot fail.
  static std::shared_ptr<GameWindow> with_extension(config::Account account, const config::Json& settings,
                                                    MessageSink sink, std::optional<PageExtension> extension,
                                                    GameWindowOptions options = {});
  static std::shared_ptr<GameWindow> create(config::Account account, const config::Json& settings,
                                            MessageSink sink, GameWindowOptions options = {});
  ~GameWindow();

  GameWindow(const GameWindow&) = delete;
  GameWindow& operator=(const GameWindow&) = delete;

  // Opens or reuses the browser, connects, logs in when needed, starts the
  // capture and waits for the game. True when the game has loaded and the
  // window is ready. Clears ready first, so any failure leaves the window
  // not ready; every step and failure goes to the sink, except a cancel,
  // which ends the opening silently.
  bool open_cancellable(const CancelFlag& cancel);
  bool open() { return open_cancellable(nullptr); }

  // True as soon as the capture holds a map request, false when `timeout`
  // passed or `cancel` was set first. Changes no flag.
  bool wait_game_loaded(std::chrono::milliseconds timeout, const CancelFlag& cancel = nullptr);

  // Stops the capture, drops the connection and clears ready. The browser
  // keeps running. Harmless on a window never opened.
  void close();

  // Closes, reloads the tab and opens again, busy throughout. The outcome
  // of the reopening (or of another holder's reopening that ran meanwhile;
  // after a page reload of run_page_reload, whether the window is ready).
  bool reload(const CancelFlag& cancel = nullptr);

  // Runs `reload`, a reload of the page that keeps the window open (the
  // chat publisher's), through the same gate as reload(): one reload of the
  // window at a time. When another one runs, waits for it and gives
  // `after_other()`.
  bool run_page_reload(const CancelFlag& cancel, const std::function<bool()>& reload,
                       const std::function<bool()>& after_other);

  // Passes `text` to the sink.
  void log(const std::string& text) const;

  bool ready() const { return ready_.load(); }
  // Clears ready and returns what it was.
  bool take_ready() { return ready_.exchange(false); }

  // Busy while the window reloads or any holder has set it.
  bool is_busy() const { return busy_.held(); }
  // true adds a holder, false removes one.
  void set_busy(bool busy);

  // Whether the next capture start also writes a recording.
  void set_record_traffic(bool record) { record_traffic_.store(record); }
  bool record_traffic() const { return record_traffic_.load(); }

  const config::Account& account() const { return account_; }
  std::uint16_t devtools_port() const { return browser_->devtools_port(); }
  const std::shared_ptr<DevToolsBrowser>& devtools_browser() const { return browser_; }
  const std::shared_ptr<TrafficCapture>& traffic_capture() const { return capture_; }
  bool login_enabled() const { return login_enabled_; }
  const GameWindowTimings& timings() const { return timings_; }

 private:
  GameWindow(config::Account account, const config::Json& settings, MessageSink sink,
             std::optional<PageExtension> extension, GameWindowOptions options);

  // Requires: the browser answers on the port. True once connected; false
  // after the connect time-out (logged) or on cancel (silent). A port that
  // another program holds ends it at once, or at the time-out, with that
  // reason logged and the browser this window started ended.
  bool connect_within(const CancelFlag& cancel);
  // The login step of the opening; false when the opening must end.
  bool log_in_when_needed(const CancelFlag& cancel);
  // Document complete, bounded by page_ready and the cancel flag.
  void wait_page_ready(const CancelFlag& cancel);
  bool reload_now(const CancelFlag& cancel);
  bool pause(std::chrono::milliseconds d, const CancelFlag& cancel);

  // Constant after construction.
  const config::Account account_;
  const MessageSink sink_;
  Clock& clock_;
  const GameWindowTimings timings_;
  const bool login_enabled_;
  const std::shared_ptr<DevToolsBrowser> browser_;
  const std::shared_ptr<TrafficCapture> capture_;
  const LoginState login_state_;

  std::atomic<bool> ready_{false};
  std::atomic<bool> record_traffic_{false};
  BusyCount busy_;
  ReloadGate reload_gate_;
};

}  // namespace qv::game
