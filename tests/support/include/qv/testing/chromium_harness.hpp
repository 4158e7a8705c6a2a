// A headless Debian chromium for browser tests and benchmarks.
//
// ChromiumHarness::start() runs /usr/bin/chromium headless on a free
// DevTools port with a fresh temporary profile and waits until
// "/json/version" answers. The destructor ends the browser by its process
// id and removes the profile. One harness belongs to one test and is used
// from that test's thread only.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv/base/result.hpp"
#include "qv/testing/chat_standin.hpp"

namespace qv::testing {

struct ChromiumOptions {
  // When set, quelvane.test and *.quelvane.test resolve to 127.0.0.1 with
  // this port (the game stand-in's).
  std::optional<std::uint16_t> game_port;
  // When set, the hosts of the chat stand-in's domain and of its look-alike
  // domain (chat_standin.hpp) resolve to 127.0.0.1 with this port.
  std::optional<std::uint16_t> chat_port;
  // The chat stand-in's domain (its own unless it serves the real one).
  std::string chat_domain = std::string(kChatStandinDomain);
  // Page the browser opens; "about:blank" when empty.
  std::string start_url;
  // Viewport of the headless window.
  int window_width = 1280;
  int window_height = 800;
  // How long start() waits for the DevTools endpoint.
  std::chrono::milliseconds startup_timeout{30000};
  // More switches, appended after the fixed ones.
  std::vector<std::string> extra_arguments;
};

class ChromiumHarness {
 public:
  // Starts chromium and waits for its endpoint. Fails when /usr/bin/chromium
  // is missing, does not start, or does not answer in time (the process is
  // then ended and the profile removed).
  static Result<std::unique_ptr<ChromiumHarness>> start(ChromiumOptions options = {});

  // The switches every test browser gets besides the port, profile and
  // start page: headless, no GPU, no QUIC, no first-run or background
  // traffic, certificate errors ignored, one host mapping for the stand-ins
  // whose ports are set (the chat stand-in's under `chat_domain`), and
  // --no-sandbox when running as root.
  static std::vector<std::string> headless_arguments(const std::optional<std::uint16_t>& game_port,
                                                     const std::optional<std::uint16_t>& chat_port = std::nullopt,
                                                     const std::string& chat_domain = std::string(kChatStandinDomain));

  // A port on 127.0.0.1 that was free a moment ago.
  static std::uint16_t free_port();

  ~ChromiumHarness();
  ChromiumHarness(const ChromiumHarness&) = delete;
  ChromiumHarness& operator=(const ChromiumHarness&) = delete;

  std::uint16_t port() const { return port_; }
  int pid() const { return pid_; }
  const std::filesystem::path& profile() const { return profile_; }
  // "ws://127.0.0.1:<port>/devtools/browser/..." from /json/version.
  const std::string& browser_websocket_url() const { return browser_ws_; }

  // Kills the browser at once (SIGKILL) and reaps it. Idempotent.
  void kill();
  bool alive() const;

 private:
  ChromiumHarness() = default;

  std::uint16_t port_ = 0;
  int pid_ = -1;
  std::filesystem::path profile_;
  std::string browser_ws_;
  bool reaped_ = false;
};

// Waits until "/json/version" on 127.0.0.1:`port` answers 200, up to
// `timeout`. Returns its "webSocketDebuggerUrl".
Result<std::string> wait_for_devtools(std::uint16_t port, std::chrono::milliseconds timeout);

// Removes a browser profile folder, retrying briefly while the exiting
// browser still writes into it.
void remove_profile(const std::filesystem::path& profile);

}  // namespace qv::testing
