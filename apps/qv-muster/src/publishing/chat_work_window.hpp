// The window that the houses-chat jobs work through: the posting account's
// game page, with its chat operations, its lookup of a chat by name and
// the transport that carries its game requests.
//
// AccountWindow is the one implementation; the jobs' tests stand in for
// the page. Every member may be called from any thread.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "qv/game/chat_api.hpp"
#include "qv/game/game_transport.hpp"

namespace qv::muster {

class ChatWorkWindow {
 public:
  virtual ~ChatWorkWindow() = default;

  virtual std::string label() const = 0;
  virtual bool is_ready() const = 0;
  virtual bool is_busy() const = 0;
  // The chat user of the page; none when unknown.
  virtual std::optional<std::string> chat_user_of_window() = 0;
  virtual game::ChatApi& chat_api() = 0;
  // The URL of this account's one chat named `name` (trimmed, any case),
  // asked of the page each time.
  virtual game::ChatResult<std::string> find_chat(const std::string& name) = 0;
  // Re-reads the page's chat session (after a failure that may be a stale
  // session).
  virtual void refresh_chat_session() = 0;
  // The game requests through this window's page.
  virtual std::shared_ptr<game::GameTransport> transport() = 0;
};

}  // namespace qv::muster
