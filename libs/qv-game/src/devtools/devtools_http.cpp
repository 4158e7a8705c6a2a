// The DevTools HTTP endpoint through libcurl: one easy handle per request,
// no proxy (the endpoint is local), a time-out for the whole request.
#include "qv/game/devtools_http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include "devtools/json_members.hpp"

namespace qv::game {
namespace {

using nlohmann::json;

// libcurl wants its global set-up once before any handle is made.
void init_curl_once() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct EasyHandle {
  CURL* handle = curl_easy_init();
  ~EasyHandle() {
    if (handle) curl_easy_cleanup(handle);
  }
};

long as_curl_ms(std::chrono::milliseconds timeout) {
  return static_cast<long>(timeout.count() > 0 ? timeout.count() : 1);
}

// A host as it goes into a URL: an IPv6 literal needs brackets.
std::string url_host(const std::string& host) {
  if (host.find(':') != std::string::npos && host.front() != '[') return "[" + host + "]";
  return host;
}

}  // namespace

std::optional<HttpReply> devtools_get(const std::string& host, std::uint16_t port, const std::string& path,
                                      std::chrono::milliseconds timeout) {
  init_curl_once();
  EasyHandle easy;
  if (!easy.handle) return std::nullopt;
  const std::string url = fmt::format("http://{}:{}{}", url_host(host), port, path);
  HttpReply reply;
  curl_easy_setopt(easy.handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.handle, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy.handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.handle, CURLOPT_TIMEOUT_MS, as_curl_ms(timeout));
  curl_easy_setopt(easy.handle, CURLOPT_CONNECTTIMEOUT_MS, as_curl_ms(timeout));
  curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(easy.handle, CURLOPT_TCP_NODELAY, 1L);
  if (curl_easy_perform(easy.handle) != CURLE_OK) return std::nullopt;
  curl_easy_getinfo(easy.handle, CURLINFO_RESPONSE_CODE, &reply.status);
  if (reply.status >= 400) return std::nullopt;
  return reply;
}

std::optional<json> devtools_get_json(const std::string& host, std::uint16_t port, const std::string& path,
                                      std::chrono::milliseconds timeout) {
  auto reply = devtools_get(host, port, path, timeout);
  if (!reply) return std::nullopt;
  auto value = json::parse(reply->body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool tcp_port_open(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
  init_curl_once();
  EasyHandle easy;
  if (!easy.handle) return false;
  // A connect-only transfer: libcurl resolves, connects to the first
  // address and stops; the handle's cleanup closes the socket at once.
  const std::string url = fmt::format("http://{}:{}/", url_host(host), port);
  curl_easy_setopt(easy.handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.handle, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy.handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.handle, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(easy.handle, CURLOPT_CONNECTTIMEOUT_MS, as_curl_ms(timeout));
  curl_easy_setopt(easy.handle, CURLOPT_TIMEOUT_MS, as_curl_ms(timeout));
  return curl_easy_perform(easy.handle) == CURLE_OK;
}

DevToolsTarget DevToolsTarget::from_json(const json& target) {
  DevToolsTarget out;
  if (!target.is_object()) return out;
  out.id = detail::text_member(target, "id");
  out.type = detail::text_member(target, "type");
  out.url = detail::text_member(target, "url");
  out.title = detail::text_member(target, "title");
  out.websocket_url = detail::text_member(target, "webSocketDebuggerUrl");
  return out;
}

}  // namespace qv::game
