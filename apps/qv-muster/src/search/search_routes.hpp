// The interfaces through which an auto search reaches the game windows and
// the publishing routes, and the records they hand back.
//
// The account window implements SearchWindow, the external destinations
// ExternalSender and a window's screen route ScreenPoster (RealmDirectory,
// the fourth, lives with the realm list). The run, its window workers and its posters call
// them from their own threads: every implementation must accept calls from
// several threads at once. The records are plain values.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "search/realm_list.hpp"
#include "search/sweeper.hpp"

namespace qv::muster {

// One destination that received a house.
struct PostedEntry {
  std::optional<std::uint64_t> ms;  // How long the send took, when measured.
  std::string name;                 // The chat name as given, or an external destination's name.
  std::string route;                // "socket" (game chat), "external" or "screen".

  bool operator==(const PostedEntry&) const = default;
};

// A chat (or route label) that did not get the house, with the error text.
using FailedChat = std::pair<std::string, std::string>;

// The result of posting one house through one window's game chat or screen route.
struct PostOutcome {
  std::vector<PostedEntry> posted;   // What went out.
  std::vector<FailedChat> failed;    // Chats that failed, with their errors.
  bool any_posted = false;           // At least one chat was posted.
};

// The outcome of one external destination for one message.
struct DestinationResult {
  std::string name;                   // "Discord", "Telegram" or "WhatsApp".
  std::optional<std::uint64_t> ms;    // Elapsed whole milliseconds, on success.
  std::string error;                  // The error text, on failure.

  bool ok() const { return ms.has_value(); }
};

// One account's game window as the auto search uses it (shared by reference
// count with the GUI and every worker). label(), is_ready(), is_busy() and
// page_problem() are quick reads that never block: the posters ask them
// while they hold the pending posts' lock.
class SearchWindow {
 public:
  virtual ~SearchWindow() = default;
  virtual std::string label() const = 0;
  // The window can be used for game requests.
  virtual bool is_ready() const = 0;
  // Clears the ready flag and returns its previous value.
  virtual bool take_ready() = 0;
  // The window is reloading or reconnecting.
  virtual bool is_busy() const = 0;
  virtual void set_busy(bool busy) = 0;
  // The page's crash or freeze text; empty when the page has no problem.
  virtual std::string page_problem() const = 0;
  virtual void set_current_realm(std::optional<std::int64_t> realm) = 0;
  // Sweeps one realm through this window (sweep_realm over its control).
  virtual SweepProgress sweep_realm(const SweepRequest& request) = 0;
  // The sweep in progress stops before its next request.
  virtual void request_stop() = 0;
  // Reloads the page; true when the window is ready again. Ends early once
  // `cancel` is set.
  virtual bool reload(StopFlag cancel) = 0;
  // Posts the house in each named chat of the game.
  virtual PostOutcome post_house(std::int64_t k, std::int64_t x, std::int64_t y,
                                 const std::vector<std::string>& chats, StopFlag cancel) = 0;
  // The chats of `chats` that were not found, with the error text; empty
  // when all were.
  virtual std::vector<FailedChat> resolve_chats(const std::vector<std::string>& chats,
                                                StopFlag cancel) = 0;
  // The page has no problem and the game answered within the last 30 s.
  virtual bool network_alive() const = 0;
};

// The external destinations (Discord, Telegram, WhatsApp) as the posters use them.
class ExternalSender {
 public:
  virtual ~ExternalSender() = default;
  // At least one destination is switched on.
  virtual bool is_enabled() const = 0;
  // One result per destination that is switched on, in their fixed order.
  virtual std::vector<DestinationResult> send_house(const HouseRecord& house) = 0;
};

// One window's screen route as the screen posters use it.
class ScreenPoster {
 public:
  virtual ~ScreenPoster() = default;
  // The route has at least one active chat to post in.
  virtual bool is_enabled() const = 0;
  // The route's name (the window's label).
  virtual std::string name() const = 0;
  // Posts the house through the screen; ends early once `stop` is set.
  virtual PostOutcome post(const HouseRecord& house, StopFlag stop) = 0;
};

}  // namespace qv::muster
