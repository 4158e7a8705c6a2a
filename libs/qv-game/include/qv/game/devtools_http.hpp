// The browser's DevTools HTTP endpoint ("/json/version", "/json/list",
// "/json/activate/<id>") and the test whether anything listens on a port.
//
// Each call makes its own short-lived connection and ends within its
// time-out; none touches shared state, so any thread may call them. They
// never report: a failure answers nothing or false.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qv::game {

struct HttpReply {
  long status = 0;
  std::string body;
};

// GET "http://<host>:<port><path>" with `timeout` for the whole request.
// Nothing when the request fails, times out or the status is 400 or above.
// Requires: path begins with "/".
std::optional<HttpReply> devtools_get(const std::string& host, std::uint16_t port, const std::string& path,
                                      std::chrono::milliseconds timeout);

// devtools_get() with the body parsed as one JSON value; any failure gives
// nothing.
std::optional<nlohmann::json> devtools_get_json(const std::string& host, std::uint16_t port,
                                                const std::string& path, std::chrono::milliseconds timeout);

// True when a TCP connection to the first address of host:port succeeds
// within `timeout`; the connection is closed at once.
bool tcp_port_open(const std::string& host, std::uint16_t port,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

// One entry of "/json/list" with the keys the program reads; missing or
// non-text values read as empty.
struct DevToolsTarget {
  std::string id;
  std::string type;
  std::string url;
  std::string title;
  std::string websocket_url;  // "webSocketDebuggerUrl"

  static DevToolsTarget from_json(const nlohmann::json& target);
};

}  // namespace qv::game
