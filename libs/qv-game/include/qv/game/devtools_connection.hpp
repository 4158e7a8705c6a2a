// One WebSocket to a browser's DevTools endpoint, carrying commands of many
// sessions and the events they raise.
//
// A DevToolsConnection owns its socket and the one reader thread that runs
// all of its input and output. call() may be used by any number of threads
// at once: each call takes a fresh id from the id counter, which all
// sessions of the connection share, registers a one-shot reply slot under
// it and waits. A call always ends within its time-out, with the reply's
// "result", "<method>: <browser's message>", "<method> timed out" or
// "connection closed"; when the browser dies, every pending call ends at
// once. Event handlers run on the reader thread: they copy what they need,
// forward it and return, and never call() (a call from the reader thread
// fails at once instead of blocking the reader).
//
// Incoming messages are routed by "sessionId" first, then by "id"; the rest
// are events. Messages of a session nobody asked for are dropped.
//
// With a read time-out, a call that hears nothing at all from the peer for
// that long ends the connection; with a write time-out, a message that has
// not gone out in that time ends it too (call_checked() tells which).
//
// Opening succeeds only when the far end of the connection is a socket of
// this machine that belongs to the user the program runs as (asked of the
// connection itself after the handshake, before anything is sent): a
// DevTools port that another user's program holds, or took over since any
// earlier check, receives no command.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <optional>

#include <tl/expected.hpp>

#include "qv/base/result.hpp"

namespace qv::game {

// Receives one event: its "method" and its "params" (an empty object when
// absent). Runs on the reader thread.
using EventHandler = std::function<void(const std::string& method, const nlohmann::json& params)>;

// Runs once on the reader thread when the connection ends, whoever ended it.
using CloseHandler = std::function<void(const std::string& reason)>;

// The ids of every command on one connection; a DevToolsBrowser keeps one
// across reconnections so that ids never go back. The value is the last id
// used: the next command takes value + 1.
using IdCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

struct ConnectOptions {
  // Time for the TCP connection and the WebSocket handshake together.
  std::chrono::milliseconds connect_timeout{5000};
  // Largest message accepted from the browser (screenshots are large).
  std::size_t read_message_max = 512u * 1024u * 1024u;
  // Shared id source; empty means a counter of this connection alone.
  IdCounter ids;
  // A call that receives no message of any kind for this long ends the
  // connection; none: a call waits only for its own time-out.
  std::optional<std::chrono::milliseconds> read_timeout;
  // A message still not written after this long ends the connection; none:
  // writes wait as long as the socket takes.
  std::optional<std::chrono::milliseconds> write_timeout;
};

// Why a call failed, for callers that word each case themselves.
enum class CallFailure {
  refused,      // the browser answered with an error; the connection stays
  timed_out,    // no reply within the call's time-out; the connection stays
  send_failed,  // the command could not be written; the connection ended
  lost,         // the connection ended (closed, failed, or silent too long)
};

struct CallError {
  CallFailure kind = CallFailure::lost;
  // refused: "<method>: <browser's message>"; timed_out: "<method> timed
  // out"; send_failed and lost: the reason (the socket's error text, "no
  // message from the browser in <n>s", "connection closed").
  std::string message;
};

using CallResult = tl::expected<nlohmann::json, CallError>;

class DevToolsConnection;

// One session on a connection: the target the socket was opened on (empty
// id) or a target attached with "Target.attachToTarget" {"flatten": true}.
// A cheap handle; copies refer to the same session. Thread-safe like its
// connection; it keeps the connection alive.
class DevToolsSession {
 public:
  // Sends `method` on this session and waits for its reply. Always ends
  // within `timeout`: the result, "<method>: <browser's message>",
  // "<method> timed out", or "connection closed". on_event() handlers
  // run on the reader thread: copy, forward, return; never call().
  Result<nlohmann::json> call(std::string_view method, nlohmann::json params,
                              std::chrono::milliseconds timeout) const;
  // call() with the failure's kind kept.
  CallResult call_checked(std::string_view method, nlohmann::json params, std::chrono::milliseconds timeout) const;
  // Queues `method` on this session without waiting; its reply is dropped.
  // False when the connection has ended. Safe on the reader thread too.
  bool send(std::string_view method, nlohmann::json params) const;

  // Calls `handler` for every event of this session whose method equals
  // `method`, or for all of them when `method` is empty. Returns the id that
  // off() takes. Handlers run in the order they were added, one at a time;
  // a handler must not wait for a thread that may be calling off().
  std::uint64_t on_event(std::string method, EventHandler handler) const;

  const std::string& id() const { return session_id_; }

 private:
  friend class DevToolsConnection;
  DevToolsSession(std::shared_ptr<DevToolsConnection> connection, std::string session_id)
      : connection_(std::move(connection)), session_id_(std::move(session_id)) {}

  std::shared_ptr<DevToolsConnection> connection_;
  std::string session_id_;
};

class DevToolsConnection : public std::enable_shared_from_this<DevToolsConnection> {
 public:
  // Opens a WebSocket to `address` ("ws://host:port/devtools/..."). Errors:
  // "invalid CDP address: <address>", or the resolver's, connection's or
  // handshake's own text. No Origin header is sent.
  static Result<std::shared_ptr<DevToolsConnection>> open(const std::string& address,
                                                          ConnectOptions options = {});

  // Closes the socket and ends the reader thread.
  ~DevToolsConnection();

  DevToolsConnection(const DevToolsConnection&) = delete;
  DevToolsConnection& operator=(const DevToolsConnection&) = delete;

  // The session of the target the socket was opened on.
  DevToolsSession root();
  // The session `session_id` of this connection (from Target.attachToTarget).
  // Its events are delivered from now on; before, they were dropped.
  DevToolsSession session(std::string session_id);
  // Stops delivering events of `session_id` and forgets its handlers.
  void forget_session(const std::string& session_id);

  // call(), call_checked() and send() on the root session.
  Result<nlohmann::json> call(std::string_view method, nlohmann::json params,
                              std::chrono::milliseconds timeout);
  CallResult call_checked(std::string_view method, nlohmann::json params, std::chrono::milliseconds timeout);
  bool send(std::string_view method, nlohmann::json params);
  // on_event() on the root session.
  std::uint64_t on_event(std::string method, EventHandler handler);
  // Removes the handler with id `handler_id`, whichever session it is on.
  // Once off() returns, the handler is not running and will not run again,
  // unless off() was called from that handler itself.
  void off(std::uint64_t handler_id);
  // Adds a handler for the end of the connection. Added after the end, it
  // runs at once on the calling thread.
  void on_close(CloseHandler handler);

  // Sends a WebSocket close and ends every pending call with
  // "connection closed". Later calls fail at once. Idempotent.
  void close();
  // False once the socket has ended for any reason.
  bool is_open() const;

  // The last id handed out (shared with whoever shares the counter).
  std::uint64_t last_id() const;

  class Impl;

 private:
  friend class DevToolsSession;
  explicit DevToolsConnection(std::shared_ptr<Impl> impl);

  CallResult call_on(const std::string& session_id, std::string_view method, nlohmann::json params,
                     std::chrono::milliseconds timeout);
  bool send_on(const std::string& session_id, std::string_view method, nlohmann::json params);
  std::uint64_t on_event_of(const std::string& session_id, std::string method, EventHandler handler);

  // Constant after construction; the Impl is shared with the reader thread.
  std::shared_ptr<Impl> impl_;
};

}  // namespace qv::game
