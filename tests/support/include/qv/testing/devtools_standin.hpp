// A scripted DevTools endpoint on 127.0.0.1 for tests that need a browser
// which misbehaves in ways a real one cannot be made to: one that never
// answers, stops reading, answers odd values, or answers "/json/version"
// without being a browser at all.
//
// It serves "/json/version" and "/json/list" (one page target "T1" titled
// "Quelvane") over plain HTTP and, unless told otherwise, upgrades
// "/devtools/..." to a WebSocket on which every command is recorded and
// answered by the test's `answer` function. Each connection has a thread of
// its own. start() and the destructor belong to the test's thread; the
// accessors may be called from any thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qv/base/result.hpp"

namespace qv::testing {

struct DevToolsStandinOptions {
  // False: the HTTP endpoints answer but a WebSocket upgrade gets 404, as
  // from a program that only pretends to be a browser.
  bool websocket = true;
  // Set: a WebSocket reads (and answers) this many commands, then reads
  // nothing more, so that a large enough message leaves the sender's write
  // blocked.
  std::optional<std::size_t> read_limit;
  // The reply to one command (without its "id"): {"result": ...} or
  // {"error": ...}; nothing leaves the command unanswered. Runs on the
  // connection's thread. Empty: {"result": {}} for every command.
  std::function<std::optional<nlohmann::json>(const nlohmann::json& command)> answer;
  // The port on 127.0.0.1 to listen on; 0 picks a free one.
  std::uint16_t port = 0;
};

class DevToolsStandin {
 public:
  static Result<std::unique_ptr<DevToolsStandin>> start(DevToolsStandinOptions options = {});
  ~DevToolsStandin();
  DevToolsStandin(const DevToolsStandin&) = delete;
  DevToolsStandin& operator=(const DevToolsStandin&) = delete;

  std::uint16_t port() const;
  // Every command received on any WebSocket, in order of arrival.
  std::vector<nlohmann::json> commands() const;
  // The methods of commands(), in order.
  std::vector<std::string> methods() const;
  // Waits up to `timeout` until at least `count` commands have arrived.
  bool wait_for_commands(std::size_t count, std::chrono::milliseconds timeout) const;
  // Ends every open WebSocket at once (the socket is shut down).
  void drop_connections();

  struct Impl;

 private:
  explicit DevToolsStandin(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::testing
