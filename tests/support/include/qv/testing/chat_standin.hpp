// The local chat service: one HTTPS server on 127.0.0.1 that plays the
// game's chat service for the browser tests, with its two faces on the
// hosts of its domain (kChatStandinDomain):
//
//   wss://ws-<app>.<domain>/?user_id=<id>   the chat socket. On connect it
//       sends "LOGI" with the user's session key ({"user_id", "nickname",
//       "key"}), or a login refusal ({"error": true, "code", "message"})
//       when one is set or the user is unknown. Each "MESG" line is, as
//       scripted: acknowledged (the message is stored in its channel and
//       echoed as "MESG" with "req_id", "msg_id" and "created_at"), refused
//       ("EROR" with "req_id", "code", "message"; nothing stored) or left
//       unanswered (nothing stored).
//   https://api-<app>.<domain>/v3/...       the REST service: a model of
//       channels (name, custom type, public), members with their
//       "memberInfo" metadata and roles, bans and messages; every request
//       but a preflight needs a valid "Session-Key", else 401. Paths:
//       users/{id}/my_group_channels, group_channels (list, create),
//       group_channels/{url} (delete), .../members, .../ban (list, add; a
//       ban ends the membership), .../ban/{id} (remove), .../invite,
//       .../messages (list), .../messages/{id} (delete). Listings page
//       with "limit", "token" and an answer's "next". Faults on demand:
//       401, 403, 503 (not JSON) and 429 "Too many requests" (code 500910).
//
// Any other host mapped here (the look-alike domain) gets 404 for every
// request and the same socket as the service, so a test sees what a
// careless client would have sent it. Every request and socket line is
// recorded. The certificate is made by the openssl command at start.
// Every member function is thread-safe.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/base/result.hpp"

namespace qv::testing {

inline constexpr std::string_view kChatStandinDomain = "chatservice.test";
// A domain that looks like the service's to a careless host test:
// ws-<app>.chatservice.test.lookalike.test and the like.
inline constexpr std::string_view kChatLookalikeDomain = "lookalike.test";

struct ChatStandinOptions {
  // The service's application id (host names use it in lower case).
  std::string app_id = "7C1A-QV";
  // The domain its hosts live under: the stand-in's own, or the service's
  // real one for a test of the real program, whose browser maps that
  // domain's hosts here.
  std::string domain = std::string(kChatStandinDomain);
};

// How the socket answers MESG lines.
enum class MesgReply { acknowledge, refuse, ignore };

enum class RestFault {
  unauthorized,       // 401 {"message": "Unauthorized", "code": 400401}
  forbidden,          // 403 {"message": "Forbidden", "code": 7}
  unavailable,        // 503 "Service Unavailable" (text)
  too_many_requests,  // 429 {"message": "Too many requests", "code": 500910}
};

struct ChatStandinMember {
  std::string user_id;
  std::string nickname;
  std::string member_info;  // metadata "memberInfo"
  bool is_operator = false;
};

struct ChatStandinMessage {
  std::int64_t message_id = 0;
  std::string user_id;
  std::string message;
  std::string data;
  std::string custom_type;
  std::int64_t created_at = 0;  // Unix ms
};

struct ChatStandinChannel {
  std::string url;
  std::string name;
  std::string custom_type;
  bool is_public = true;
  std::vector<ChatStandinMember> members;
  std::map<std::string, std::string> bans;  // user id -> description
  std::vector<ChatStandinMessage> messages;
};

// One HTTP request or socket event as the server saw it.
struct ChatStandinRequest {
  std::string host;    // lower case, without port
  std::string method;  // "GET", ... or "SOCKET" for a socket opening
  std::string path;    // target, query included
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class ChatStandin {
 public:
  static Result<std::unique_ptr<ChatStandin>> start(ChatStandinOptions options = {});
  ~ChatStandin();
  ChatStandin(const ChatStandin&) = delete;
  ChatStandin& operator=(const ChatStandin&) = delete;

  // [Addresses]
  std::uint16_t port() const;
  std::string app_id() const;
  std::string domain() const;
  std::string socket_host() const;  // "ws-<app>.<domain>", lower case
  std::string api_base() const;     // "https://api-<app>.<domain>"

  // [Model]
  // Adds a user who may log in on the socket; returns its session key.
  std::string add_user(const std::string& user_id, const std::string& nickname = "");
  // Adds a channel with these members; returns its url.
  std::string add_channel(const std::string& name, const std::vector<ChatStandinMember>& members,
                          bool is_public = true);
  std::optional<ChatStandinChannel> channel(const std::string& url) const;
  // The channel named exactly `name`, if any.
  std::optional<ChatStandinChannel> channel_named(const std::string& name) const;
  void add_ban(const std::string& url, const std::string& user_id, const std::string& description);
  // Stores a message of `user_id` in the channel, as if posted from another
  // client; returns its message id.
  std::int64_t add_message(const std::string& url, const std::string& user_id, const std::string& text);

  // [Socket]
  // How MESG lines are answered from now on; with `count` >= 0 only the
  // next `count` lines, then they are acknowledged again.
  void set_mesg_reply(MesgReply reply, std::int64_t code = 900050, std::string message = "refused", int count = -1);
  // Later logins are refused with this; nothing lets them in again.
  void set_login_error(std::optional<std::pair<std::int64_t, std::string>> error);
  // Closes every open socket.
  void close_sockets();
  std::size_t open_sockets() const;
  // Every text line the sockets received, in order.
  std::vector<std::string> socket_lines() const;
  bool wait_for_socket_lines(std::size_t count, std::chrono::milliseconds timeout) const;

  // [REST]
  // The next `count` REST requests (preflights aside) get this fault.
  void fail_rest(RestFault fault, int count = 1);
  std::vector<ChatStandinRequest> requests() const;
  void clear_log();

 private:
  struct Impl;
  explicit ChatStandin(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::testing
