// The chat stand-in's state and its two faces: the socket
// (chat_standin.cpp) and the REST service (chat_standin_rest.cpp). Handlers
// run on the server thread, the public API on the tests' threads; both
// meet under `mutex`.
#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

#include "game_standin_http.hpp"
#include "qv/testing/chat_standin.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::testing {

struct ChatUser {
  std::string nickname;
  std::string key;
};

// The path of a target (before "?") and its query fields, percent-decoded.
std::string target_path(const std::string& target);
std::map<std::string, std::string> target_query(const std::string& target);

// One REST call past the key and fault checks, as the resource handlers
// of chat_standin_rest.cpp read it.
struct RestCall {
  const std::string& me;  // the caller's user id
  const std::vector<std::string>& parts;
  const std::map<std::string, std::string>& query;
  const std::string& method;
  const std::string& body;
};

struct ChatStandin::Impl {
  explicit Impl(ChatStandinOptions opts) : options(std::move(opts)) {}

  HttpDecision handle(const HttpRequest& request);
  // The REST API: the key and fault checks, then one handler per resource
  // (mutex held in each).
  HttpDecision handle_rest(const HttpRequest& request);
  HttpDecision rest_my_channels(const RestCall& call);
  HttpDecision rest_channel_list(const RestCall& call);
  HttpDecision rest_one_channel(const RestCall& call);
  HttpDecision rest_members(const ChatStandinChannel& channel, const RestCall& call);
  HttpDecision rest_bans(ChatStandinChannel& channel, const RestCall& call);
  HttpDecision rest_invite(ChatStandinChannel& channel, const RestCall& call);
  HttpDecision rest_messages(ChatStandinChannel& channel, const RestCall& call);
  void on_open(const std::shared_ptr<WsConnection>& connection, const HttpRequest& request);
  void on_text(const std::shared_ptr<WsConnection>& connection, const std::string& text);
  void on_close(const std::shared_ptr<WsConnection>& connection);

  // Requires: mutex held.
  ChatStandinChannel* find_channel_locked(const std::string& url);
  std::int64_t now_ms() const;

  // Constant after start.
  ChatStandinOptions options;
  std::string app_lower;
  TempDir folder;  // the certificate and its key
  std::filesystem::path certificate;
  std::filesystem::path key;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // Guarded by mutex.
  std::map<std::string, ChatUser> users;            // by user id
  std::map<std::string, std::string> user_of_key;   // session key -> user id
  std::vector<ChatStandinChannel> channels;
  // The open sockets and their users. Weak: a socket lives only as long as
  // the server's own handlers hold it, so none outlives the server.
  std::map<WsConnection*, std::pair<std::weak_ptr<WsConnection>, std::string>> sockets;
  MesgReply mesg_reply = MesgReply::acknowledge;
  int replies_left = -1;  // lines mesg_reply still applies to; -1: all
  std::int64_t refuse_code = 0;
  std::string refuse_message;
  std::optional<std::pair<std::int64_t, std::string>> login_error;
  std::deque<RestFault> faults;
  std::vector<ChatStandinRequest> log;
  std::vector<std::string> lines;
  std::int64_t next_message_id = 1001;
  std::int64_t next_channel = 1;
  std::uint64_t key_counter = 0;

  // Last, so that it stops before the state it calls into goes away.
  std::unique_ptr<TlsHttpServer> server;
};

}  // namespace qv::testing
