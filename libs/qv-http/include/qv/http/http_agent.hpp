// The HTTPS client on libcurl.
//
// HTTPS only, always verified (against the system's certificate store, or
// in tests against the test route's authority alone); a whole request,
// body included, may take the request time-out, connecting the connect
// time-out; redirects are followed, at most 5. request() carries
// credentials: it follows a redirect only to the same host and port, and
// for a post only one that keeps it a post (307, 308); any other redirect
// is not followed and is the answer, its status and body, which no
// destination takes for a post. A failure below HTTP gives
// "network error (<kind>)" with only the name of its kind, never the
// library's own message (it quotes the URL, and with it a token). When TLS
// cannot be set up, the agent still exists in its failed form and every
// request gives "TLS is not available". One libcurl handle per request, so
// any number of threads may share one agent.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qv/http/http_client.hpp"

namespace qv::http {

// For tests only: where the agent connects and which certificate it trusts.
// Never read from a setting or the environment: a redirected host would
// receive the tokens, and the updater would run what it downloaded.
struct HttpAgentTestRoute {
  std::uint16_t port = 0;   // Every host is reached at 127.0.0.1:port.
  std::string ca_file;      // The only certificate authority trusted.
};

struct HttpTimeouts {
  std::chrono::milliseconds request;  // the whole request, body included
  std::chrono::milliseconds connect;
};

// Receives a streamed body. Called on the requesting thread only.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // The final answer's status, once its headers are in (redirects already
  // followed). False: the body is not read and the request ends.
  virtual bool on_status(std::uint16_t status) = 0;
  // The next block of the body, 1 to kBlockSize bytes. False: the request
  // ends here.
  virtual bool on_block(std::span<const std::uint8_t> block) = 0;
};

// "{name without spaces}/{version}": how a program names itself in its
// requests ("Quelvane Mustergate", "1.5.3" give "QuelvaneMustergate/1.5.3").
std::string user_agent_for(std::string_view program_name, std::string_view version);

class HttpAgent : public HttpClient {
 public:
  static constexpr long kMaxRedirects = 5;
  // The largest block a BodyReader receives (also libcurl's receive buffer).
  static constexpr std::size_t kBlockSize = 65'536;

  // `user_agent` names the program in every request ("Name/version").
  HttpAgent(HttpTimeouts timeouts, std::string user_agent, std::optional<HttpAgentTestRoute> test_route = std::nullopt);

  // The failed form: every request gives "TLS is not available" (and none
  // is sent, so it names no program).
  static HttpAgent without_tls(HttpTimeouts timeouts);

  // True when this is the failed form.
  bool tls_failed() const { return tls_failed_; }

  Result<HttpAnswer> request(std::string_view method, const std::string& url, const HttpHeaders& headers,
                             const std::optional<nlohmann::ordered_json>& body) override;

  // GET `url`, handing the final answer's status and then its body, block by
  // block, to `reader`; nothing of the body is kept here. Success when the
  // answer ended or `reader` stopped it; otherwise the failure below HTTP,
  // before or after on_status (the reader knows which).
  Result<void> get_streamed(const std::string& url, BodyReader& reader);

 private:
  // Constant after construction.
  bool tls_failed_ = false;
  HttpTimeouts timeouts_;
  std::string user_agent_;
  std::optional<HttpAgentTestRoute> test_route_;
};

}  // namespace qv::http
