// One game window per enabled account, each with its own page transport
// and one-worker player scanner, reporting over one status channel.
//
// WindowSet::build reads the suite's accounts file and creates, for every
// enabled account in file order, a GameWindow that is not connected (no
// browser is started or contacted), a PageTransport over its traffic
// capture and a PlayerScanner with one worker. What a window logs arrives on
// the channel as WindowStatusEvent::Status; every progress report of its
// scanner, put into words by the set's formatter, as
// WindowStatusEvent::Message. After each event the wake callback asks the
// GUI for a frame (the library knows no toolkit). A send to a closed
// channel is dropped.
//
// The set belongs to its owner's thread; the handles, the sender and the
// callbacks may be used from any thread (the wake callback and the
// formatter must be thread-safe).
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "qv/base/channel.hpp"
#include "qv/config/json_values.hpp"
#include "qv/game/game_window.hpp"
#include "qv/game/page_transport.hpp"
#include "qv/players/scanner.hpp"

namespace qv::players {

struct WindowStatusEvent {
  // A line the window logged.
  struct Status {
    std::string label;
    std::string text;
  };
  // A progress report of the window's scanner, as text.
  struct Message {
    std::string label;
    std::string text;
  };
  std::variant<Status, Message> event;
};

using WindowStatusSender = std::shared_ptr<Channel<WindowStatusEvent>>;
// Asks the GUI for a new frame; called on any thread, never blocks.
using WakeCallback = std::function<void()>;
// A scan progress report in words.
using ProgressFormatter = std::function<std::string(const ScanProgress&)>;
// Receives a window's label and its scanner's progress.
using WindowMessageSink = std::function<void(const std::string& label, const ScanProgress&)>;

class WindowHandle {
 public:
  // The page transport over `window`'s capture and a one-worker scanner
  // whose progress goes to `message` with the window's label (no progress
  // reports without one).
  static std::shared_ptr<WindowHandle> create(std::shared_ptr<game::GameWindow> window, WindowMessageSink message);

  const std::shared_ptr<game::GameWindow>& game_window() const { return game_window_; }
  const std::shared_ptr<game::PageTransport>& transport() const { return transport_; }
  const std::shared_ptr<PlayerScanner>& scanner() const { return scanner_; }

 private:
  WindowHandle() = default;

  // Constant after construction.
  std::shared_ptr<game::GameWindow> game_window_;
  std::shared_ptr<game::PageTransport> transport_;
  std::shared_ptr<PlayerScanner> scanner_;
};

class WindowSet {
 public:
  // Never fails: an accounts file that cannot be read gives a set without
  // windows. `settings` is read for its "browser" and "login" sections (an
  // empty object gives every default); `options` reach each GameWindow.
  static WindowSet build(const std::filesystem::path& accounts_file, const config::Json& settings,
                         WindowStatusSender status_sender, WakeCallback wake, ProgressFormatter formatter,
                         game::GameWindowOptions options = {});

  // Closes every window (capture stopped, connection dropped, ready
  // cleared), in order; with `close_browser` each window's browser is also
  // asked to close. Harmless on windows never opened.
  void stop_all(bool close_browser);

  const std::vector<std::shared_ptr<WindowHandle>>& handles() const { return handles_; }
  // Window label -> status text; "stopped" for each when built.
  const std::map<std::string, std::string>& statuses() const { return statuses_; }

 private:
  WindowStatusSender status_sender_;
  std::vector<std::shared_ptr<WindowHandle>> handles_;
  std::map<std::string, std::string> statuses_;
  WakeCallback wake_;
};

}  // namespace qv::players
