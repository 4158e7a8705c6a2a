// The browser of one game window: its DevTools port and profile folder, its
// start, and the control connection to its game tab with the page
// operations built on it (evaluation, navigation, reload, input,
// screenshots).
//
// A DevToolsBrowser is shared (std::shared_ptr) by the game window and every
// worker that drives the window; any thread may call any member. One mutex
// is held for a whole command (send()), so the commands of all threads on
// one window run one at a time; operations made of several commands (a
// click, typing) are not atomic as a whole. Errors of a command are texts
// (BrowserError); operations that answer nothing or false drop the text.
// The traffic capture opens its own connection to the same tab
// (open_tab_connection()), independent of this mutex.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "qv/base/clock.hpp"
#include "qv/base/result.hpp"
#include "qv/game/browser_settings.hpp"
#include "qv/game/devtools_connection.hpp"
#include "qv/game/devtools_http.hpp"
#include "qv/game/input.hpp"

namespace qv::game {

// The message of a failed DevTools operation, carried as a Result's error.
using BrowserError = std::string;

// The waits of the browser's start and of its control connection. Tests
// shorten them; the program uses the defaults.
struct BrowserTimings {
  std::chrono::milliseconds port_test{2000};          // is_port_open()
  std::chrono::milliseconds listener_check{3000};     // foreign_listener()'s own requests
  std::chrono::milliseconds launch_poll{300};         // pause before each endpoint try
  int launch_tries = 30;                              // endpoint tries after the start
  std::chrono::milliseconds launch_probe{1000};       // one "/json/version" try
  std::chrono::milliseconds version_probe{1000};      // "/json/version" before connecting
  std::chrono::milliseconds list_timeout{1500};       // "/json/list"
  std::chrono::milliseconds activate_timeout{2000};   // "/json/activate"
  std::chrono::milliseconds command{30000};           // command() and the page operations
  std::chrono::milliseconds screenshot{15000};        // "Page.captureScreenshot"
  std::chrono::milliseconds connect{5000};            // TCP + WebSocket handshake
  std::chrono::milliseconds read_silence{5000};       // a command hearing nothing from the tab
  std::chrono::milliseconds write{20000};             // one command going out
  std::chrono::milliseconds short_socket{3000};       // reload and close sockets
  std::chrono::milliseconds ready_poll{500};          // wait_ready_state() pause
  std::chrono::milliseconds navigate_ready{90000};    // navigate() with wait
};

// What the control connection heard of the tab since watch_page(): a new
// document or a navigation of its main frame, the end of an execution
// context, or the end of the connection itself. Events arrive on the
// connection's reader thread in the order the browser sent them, so once a
// command's reply is back, every event sent before it has been seen.
// Thread-safe; removes its listener when destroyed.
class PageWatch {
 public:
  ~PageWatch();
  PageWatch(const PageWatch&) = delete;
  PageWatch& operator=(const PageWatch&) = delete;

  // Names the main frame and the isolated world the watch stands for once
  // they are known; what happened to them since the watch began counts.
  void follow(std::string frame_id, std::int64_t context_id);
  // True once the tab may show another document than the one followed:
  // the main frame started or asked for a navigation, committed a new
  // document or reopened it; the world ended; every context was cleared;
  // the page crashed or was detached; or the connection ended (a
  // reconnection would miss events).
  bool changed() const;

  struct State;  // what the listener recorded; opaque to callers

 private:
  friend class DevToolsBrowser;
  PageWatch(std::shared_ptr<DevToolsConnection> connection, std::shared_ptr<State> state, std::uint64_t handler);

  std::shared_ptr<DevToolsConnection> connection_;
  std::shared_ptr<State> state_;
  std::uint64_t handler_ = 0;
};

// Asked before each key event of typed text; false stops the typing there.
using KeyCheck = std::function<bool()>;

// Where the program looks for a browser and how it starts one.
struct LaunchOptions {
  // Switches put before the start address, after the fixed ones (the test
  // harness adds headless mode here).
  std::vector<std::string> extra_arguments;
  // Where the browser's standard output and error go; empty discards them.
  std::filesystem::path output_file;
};

class DevToolsBrowser {
 public:
  DevToolsBrowser(BrowserSettings settings, std::uint16_t devtools_port, std::filesystem::path profile_folder,
                  Clock& clock = system_clock(), BrowserTimings timings = {}, LaunchOptions launch_options = {});
  ~DevToolsBrowser();

  DevToolsBrowser(const DevToolsBrowser&) = delete;
  DevToolsBrowser& operator=(const DevToolsBrowser&) = delete;

  const BrowserSettings& browser_settings() const { return settings_; }
  std::uint16_t devtools_port() const { return port_; }
  const std::filesystem::path& profile_folder() const { return profile_folder_; }

  // --- Start ---------------------------------------------------------------

  // True when something accepts a TCP connection on the DevTools host and
  // port within 2 s.
  bool is_port_open() const;

  // Whether what listens on the open DevTools port may be used as the
  // user's own browser: nothing when it belongs to this process's user and
  // answers as a DevTools endpoint (a browser-wide WebSocket that answers
  // "Browser.getVersion"); otherwise the message saying why not. A local
  // program of another user, or one that only pretends to be a browser,
  // would otherwise receive everything typed into the window.
  std::optional<std::string> foreign_listener() const;

  // "port <n> belongs to a program of another user; it is not used." when
  // a socket of another user listens on the DevTools port now; nothing
  // otherwise (also when nothing listens). Cheap: asks the system's socket
  // table only.
  std::optional<std::string> port_of_another_user() const;

  // Starts the browser on this port and profile with `start_address` (the
  // game page when empty) and waits for its DevTools endpoint. True at once,
  // starting nothing, when the port is already open by the user's own
  // browser (foreign_listener()); true after the start even when the
  // endpoint never answered. False, with one "[Error] ..." line on standard
  // error, when the open port is not the user's browser, no browser is
  // found, the profile folder (made owner-only) cannot be made or the
  // process does not start.
  bool launch(const std::optional<std::string>& start_address = std::nullopt);

  // The process id of the browser this object started, when it did.
  std::optional<int> launched_pid() const;
  // Ends the browser this object started, by its process id, and forgets
  // it; nothing when it started none. For a browser that cannot be used,
  // such as one that found its DevTools port taken.
  void end_launched();

  // --- Control connection ----------------------------------------------------

  // (Re)opens the control connection to the game tab. False, with an
  // "[Error] Failed to connect the CDP websocket: ..." line when the socket
  // or its set-up commands failed (a socket whose far end is not the user's
  // own is refused before anything is sent, whatever foreign_listener()
  // said earlier), or plain false when no tab answers.
  bool connect();
  // Closes the control connection; harmless when there is none.
  void disconnect();
  bool connected() const;

  // Sends one command on the control connection, opening it first when
  // there is none, and waits up to `timeout`. Errors: "No active CDP
  // connection.", "<method>: <browser's message>" (connection kept),
  // "Timeout waiting for response from <method>.", "Failed to send
  // <method>: <reason>" (not written within 20 s) and "CDP connection lost
  // during <method>: <reason>" (the socket failed, or 5 s passed with no
  // message at all from the tab); after these three the connection is
  // dropped and the next send reconnects.
  Result<nlohmann::json> send(std::string_view method, nlohmann::json params, std::chrono::milliseconds timeout);
  // send() with the 30 s command time-out.
  Result<nlohmann::json> command(std::string_view method, nlohmann::json params);

  // The page's device pixel ratio, read once per connection; 1.0 before.
  double device_pixel_ratio() const;

  // --- Page operations -------------------------------------------------------

  // The value of `script` (promises awaited), or nothing when the command
  // failed, the script threw or the value is null or undefined. With a
  // `context_id` (an isolated world of Page.createIsolatedWorld) the script
  // runs there, out of reach of the page's own globals.
  std::optional<nlohmann::json> evaluate(std::string_view script, std::optional<std::int64_t> context_id = {});
  // evaluate() with the error kept: the script's exception text, or the
  // command's error.
  Result<nlohmann::json> evaluate_checked(std::string_view script, std::optional<std::int64_t> context_id = {});

  // Polls "document.readyState" until it is "complete" or `timeout` passes.
  bool wait_ready_state(std::chrono::milliseconds timeout);
  // Polls the boolean `expression` every `poll` until true or `timeout`.
  bool wait_until(std::string_view expression, std::chrono::milliseconds timeout, std::chrono::milliseconds poll);

  // Navigates the tab to `address` (the game page when empty); with `wait`,
  // then waits up to 90 s for the page to be complete (that result unused).
  Result<void> navigate(const std::optional<std::string>& address, bool wait);

  // The first page target whose address, or else title, holds "quelvane".
  std::optional<DevToolsTarget> find_game_target() const;
  // Brings the game tab to the front through "/json/activate/<id>".
  bool activate_tab() const;
  // Drops the control connection and reloads the game tab over a socket of
  // its own, accepting a dialog that may block the page first. True once
  // the reload was sent, answered or not.
  bool reload_page();
  // Drops the control connection and asks the browser to close itself.
  // True when the command was sent.
  bool close_browser();

  // Starts watching the control connection's tab (opening the connection
  // when there is none); nothing when no connection can be had.
  std::shared_ptr<PageWatch> watch_page();

  // A new connection of its own to the tab the control connection would
  // choose (for the traffic capture). Not guarded by the command mutex.
  Result<std::shared_ptr<DevToolsConnection>> open_tab_connection() const;

  // --- Input and screenshots -------------------------------------------------

  // The box of the first element matching `selector`; nothing when none
  // matches or it has no width or height. With a `context_id` the lookup
  // runs in that isolated world (see evaluate()).
  std::optional<Rect> element_rect(const std::string& selector, std::optional<std::int64_t> context_id = {});
  // window.innerWidth and innerHeight; 0 for a size that is not an integer.
  ViewportSize viewport_size();

  Result<void> move_mouse(double x, double y);
  // Moves, then presses and releases the left button `count` times.
  Result<void> click(double x, double y, std::chrono::milliseconds delay_after, int count = 1);
  // Presses and releases a named key ("Tab", "Enter", "Escape", "Backspace",
  // any other name with key code 0). "Enter" carries the text "\r" so that
  // a plain form submits.
  Result<void> key_event(const std::string& key, std::chrono::milliseconds delay_after);
  // Control+A.
  Result<void> select_all();
  // Control+A, then Backspace.
  Result<void> clear_field();
  // Types `text` (UTF-8) one character at a time. With a `check`, it is
  // asked before each key event (a character's press and its release) and
  // a false answer stops the typing with an error, the key not sent.
  Result<void> type_text(const std::string& text, std::chrono::milliseconds delay_after_each,
                         const KeyCheck& check = {});

  // PNG of the clip in CSS pixels, one image pixel per CSS pixel; nothing
  // for a width or height below 1 or on any failure.
  std::optional<std::vector<std::uint8_t>> screenshot(std::int64_t x, std::int64_t y, std::int64_t width,
                                                      std::int64_t height);
  std::optional<std::vector<std::uint8_t>> screenshot_viewport();

 private:
  struct ControlState;

  // Requires: mutex_ held.
  bool open_connection_locked();
  void drop_connection_locked();

  // Constant after construction.
  const BrowserSettings settings_;
  const std::uint16_t port_;
  const std::filesystem::path profile_folder_;
  Clock& clock_;
  const BrowserTimings timings_;
  const LaunchOptions launch_options_;

  // Guarded by mutex_ (held for a whole command).
  mutable std::mutex mutex_;
  std::unique_ptr<ControlState> state_;
};

// --- Free functions of the start ---------------------------------------------

// The browser to start: the custom path when it exists, else the first of
// the usual places that exists (the Windows table through the platform
// layer's folders, then chromium, google-chrome, microsoft-edge and
// brave-browser on PATH and in their usual folders).
std::optional<std::filesystem::path> find_browser_executable(const BrowserSettings& settings);

// "%NAME%" replaced by the environment variable's value; an unset name is
// kept with its percent signs, a lone "%" and the rest are copied.
std::string expand_environment(const std::string& path);

// An argument as it goes on a Windows command line, read back unchanged
// by the program's parser (platform::quote_argument): unchanged when it is
// not empty and holds no space, tab, line break or double quote; otherwise
// in double quotes, each '"' as '\"', and the backslashes before a '"' or
// the closing quote doubled, so a profile folder ending in "\" cannot
// swallow the arguments after it.
std::string quote_argument(const std::string& argument);

// The switches of a launch, in order, ending with the start address.
std::vector<std::string> launch_arguments(const BrowserSettings& settings, std::uint16_t port,
                                          const std::filesystem::path& profile_folder,
                                          const std::string& start_address,
                                          const std::vector<std::string>& extra_arguments);

// The tab the control connection uses: the first whose address (lower
// case) holds `filter` or whose title holds "quelvane"; else the first
// "page" whose address does not begin with "chrome-"; else nothing.
std::optional<DevToolsTarget> choose_control_target(const nlohmann::json& list, const std::string& filter);

}  // namespace qv::game
