// The web services the external destinations talk to, played by one local
// HTTPS server on 127.0.0.1 that answers as each of them by Host header:
// discord.com and discordapp.com (webhooks), api.telegram.org (bots),
// api.callmebot.com (WhatsApp through CallMeBot) and graph.facebook.com
// (the WhatsApp Cloud API), and the suite's update site (kUpdateHost), which
// serves the files a test gives it by path.
//
// Clients reach it by connecting every host to 127.0.0.1:port() and
// trusting certificate_file(), a certificate for those host names made by
// the openssl command at start (in a temporary folder the destructor
// removes). Every request is recorded. Each host answers as scripted by its
// test (script()); a host without a script answers as its service does to
// a good request.
//
// The server runs on its own thread; the destructor stops it and closes
// every connection, unanswered ones included. Every member function is
// thread-safe.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv/base/result.hpp"

namespace qv::testing {

// The host names the stand-in answers for (and its certificate names).
inline const std::vector<std::string> kWebPeerHosts = {"discord.com",        "discordapp.com",
                                                       "api.telegram.org",   "api.callmebot.com",
                                                       "graph.facebook.com", "updates.quelvane.test"};
inline const std::string kUpdateHost = "updates.quelvane.test";
inline const std::string kUpdateSiteUrl = "https://updates.quelvane.test";

struct WebPeerRequest {
  std::string host;    // Host header without port, lower case
  std::string method;  // "GET", "POST"
  std::string target;  // path and query as sent
  std::map<std::string, std::string> headers;  // names lower case
  std::string body;
};

// How one host answers from now on.
struct WebPeerAnswer {
  int status = 200;
  // The body; every "{request_line}" in it becomes the request's method and
  // target ("POST /bot1:A/sendMessage"), as peers that quote the request in
  // their errors do.
  std::string body{};
  std::string content_type = "application/json";
  // Time before the answer goes out.
  std::chrono::milliseconds delay{0};
  // Redirects before the answer; each hop is a request of its own in
  // requests().
  int redirects = 0;
  int redirect_status = 302;
  // The host the redirects send to (one of kWebPeerHosts); empty: the
  // same host.
  std::string redirect_host{};
  // The request is never answered (the connection stays open).
  bool silent = false;
  // The body is announced whole but cut after this many bytes (the
  // connection drops).
  std::optional<std::size_t> cut_after{};
  // The first half of the body, this pause, then the rest.
  std::chrono::milliseconds pause_midway{0};
};

class WebPeerStandin {
 public:
  static Result<std::unique_ptr<WebPeerStandin>> start();
  ~WebPeerStandin();

  std::uint16_t port() const;
  std::string certificate_file() const;

  // Scripts `host` (one of kWebPeerHosts); replaces its earlier script.
  void script(const std::string& host, WebPeerAnswer answer);
  // Scripts every host the same way.
  void script_all(const WebPeerAnswer& answer);
  // The update site's answer for `target` ("/downloads/catalog.json");
  // a target it was not given answers 404.
  void serve_update(const std::string& target, WebPeerAnswer answer);

  // Every request so far, in arrival order.
  std::vector<WebPeerRequest> requests() const;

 private:
  struct Impl;
  explicit WebPeerStandin(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::testing
