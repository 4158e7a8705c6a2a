// The chat stand-in's public face and its socket: start-up, the model and
// fault controls, LOGI on connect and the answers to MESG lines.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "chat_standin_impl.hpp"
#include "test_certificate.hpp"

namespace qv::testing {

using nlohmann::json;

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

ChatStandinRequest log_entry(const HttpRequest& request, std::string method) {
  return {request.host, std::move(method), request.target, request.headers, request.body};
}

}  // namespace

std::int64_t ChatStandin::Impl::now_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

ChatStandinChannel* ChatStandin::Impl::find_channel_locked(const std::string& url) {
  auto found = std::find_if(channels.begin(), channels.end(), [&](const auto& c) { return c.url == url; });
  return found == channels.end() ? nullptr : &*found;
}

HttpDecision ChatStandin::Impl::handle(const HttpRequest& request) {
  if (request.host == "api-" + app_lower + "." + options.domain) return handle_rest(request);
  std::lock_guard lock(mutex);
  log.push_back(log_entry(request, request.method));
  changed.notify_all();
  return {HttpResponse{404, {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}}, "no such host"}};
}

// [Socket]

void ChatStandin::Impl::on_open(const std::shared_ptr<WsConnection>& connection, const HttpRequest& request) {
  const std::string user_id = target_query(request.target)["user_id"];
  std::string line;
  {
    std::lock_guard lock(mutex);
    log.push_back(log_entry(request, "SOCKET"));
    sockets[connection.get()] = {connection, user_id};
    auto user = users.find(user_id);
    if (login_error) {
      line = "LOGI" + dump({{"error", true}, {"code", login_error->first}, {"message", login_error->second}}) + "\n";
    } else if (user == users.end()) {
      line = "LOGI" + dump({{"error", true}, {"code", 400302}, {"message", "Invalid user"}}) + "\n";
    } else {
      line = "LOGI" + dump({{"user_id", user_id}, {"nickname", user->second.nickname}, {"key", user->second.key},
                            {"ping_interval", 15}}) +
             "\n";
    }
    changed.notify_all();
  }
  connection->send(line);
}

void ChatStandin::Impl::on_text(const std::shared_ptr<WsConnection>& connection, const std::string& text) {
  std::vector<std::string> replies;
  {
    std::lock_guard lock(mutex);
    const std::string user_id = sockets.count(connection.get()) ? sockets[connection.get()].second : "";
    std::size_t pos = 0;
    while (pos < text.size()) {
      auto end = text.find('\n', pos);
      std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      pos = end == std::string::npos ? text.size() : end + 1;
      if (line.empty()) continue;
      lines.push_back(line);
      if (line.size() < 4 || line.compare(0, 4, "MESG") != 0) continue;
      auto body = json::parse(line.substr(4), nullptr, false);
      if (!body.is_object()) continue;
      const std::string req_id = body.value("req_id", "");
      const MesgReply reply = mesg_reply;
      if (replies_left > 0 && --replies_left == 0) {
        mesg_reply = MesgReply::acknowledge;
        replies_left = -1;
      }
      if (reply == MesgReply::ignore) continue;
      if (reply == MesgReply::refuse) {
        replies.push_back("EROR" + dump({{"req_id", req_id}, {"code", refuse_code}, {"message", refuse_message}}) +
                          "\n");
        continue;
      }
      auto* channel = find_channel_locked(body.value("channel_url", ""));
      if (!channel) {
        replies.push_back("EROR" + dump({{"req_id", req_id}, {"code", 400201}, {"message", "Channel not found"}}) +
                          "\n");
        continue;
      }
      ChatStandinMessage message{next_message_id++, user_id, body.value("message", ""), body.value("data", ""),
                                 body.value("custom_type", ""), now_ms()};
      channel->messages.push_back(message);
      replies.push_back("MESG" + dump({{"req_id", req_id},
                                       {"msg_id", message.message_id},
                                       {"channel_url", channel->url},
                                       {"channel_type", "group"},
                                       {"channel", {{"name", channel->name}}},
                                       {"message", message.message},
                                       {"data", message.data},
                                       {"created_at", message.created_at},
                                       {"user", {{"user_id", user_id}}}}) +
                        "\n");
    }
    changed.notify_all();
  }
  for (auto& reply : replies) connection->send(std::move(reply));
}

void ChatStandin::Impl::on_close(const std::shared_ptr<WsConnection>& connection) {
  std::lock_guard lock(mutex);
  sockets.erase(connection.get());
  changed.notify_all();
}

// [ChatStandin]

Result<std::unique_ptr<ChatStandin>> ChatStandin::start(ChatStandinOptions options) {
  auto impl = std::make_unique<Impl>(std::move(options));
  impl->app_lower = lower(impl->options.app_id);
  const std::string domain = impl->options.domain;
  impl->certificate = impl->folder.path() / "cert.pem";
  impl->key = impl->folder.path() / "key.pem";
  if (auto made = make_test_certificate(impl->certificate, impl->key,
                                         {"*." + domain, "*." + std::string(kChatLookalikeDomain)}, "chat stand-in");
      !made) {
    return fail(made.error());
  }
  std::unique_ptr<ChatStandin> standin(new ChatStandin(std::move(impl)));

  Impl* raw = standin->impl_.get();
  WsHandlers ws;
  ws.on_open = [raw](const std::shared_ptr<WsConnection>& c, const HttpRequest& r) { raw->on_open(c, r); };
  ws.on_text = [raw](const std::shared_ptr<WsConnection>& c, const std::string& t) { raw->on_text(c, t); };
  ws.on_close = [raw](const std::shared_ptr<WsConnection>& c) { raw->on_close(c); };
  auto server = TlsHttpServer::start(
      raw->certificate, raw->key,
      [raw](const HttpRequest& request) { return raw->handle(request); }, std::move(ws));
  if (!server) return fail(server.error());
  raw->server = std::move(*server);
  return standin;
}

ChatStandin::ChatStandin(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChatStandin::~ChatStandin() {
  impl_->server.reset();
}

std::uint16_t ChatStandin::port() const { return impl_->server ? impl_->server->port() : 0; }
std::string ChatStandin::app_id() const { return impl_->options.app_id; }
std::string ChatStandin::domain() const { return impl_->options.domain; }
std::string ChatStandin::socket_host() const { return "ws-" + impl_->app_lower + "." + domain(); }
std::string ChatStandin::api_base() const { return "https://api-" + impl_->app_lower + "." + domain(); }

std::string ChatStandin::add_user(const std::string& user_id, const std::string& nickname) {
  std::lock_guard lock(impl_->mutex);
  auto& user = impl_->users[user_id];
  user.nickname = nickname;
  if (user.key.empty()) {
    user.key = fmt::format("sk{:08x}{:04x}", std::hash<std::string>{}(user_id) & 0xffffffffu, ++impl_->key_counter);
    impl_->user_of_key[user.key] = user_id;
  }
  return user.key;
}

std::string ChatStandin::add_channel(const std::string& name, const std::vector<ChatStandinMember>& members,
                                     bool is_public) {
  std::lock_guard lock(impl_->mutex);
  ChatStandinChannel channel;
  channel.url = fmt::format("sendbird_group_channel_{}_{:x}", impl_->next_channel++, std::hash<std::string>{}(name) & 0xffffff);
  channel.name = name;
  channel.custom_type = "publicGroup";
  channel.is_public = is_public;
  channel.members = members;
  impl_->channels.push_back(channel);
  return channel.url;
}

std::optional<ChatStandinChannel> ChatStandin::channel(const std::string& url) const {
  std::lock_guard lock(impl_->mutex);
  auto* found = impl_->find_channel_locked(url);
  if (!found) return std::nullopt;
  return *found;
}

std::optional<ChatStandinChannel> ChatStandin::channel_named(const std::string& name) const {
  std::lock_guard lock(impl_->mutex);
  for (const auto& c : impl_->channels) {
    if (c.name == name) return c;
  }
  return std::nullopt;
}

void ChatStandin::add_ban(const std::string& url, const std::string& user_id, const std::string& description) {
  std::lock_guard lock(impl_->mutex);
  if (auto* c = impl_->find_channel_locked(url)) c->bans[user_id] = description;
}

std::int64_t ChatStandin::add_message(const std::string& url, const std::string& user_id, const std::string& text) {
  std::lock_guard lock(impl_->mutex);
  auto* c = impl_->find_channel_locked(url);
  if (!c) return 0;
  c->messages.push_back({impl_->next_message_id++, user_id, text, "", "", impl_->now_ms()});
  return c->messages.back().message_id;
}

void ChatStandin::set_mesg_reply(MesgReply reply, std::int64_t code, std::string message, int count) {
  std::lock_guard lock(impl_->mutex);
  impl_->mesg_reply = count == 0 ? MesgReply::acknowledge : reply;
  impl_->replies_left = count > 0 ? count : -1;
  impl_->refuse_code = code;
  impl_->refuse_message = std::move(message);
}

void ChatStandin::set_login_error(std::optional<std::pair<std::int64_t, std::string>> error) {
  std::lock_guard lock(impl_->mutex);
  impl_->login_error = std::move(error);
}

void ChatStandin::close_sockets() {
  std::vector<std::shared_ptr<WsConnection>> open;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& [raw, entry] : impl_->sockets) {
      if (auto c = entry.first.lock()) open.push_back(std::move(c));
    }
  }
  for (auto& c : open) c->close();
}

std::size_t ChatStandin::open_sockets() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->sockets.size();
}

std::vector<std::string> ChatStandin::socket_lines() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lines;
}

bool ChatStandin::wait_for_socket_lines(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->lines.size() >= count; });
}

void ChatStandin::fail_rest(RestFault fault, int count) {
  std::lock_guard lock(impl_->mutex);
  for (int i = 0; i < count; ++i) impl_->faults.push_back(fault);
}

std::vector<ChatStandinRequest> ChatStandin::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

void ChatStandin::clear_log() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
  impl_->lines.clear();
}

}  // namespace qv::testing
