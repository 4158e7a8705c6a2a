// The HTTPS server under the stand-ins: TLS over TCP on 127.0.0.1,
// HTTP/1.1 with keep-alive, one handler for every request, and optionally
// secure WebSockets on the same port.
//
// The handler runs on the server's one thread and decides per request:
// answer (after an optional delay) or never answer. A request left
// unanswered keeps its connection open until the client closes it or the
// server stops. No Beast type shows here: Beast lives in one source file.
// start() and the destructor may be called from any thread; the handler is
// only ever called on the server thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/base/result.hpp"

namespace qv::testing {

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path and query as sent
  std::string host;    // Host header without port, lower case
  std::map<std::string, std::string> headers;  // names lower case
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Faults of the body, for download tests. With `cut_after` the answer
  // announces the whole body but sends only that many bytes and then drops
  // the connection. With `pause_midway` the first half of the body goes
  // out, then the rest after the pause.
  std::optional<std::size_t> cut_after{};
  std::chrono::milliseconds pause_midway{0};
};

struct HttpDecision {
  // nullopt: the request is never answered.
  std::optional<HttpResponse> response;
  // Time to wait before the answer goes out.
  std::chrono::milliseconds delay{0};
};

using HttpHandler = std::function<HttpDecision(const HttpRequest&)>;

// Percent-decoded text; with `plus_is_space` a "+" is a space, as in form
// fields.
std::string percent_decode(std::string_view text, bool plus_is_space = false);
// The named fields of "a=1&b=2" (a form body or a query), decoded; fields
// without a name are left out.
std::map<std::string, std::string> decode_fields(std::string_view text, bool plus_is_space);

// One accepted WebSocket. send() and close() may be called from any thread;
// they are carried out on the server thread, sends in order.
class WsConnection {
 public:
  virtual ~WsConnection() = default;
  virtual void send(std::string text) = 0;
  virtual void close() = 0;
};

// The WebSocket face; without on_open every upgrade is refused with 404.
// Called on the server thread.
struct WsHandlers {
  // An upgrade request was accepted.
  std::function<void(const std::shared_ptr<WsConnection>&, const HttpRequest&)> on_open;
  std::function<void(const std::shared_ptr<WsConnection>&, const std::string& text)> on_text;
  std::function<void(const std::shared_ptr<WsConnection>&)> on_close;
};

class TlsHttpServer {
 public:
  // Binds 127.0.0.1 port 0 with the PEM certificate and key and starts the
  // server thread.
  static Result<std::unique_ptr<TlsHttpServer>> start(const std::filesystem::path& certificate,
                                                      const std::filesystem::path& key,
                                                      HttpHandler handler, WsHandlers websocket = {});
  // Stops the thread and closes every connection.
  ~TlsHttpServer();

  std::uint16_t port() const;

 private:
  struct Impl;
  explicit TlsHttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::testing
