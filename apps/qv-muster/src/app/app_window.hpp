// The application's handle of one account's game window.
//
// It holds the account's GameWindow (browser, DevTools connection, capture),
// a page transport over that window's capture and the sweep control that a
// search sweeps realms through, and it passes what the window reports to
// three callbacks: the window's messages, the game page's bridge calls and
// the progress of each realm sweep together with the realm being swept.
// Building one opens or contacts nothing.
//
// Shared by reference count between the GUI and every worker that uses the
// window; every member may be called from any thread. The callbacks run on
// the window's own threads (the opening thread, the capture reader, the
// sweep's request threads) and must be thread-safe.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "qv/config/accounts.hpp"
#include "qv/config/json_values.hpp"
#include "qv/game/game_window.hpp"
#include "search/sweeper.hpp"

namespace qv::muster {

struct WindowCallbacks {
  // One message of the window (opening, login, capture, posting).
  std::function<void(const std::string& message)> session_log;
  // One bridge call of the game page: method and parameters.
  std::function<void(const std::string& method, const nlohmann::json& params)> page_bridge;
  // After each answer of a realm sweep: the realm swept (none when the
  // window sweeps none) and the sweep's snapshot.
  std::function<void(std::optional<std::int64_t> realm, const SweepProgress& progress)> sweep_results;
};

class AppWindow {
 public:
  // A window for `account` reading the "browser" and "login" sections of
  // `settings`; nothing is opened. Cannot fail.
  static std::shared_ptr<AppWindow> create(config::Account account, const config::Json& settings,
                                           WindowCallbacks callbacks, game::GameWindowOptions options = {});

  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  // account_label of the account, taken once.
  const std::string& label() const { return label_; }
  bool is_ready() const { return game_->ready(); }
  // The traffic capture runs (the window can be connected and not yet ready).
  bool is_capturing() const;
  // Stops a sweep at its next check and closes the game window (capture
  // stopped, connection dropped, ready cleared). The browser stays open.
  void close();

  const std::shared_ptr<game::GameWindow>& game_window() const { return game_; }
  SweepControl& sweep_control() { return *sweep_; }
  std::uint16_t devtools_port() const { return game_->devtools_port(); }

  // The realm the window sweeps, or none.
  void set_current_realm(std::optional<std::int64_t> realm);
  std::optional<std::int64_t> current_realm() const;

 private:
  AppWindow() = default;

  // Constant after construction.
  std::string label_;
  std::shared_ptr<game::GameWindow> game_;
  std::shared_ptr<SweepControl> sweep_;

  std::atomic<std::int64_t> current_realm_{0};  // 0: none (realm numbers start at 1)
};

using WindowList = std::vector<std::shared_ptr<AppWindow>>;

}  // namespace qv::muster
