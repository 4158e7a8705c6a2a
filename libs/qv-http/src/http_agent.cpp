#include "qv/http/http_agent.hpp"

#include <curl/curl.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "qv/config/text.hpp"

namespace qv::http {
namespace {

constexpr const char* kTlsMissing = "TLS is not available";

// libcurl's global set-up, once per process; false when it failed.
bool init_curl_once() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// TLS is there when libcurl starts and was built with a TLS backend.
bool tls_available() {
  if (!init_curl_once()) return false;
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info != nullptr && (info->features & CURL_VERSION_SSL) != 0;
}

struct EasyHandle {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  curl_slist* connect_to = nullptr;
  ~EasyHandle() {
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);
    if (handle) curl_easy_cleanup(handle);
  }
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

long as_curl_ms(std::chrono::milliseconds timeout) { return static_cast<long>(timeout.count() > 0 ? timeout.count() : 1); }


bool starts_with_scheme(const std::string& url, std::string_view scheme) {
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return true;
}

// The name of a failure's kind. Only the kind: libcurl's own message names
// the URL, and the URL may hold a token or a key.
std::string failure_kind(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT: return "Bad URL";
    case CURLE_UNSUPPORTED_PROTOCOL: return "Unknown Scheme";
    case CURLE_COULDNT_RESOLVE_HOST: return "Dns Failed";
    case CURLE_COULDNT_CONNECT: return "Connection Failed";
    case CURLE_TOO_MANY_REDIRECTS: return "Too Many Redirects";
    case CURLE_WEIRD_SERVER_REPLY: return "Bad Status";
    case CURLE_BAD_CONTENT_ENCODING: return "Bad Header";
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY: return "Proxy failed to connect";
    case CURLE_OPERATION_TIMEDOUT: return "Timed Out";
    case CURLE_PARTIAL_FILE: return "Body Cut Short";
    case CURLE_RECV_ERROR: return "Receive Failed";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED: return "TLS Failed";
    default: return "Network Error";
  }
}

std::string network_error(std::string_view kind) { return fmt::format("network error ({})", kind); }

// Both URLs are "https" on the same host and port (host names compared
// ignoring case).
bool same_host(const std::string& from, const char* to) {
  struct Parts {
    std::string scheme, host, port;
  };
  const auto parts = [](const char* url) -> std::optional<Parts> {
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    std::optional<Parts> out;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      out = Parts{scheme, host, port};
      for (char& c : out->host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (char& c : out->scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(handle);
    return out;
  };
  const auto a = parts(from.c_str());
  const auto b = parts(to);
  return a && b && a->scheme == "https" && b->scheme == "https" && a->host == b->host && a->port == b->port;
}

// What every request shares: HTTPS only (redirects included), the redirect
// limit, the time-outs, the program's name and, in tests, the route to the
// stand-in.
void configure(EasyHandle& easy, const std::string& url, const HttpTimeouts& timeouts, const std::string& user_agent,
               const std::optional<HttpAgentTestRoute>& test_route) {
  CURL* h = easy.handle;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, HttpAgent::kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, as_curl_ms(timeouts.request));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, as_curl_ms(timeouts.connect));
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  if (test_route) {
    easy.connect_to = curl_slist_append(nullptr, fmt::format("::127.0.0.1:{}", test_route->port).c_str());
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, easy.connect_to);
    curl_easy_setopt(h, CURLOPT_CAINFO, test_route->ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr));  // only the test authority
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  }
}

// The state of one streamed GET, seen by libcurl's two callbacks.
struct Stream {
  CURL* handle = nullptr;
  BodyReader* reader = nullptr;
  bool location_seen = false;  // in the answer whose headers are arriving
  bool status_given = false;
  bool stopped = false;        // the reader ended the request
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::size_t stream_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* stream = static_cast<Stream*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    stream->location_seen = false;
  } else if (line.size() > 9 && std::equal(line.begin(), line.begin() + 9, "location:", [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
             })) {
    stream->location_seen = true;
  } else if (line == "\r\n" || line == "\n") {
    // The end of one answer's headers: a redirect that is followed, an
    // interim answer, or the final one.
    long status = 0;
    curl_easy_getinfo(stream->handle, CURLINFO_RESPONSE_CODE, &status);
    const bool followed = is_redirect(status) && stream->location_seen;
    if (status >= 200 && !followed && !stream->status_given) {
      stream->status_given = true;
      if (!stream->reader->on_status(static_cast<std::uint16_t>(status))) {
        stream->stopped = true;
        return 0;
      }
    }
  }
  return length;
}

std::size_t stream_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* stream = static_cast<Stream*>(user);
  const std::size_t length = size * count;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  for (std::size_t at = 0; at < length; at += HttpAgent::kBlockSize) {
    const std::size_t n = std::min(HttpAgent::kBlockSize, length - at);
    if (!stream->reader->on_block({bytes + at, n})) {
      stream->stopped = true;
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string user_agent_for(std::string_view program_name, std::string_view version) {
  std::string name(program_name);
  std::erase(name, ' ');
  return fmt::format("{}/{}", name, version);
}

HttpAgent::HttpAgent(HttpTimeouts timeouts, std::string user_agent, std::optional<HttpAgentTestRoute> test_route)
    : tls_failed_(!tls_available()),
      timeouts_(timeouts),
      user_agent_(std::move(user_agent)),
      test_route_(std::move(test_route)) {}

HttpAgent HttpAgent::without_tls(HttpTimeouts timeouts) {
  HttpAgent agent(timeouts, std::string());
  agent.tls_failed_ = true;
  return agent;
}

Result<HttpAnswer> HttpAgent::request(std::string_view method, const std::string& url, const HttpHeaders& headers,
                                      const std::optional<nlohmann::ordered_json>& body) {
  if (tls_failed_) return fail(kTlsMissing);
  // Credentials travel in these URLs: plain HTTP is never used.
  if (starts_with_scheme(url, "http://")) return fail(network_error("Insecure request attempted with https_only set"));
  EasyHandle easy;
  if (!easy.handle) return fail(network_error("Network Error"));
  CURL* h = easy.handle;

  for (const auto& [name, value] : headers) {
    easy.headers = curl_slist_append(easy.headers, fmt::format("{}: {}", name, value).c_str());
  }
  std::string payload;
  if (body) {
    easy.headers = curl_slist_append(easy.headers, "Content-Type: application/json");
    payload = body->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  // libcurl's own "Expect: 100-continue" would be a header we did not ask for.
  easy.headers = curl_slist_append(easy.headers, "Expect:");

  std::string received;
  configure(easy, url, timeouts_, user_agent_, test_route_);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
  const bool sends_body = body.has_value() || method == "POST";
  if (sends_body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  }
  const std::string method_text(method);
  if (method_text != (sends_body ? "POST" : "GET")) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_text.c_str());

  // Redirects are followed here, one hop at a time, and only to the same
  // host: these requests carry a token, a key or a webhook's secret path.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // The time-out covers the whole request, redirects included.
  const auto deadline = std::chrono::steady_clock::now() + timeouts_.request;
  std::string current = url;
  for (long hop = 0;; ++hop) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(network_error("Timed Out"));
    received.clear();
    curl_easy_setopt(h, CURLOPT_URL, current.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, as_curl_ms(left));
    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) return fail(network_error(failure_kind(code)));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    // A redirect elsewhere is not followed: the answer is the redirect's, a
    // status that no destination takes for a post. Nor is one that would
    // turn a post into a fetch (301, 302 and 303 do): the message would not
    // be posted, and the fetch's answer would pass for it.
    const bool keeps_request = !sends_body || status == 307 || status == 308;
    if (location == nullptr || !is_redirect(status) || !keeps_request || !same_host(current, location)) {
      HttpAnswer answer;
      answer.status = static_cast<std::uint16_t>(status);
      if (config::is_valid_utf8(received)) answer.body = std::move(received);
      return answer;
    }
    if (hop == kMaxRedirects) return fail(network_error("Too Many Redirects"));
    current = location;
  }
}

Result<void> HttpAgent::get_streamed(const std::string& url, BodyReader& reader) {
  if (tls_failed_) return fail(kTlsMissing);
  if (starts_with_scheme(url, "http://")) return fail(network_error("Insecure request attempted with https_only set"));
  EasyHandle easy;
  if (!easy.handle) return fail(network_error("Network Error"));
  CURL* h = easy.handle;
  configure(easy, url, timeouts_, user_agent_, test_route_);
  Stream stream{.handle = h, .reader = &reader};
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kBlockSize));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, stream_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &stream);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, stream_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &stream);
  const CURLcode code = curl_easy_perform(h);
  if (code == CURLE_OK || stream.stopped) return {};
  return fail(network_error(failure_kind(code)));
}

}  // namespace qv::http
