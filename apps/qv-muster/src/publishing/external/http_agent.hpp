// The HTTP client of the external destinations, on libcurl.
//
// HTTPS only, verified against the system's certificate store; a whole
// request may take `request_timeout` (10 s), connecting `connect_timeout`
// (30 s); redirects are followed, at most 5, and only to the same host
// and port over HTTPS, and for a POST only those that keep it a POST (307,
// 308). Any other redirect is not followed: its status and body are the
// answer, which no destination counts as posted. A failure below HTTP gives
// "network error (<kind>)" with only the name of its kind, never the
// library's own message (it quotes the URL, and with it a token). When TLS
// cannot be set up, the agent still exists in its failed form and every
// request gives "TLS is not available". One libcurl handle per request, so
// any number of threads may share one agent.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "publishing/external/http_client.hpp"

namespace qv::muster {

// For tests only: where the agent connects and which certificate it trusts.
// Never read from a setting or the environment: a redirected host would
// receive the tokens.
struct HttpAgentTestRoute {
  std::uint16_t port = 0;   // Every host is reached at 127.0.0.1:port.
  std::string ca_file;      // The only certificate authority trusted.
};

class HttpAgent : public HttpClient {
 public:
  static constexpr std::chrono::milliseconds kRequestTimeout{10'000};
  static constexpr std::chrono::milliseconds kConnectTimeout{30'000};
  static constexpr long kMaxRedirects = 5;

  explicit HttpAgent(std::chrono::milliseconds request_timeout = kRequestTimeout,
                     std::chrono::milliseconds connect_timeout = kConnectTimeout,
                     std::optional<HttpAgentTestRoute> test_route = std::nullopt);

  // The failed form: every request gives "TLS is not available".
  static HttpAgent without_tls();

  // True when this is the failed form.
  bool tls_failed() const { return tls_failed_; }

  Result<HttpAnswer> request(std::string_view method, const std::string& url, const HttpHeaders& headers,
                             const std::optional<nlohmann::ordered_json>& body) override;

 private:
  // Constant after construction.
  bool tls_failed_ = false;
  std::chrono::milliseconds request_timeout_;
  std::chrono::milliseconds connect_timeout_;
  std::optional<HttpAgentTestRoute> test_route_;
};

// The agent with the real time-outs and no test route.
std::unique_ptr<HttpAgent> new_http_agent();

}  // namespace qv::muster
