// The game windows of the application state: one per enabled account, the
// flags of the jobs that open and connect them, and which of them post and
// how. GUI thread only; the windows themselves are shared with the jobs.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ui_event.hpp"
#include "qv/config/accounts.hpp"
#include "qv/config/json_values.hpp"

namespace qv::muster {

enum class MethodLabelForm { Parenthesised, Colon, Dash };

// The game windows and the jobs that open and connect them.
struct GameWindows {
  WindowList windows;  // one per enabled account, in account order
  // DevTools port to the post-through-socket flag of every publisher.
  std::map<std::uint16_t, bool> posting_ports;
  bool record_traffic = false;  // "record_traffic" of the section "muster"
  bool wrote_accounts = false;  // the accounts were read from a file we wrote ("Account 1")
  // A WindowsChanged list that arrived while a connection ran.
  std::optional<WindowList> pending_windows;
  bool connecting = false;     // a connection task runs
  bool auto_connect = false;   // ...started by the window watcher's list
  bool watcher_started = false;

  // The windows whose account posts (those whose port is in posting_ports),
  // or the first window alone when none is; empty without windows.
  WindowList posting_windows() const;
  // posting_windows() split, order kept: (WebSocket windows, screen windows).
  std::pair<WindowList, WindowList> posting_windows_by_method() const;
  // What `window` posts through: "WebSocket" or "Screen".
  const char* method_word(const AccountWindow& window) const;
  // The window's label with its post method word: "{} ({})", "{}: {}" or
  // "{} — {}".
  std::string method_label(const AccountWindow& window, MethodLabelForm form) const;
  // The windows ready to sweep, in account order.
  WindowList ready_windows() const;
};

// DevTools port to the post-through-socket flag of every publisher of `accounts`.
std::map<std::uint16_t, bool> posting_ports_of(const std::vector<config::Account>& accounts);
// The boolean "record_traffic" of the section "muster"; false when missing.
bool record_traffic_setting(const config::Json& settings);

}  // namespace qv::muster
