#include "app/game_windows_state.hpp"

#include <fmt/format.h>

namespace qv::muster {
namespace {

std::uint16_t port_of(const AccountWindow& window) { return window.game_window()->devtools_port(); }

// Whether `window`'s account posts through the game socket (else the screen).
bool via_socket(const std::map<std::uint16_t, bool>& posting_ports, const AccountWindow& window) {
  const auto it = posting_ports.find(port_of(window));
  return it != posting_ports.end() && it->second;
}

}  // namespace

const char* GameWindows::method_word(const AccountWindow& window) const {
  return via_socket(posting_ports, window) ? "WebSocket" : "Screen";
}

WindowList GameWindows::posting_windows() const {
  WindowList posting;
  for (const auto& window : windows) {
    if (posting_ports.count(port_of(*window)) != 0) posting.push_back(window);
  }
  if (posting.empty() && !windows.empty()) posting.push_back(windows.front());
  return posting;
}

std::pair<WindowList, WindowList> GameWindows::posting_windows_by_method() const {
  std::pair<WindowList, WindowList> split;
  for (const auto& window : posting_windows()) {
    (via_socket(posting_ports, *window) ? split.first : split.second).push_back(window);
  }
  return split;
}

std::string GameWindows::method_label(const AccountWindow& window, MethodLabelForm form) const {
  const char* word = method_word(window);
  switch (form) {
    case MethodLabelForm::Parenthesised:
      return fmt::format("{} ({})", window.label(), word);
    case MethodLabelForm::Colon:
      return fmt::format("{}: {}", window.label(), word);
    case MethodLabelForm::Dash:
      break;
  }
  return fmt::format("{} — {}", window.label(), word);
}

WindowList GameWindows::ready_windows() const {
  WindowList ready;
  for (const auto& window : windows) {
    if (window->is_ready()) ready.push_back(window);
  }
  return ready;
}

std::map<std::uint16_t, bool> posting_ports_of(const std::vector<config::Account>& accounts) {
  std::map<std::uint16_t, bool> ports;
  for (const auto& account : accounts) {
    if (account.publisher) ports[std::uint16_t(account.cdp_port)] = account.post_via_socket;
  }
  return ports;
}

}  // namespace qv::muster
