// The chat operations over the game page: REST requests made by the page
// with its own chat session, and posts on its chat socket.
#include "qv/game/page_chat_api.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "chat/chat_internal.hpp"
#include "qv/game/page_transport.hpp"

namespace qv::game {

using nlohmann::json;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

constexpr auto kRestTimeout = 20s;
constexpr auto kStateTimeout = 5s;

bool refused_status(std::int64_t status) { return status >= 400 && status <= 499 && status != 401; }

const json& array_member(const json& body, const char* key) {
  static const json kEmpty = json::array();
  const auto& value = json_member(body, key);
  return value.is_array() ? value : kEmpty;
}

// The "next" page token; empty when the listing is complete.
std::string next_token(const json& body) { return json_string_or(body, "next", ""); }

std::string channel_path(const std::string& url) { return "/v3/group_channels/" + encode_path_segment(url); }

ChatResult<void> done(const ChatResult<ChatRestAnswer>& answer) {
  if (!answer) return tl::unexpected(answer.error());
  return {};
}

}  // namespace

PageChatApi::PageChatApi(std::shared_ptr<TransportPage> page, std::shared_ptr<ChatRestLimiter> limiter,
                         std::shared_ptr<ChatSendState> send_state, Clock& clock, std::string_view domain)
    : page_(std::move(page)),
      limiter_(std::move(limiter)),
      send_state_(std::move(send_state)),
      clock_(clock),
      rest_script_(chat_scripts(domain).rest) {}

ChatResult<ChatRestAnswer> run_chat_request(PageChatApi& api, std::string_view method, const std::string& path,
                                            const std::optional<ordered_json>& body) {
  api.limiter_->wait();
  const std::string body_literal =
      body ? json_string_literal(body->dump(-1, ' ', false, ordered_json::error_handler_t::replace)) : "null";
  auto script = fill_placeholders(api.rest_script_, {json_string_literal(method), json_string_literal(path),
                                                     body_literal});
  auto value = api.page_->evaluate(script, kRestTimeout);
  if (!value) return tl::unexpected(ChatApiError{"the chat did not answer: " + value.error().message, false});
  auto answer = parse_page_text(*value);
  if (!answer) return tl::unexpected(ChatApiError{answer.error(), false});

  json answer_body;
  const std::string body_text = json_string_or(*answer, "body", "");
  if (!body_text.empty()) answer_body = json::parse(body_text, nullptr, false);
  if (answer_body.is_discarded()) answer_body = nullptr;

  if (json_member(*answer, "ok") == json(true)) {
    return ChatRestAnswer{json_string_or(*answer, "user", ""), std::move(answer_body)};
  }
  const std::int64_t status = json_int64(json_member(*answer, "status")).value_or(0);
  if (json_member(answer_body, "message").is_string()) {
    return tl::unexpected(ChatApiError{fmt::format("{} (code {})", answer_body["message"].get<std::string>(),
                                                   json_int64(json_member(answer_body, "code")).value_or(0)),
                                       refused_status(status)});
  }
  if (status != 0) {
    return tl::unexpected(ChatApiError{fmt::format("chat API responded HTTP {}", status), refused_status(status)});
  }
  return tl::unexpected(ChatApiError{json_string_or(*answer, "error", ""), false});
}

ChatResult<bool> PageChatApi::find_by_name(const std::string& name) {
  auto answer = run_chat_request(
      *this, "GET",
      "/v3/group_channels?public_mode=public&limit=20&show_empty=true&super_mode=all&public_membership_mode=all"
      "&name_contains=" +
          encode_path_segment(name));
  if (!answer) return tl::unexpected(answer.error());
  const std::string wanted = lower_trimmed(name);
  const auto& channels = array_member(answer->body, "channels");
  return std::any_of(channels.begin(), channels.end(), [&](const json& chat) {
    const auto& chat_name = json_member(chat, "name");
    return chat_name.is_string() && lower_trimmed(chat_name.get<std::string>()) == wanted;
  });
}

ChatResult<std::string> PageChatApi::create(const std::string& name) {
  ordered_json body;
  body["user_ids"] = ordered_json::array({"@@me@@"});
  body["operator_ids"] = ordered_json::array({"@@me@@"});
  body["name"] = name;
  body["custom_type"] = "publicGroup";
  body["is_public"] = true;
  body["is_super"] = true;
  body["is_distinct"] = false;
  body["is_discoverable"] = true;
  auto answer = run_chat_request(*this, "POST", "/v3/group_channels", body);
  if (!answer) return tl::unexpected(answer.error());
  const auto& url = json_member(answer->body, "channel_url");
  if (!url.is_string()) return tl::unexpected(ChatApiError{"the chat was created without an address", false});
  return url.get<std::string>();
}

ChatResult<void> PageChatApi::delete_chat(const std::string& url) {
  return done(run_chat_request(*this, "DELETE", channel_path(url)));
}

ChatResult<MemberList> PageChatApi::members(const std::string& url) {
  MemberList list;
  std::string token;
  for (int request = 0; request < kMaxPages; ++request) {
    auto answer = run_chat_request(
        *this, "GET",
        fmt::format("{}/members?limit=100&member_state_filter=all&operator_filter=all&token={}", channel_path(url),
                    encode_path_segment(token)));
    if (!answer) return tl::unexpected(answer.error());
    list.own_user = answer->user;
    for (const auto& member : array_member(answer->body, "members")) {
      if (auto info = read_chat_member(member)) list.members.push_back(std::move(*info));
    }
    token = next_token(answer->body);
    if (token.empty()) break;
  }
  return list;
}

ChatResult<std::vector<BannedUser>> PageChatApi::banned_list(const std::string& url) {
  std::vector<BannedUser> banned;
  std::string token;
  for (int request = 0; request < kMaxPages; ++request) {
    std::string path = channel_path(url) + "/ban?limit=100";
    if (request > 0) path += "&token=" + encode_path_segment(token);
    auto answer = run_chat_request(*this, "GET", path);
    if (!answer) return tl::unexpected(answer.error());
    for (const auto& entry : array_member(answer->body, "banned_list")) {
      const auto& user_id = json_member(json_member(entry, "user"), "user_id");
      if (!user_id.is_string()) continue;
      banned.push_back(BannedUser{user_id.get<std::string>(), json_string_or(entry, "description", "")});
    }
    token = next_token(answer->body);
    if (token.empty()) break;
  }
  return banned;
}

ChatResult<std::vector<ChatMessageInfo>> PageChatApi::messages(const std::string& url) {
  const auto now_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_.wall_now().time_since_epoch()).count();
  auto answer = run_chat_request(
      *this, "GET",
      fmt::format("{}/messages?prev_limit=100&next_limit=0&include=true&message_ts={}", channel_path(url), now_ms));
  if (!answer) return tl::unexpected(answer.error());
  std::vector<ChatMessageInfo> list;
  for (const auto& message : array_member(answer->body, "messages")) {
    if (auto info = read_chat_message(message)) list.push_back(std::move(*info));
  }
  return list;
}

ChatResult<void> PageChatApi::delete_message(const std::string& url, std::int64_t message_id) {
  return done(run_chat_request(*this, "DELETE", fmt::format("{}/messages/{}", channel_path(url), message_id)));
}

ChatResult<std::uint64_t> PageChatApi::send_via_socket(const std::string& url, const std::string& text) {
  auto failed = [](std::string message) { return tl::unexpected(ChatApiError{std::move(message), false}); };
  auto state_value = page_->evaluate("window.__qvChat.state()", kStateTimeout);
  if (!state_value) return failed(state_value.error().message);
  auto state = parse_page_text(*state_value);
  if (!state) return failed(state.error());
  if (json_member(*state, "open") != json(true)) return failed("the game's chat socket is not open");

  const std::uint64_t req_id = send_state_->take_turn();
  auto answer = send_on_page(*page_, text_frame(url, text, req_id), req_id);
  if (!answer) return failed(answer.error());
  if (json_member(*answer, "ok") == json(true)) return json_uint64(json_member(*answer, "msg_id")).value_or(0);
  const std::string error = json_string_or(*answer, "error", "");
  const auto code = json_int64(json_member(*answer, "code"));
  if (code && *code != 0) return failed(fmt::format("{} (code {})", error, *code));
  return failed(error);
}

ChatResult<void> PageChatApi::invite(const std::string& url, const std::vector<std::string>& user_ids) {
  for (std::size_t start = 0; start < user_ids.size(); start += kInviteBatch) {
    const auto end = std::min(user_ids.size(), start + kInviteBatch);
    ordered_json body;
    body["user_ids"] = ordered_json(std::vector<std::string>(user_ids.begin() + static_cast<std::ptrdiff_t>(start),
                                                             user_ids.begin() + static_cast<std::ptrdiff_t>(end)));
    auto answer = run_chat_request(*this, "POST", channel_path(url) + "/invite", body);
    if (!answer) return tl::unexpected(answer.error());
  }
  return {};
}

ChatResult<void> PageChatApi::ban(const std::string& url, const std::string& user_id, const std::string& description) {
  ordered_json body;
  body["user_id"] = user_id;
  body["seconds"] = 86400;
  body["description"] = description;
  return done(run_chat_request(*this, "POST", channel_path(url) + "/ban", body));
}

ChatResult<void> PageChatApi::unban(const std::string& url, const std::string& user_id) {
  return done(run_chat_request(*this, "DELETE", channel_path(url) + "/ban/" + encode_path_segment(user_id)));
}

}  // namespace qv::game
