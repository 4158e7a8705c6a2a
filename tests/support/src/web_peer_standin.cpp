// The web peers' stand-in: scripts per host, the request log, and the
// answers of the services to a good request.
#include "qv/testing/web_peer_standin.hpp"

#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "game_standin_http.hpp"
#include "qv/platform/files.hpp"
#include "qv/testing/temp_dir.hpp"
#include "test_certificate.hpp"

namespace qv::testing {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHopPrefix = "/hop/";

// What each service answers to a good request.
WebPeerAnswer service_answer(const std::string& host) {
  if (host == "api.telegram.org") return {.body = R"({"ok":true,"result":{"message_id":1}})"};
  if (host == "api.callmebot.com") {
    return {.body = "<p>Message queued. You will receive it in a few seconds.</p>", .content_type = "text/html"};
  }
  if (host == "graph.facebook.com") return {.body = R"({"messages":[{"id":"wamid.1"}]})"};
  return {.body = R"({"id":"1","type":0})"};  // a Discord webhook with wait=true
}

std::string replace_all(std::string text, std::string_view from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

struct WebPeerStandin::Impl {
  fs::path temp_dir;
  fs::path certificate;
  fs::path key;
  std::unique_ptr<TlsHttpServer> server;

  mutable std::mutex mutex;
  std::map<std::string, WebPeerAnswer> scripts;  // Guarded by mutex.
  std::map<std::string, WebPeerAnswer> update_files;  // Guarded by mutex; by target.
  std::vector<WebPeerRequest> requests;          // Guarded by mutex.

  HttpDecision handle(const HttpRequest& request) {
    // Redirect hops: /hop/{n}{original target}.
    int hop = 0;
    std::string original = request.target;
    if (request.target.starts_with(kHopPrefix)) {
      const auto end = request.target.find('/', kHopPrefix.size());
      hop = std::atoi(request.target.substr(kHopPrefix.size(), end - kHopPrefix.size()).c_str());
      original = end == std::string::npos ? "/" : request.target.substr(end);
    }
    WebPeerAnswer answer;
    {
      std::lock_guard lock(mutex);
      requests.push_back({request.host, request.method, request.target, request.headers, request.body});
      if (request.host == kUpdateHost) {
        const auto it = update_files.find(original);
        answer = it != update_files.end() ? it->second : WebPeerAnswer{.status = 404, .body = "not found"};
      } else {
        const auto it = scripts.find(request.host);
        answer = it != scripts.end() ? it->second : service_answer(request.host);
      }
    }
    if (answer.silent) return {.response = std::nullopt};

    if (hop < answer.redirects) {
      const std::string& to = answer.redirect_host.empty() ? request.host : answer.redirect_host;
      const std::string location = fmt::format("https://{}{}{}{}", to, kHopPrefix, hop + 1, original);
      return {.response = HttpResponse{answer.redirect_status,
                                       {{"Location", location}, {"Content-Type", "text/plain"}},
                                       "moved"},
              .delay = answer.delay};
    }
    const std::string body =
        replace_all(answer.body, "{request_line}", fmt::format("{} {}", request.method, request.target));
    return {.response = HttpResponse{answer.status, {{"Content-Type", answer.content_type}}, body, answer.cut_after,
                                     answer.pause_midway},
            .delay = answer.delay};
  }
};

Result<std::unique_ptr<WebPeerStandin>> WebPeerStandin::start() {
  auto impl = std::make_unique<Impl>();
  std::string why;
  auto folder = make_unique_folder(fs::temp_directory_path(), "qv-web-peers-", &why);
  if (!folder) return fail("web peer stand-in: " + why);
  impl->temp_dir = std::move(*folder);
  impl->certificate = impl->temp_dir / "cert.pem";
  impl->key = impl->temp_dir / "key.pem";
  std::unique_ptr<WebPeerStandin> standin(new WebPeerStandin(std::move(impl)));
  Impl* raw = standin->impl_.get();
  if (auto made = make_test_certificate(raw->certificate, raw->key, kWebPeerHosts, "web peer stand-in"); !made) {
    return fail(made.error());
  }
  auto server = TlsHttpServer::start(raw->certificate, raw->key,
                                     [raw](const HttpRequest& request) { return raw->handle(request); });
  if (!server) return fail(server.error());
  raw->server = std::move(*server);
  return standin;
}

WebPeerStandin::WebPeerStandin(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebPeerStandin::~WebPeerStandin() {
  impl_->server.reset();
  std::error_code ignored;
  if (!impl_->temp_dir.empty()) fs::remove_all(impl_->temp_dir, ignored);
}

std::uint16_t WebPeerStandin::port() const { return impl_->server ? impl_->server->port() : 0; }

std::string WebPeerStandin::certificate_file() const { return impl_->certificate.string(); }

void WebPeerStandin::script(const std::string& host, WebPeerAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[host] = std::move(answer);
}

void WebPeerStandin::script_all(const WebPeerAnswer& answer) {
  for (const std::string& host : kWebPeerHosts) script(host, answer);
}

void WebPeerStandin::serve_update(const std::string& target, WebPeerAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->update_files[target] = std::move(answer);
}

std::vector<WebPeerRequest> WebPeerStandin::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace qv::testing
