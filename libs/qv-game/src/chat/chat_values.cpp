// The chat's small pure pieces: script placeholders, literals, path
// encoding, error classing, the socket frames and the readers of the
// service's JSON records.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "chat/chat_internal.hpp"
#include "qv/game/page_transport.hpp"
#include "qv/game/chat_page.hpp"

namespace qv::game {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

std::string dump(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace

// [Shared pieces]

std::string_view trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

std::string lower_trimmed(std::string_view text) {
  std::string out(trim(text));
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

Result<json> send_on_page(TransportPage& page, const std::string& frame, std::uint64_t req_id) {
  constexpr int kPageWaitMs = 8000;
  constexpr auto kTimeout = std::chrono::seconds(11);
  auto value = page.evaluate(fmt::format("window.__qvChat.send({}, {}, {})", json_string_literal(frame),
                                         json_string_literal(std::to_string(req_id)), kPageWaitMs),
                             kTimeout);
  if (!value) return fail(value.error().message);
  return parse_page_text(*value);
}

std::optional<std::uint64_t> json_uint64(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

std::string json_string_or(const json& object, const char* key, std::string fallback) {
  if (!object.is_object()) return fallback;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return fallback;
  return found->get<std::string>();
}

const json& json_member(const json& object, const char* key) {
  static const json kNull;
  if (!object.is_object()) return kNull;
  auto found = object.find(key);
  return found == object.end() ? kNull : *found;
}

Result<json> parse_page_text(const json& value) {
  const std::string text = value.is_string() ? value.get<std::string>() : std::string();
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return fail(e.what());
  }
}

// [Script pieces]

std::string fill_placeholders(std::string_view text, const std::vector<std::string>& values) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto at = text.find("@@", pos);
    if (at == std::string_view::npos) break;
    // "@@<n>@@" with n from 1 to values.size()
    auto close = text.find("@@", at + 2);
    std::size_t index = 0;
    bool placeholder = close != std::string_view::npos && close > at + 2 && close - at - 2 <= 2;
    if (placeholder) {
      for (auto c : text.substr(at + 2, close - at - 2)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) placeholder = false;
        index = index * 10 + static_cast<std::size_t>(c - '0');
      }
    }
    if (!placeholder || index == 0 || index > values.size()) {
      out.append(text.substr(pos, at + 2 - pos));
      pos = at + 2;
      continue;
    }
    out.append(text.substr(pos, at - pos));
    out.append(values[index - 1]);
    pos = close + 2;
  }
  out.append(text.substr(pos));
  return out;
}

std::string json_string_literal(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string encode_path_segment(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

ChatApiError classify_chat_error(std::string message) {
  bool refused = false;
  auto at = message.find("HTTP ");
  if (at != std::string::npos) {
    std::size_t i = at + 5;
    std::uint32_t status = 0;
    std::size_t digits = 0;
    while (i < message.size() && std::isdigit(static_cast<unsigned char>(message[i])) && digits < 6) {
      status = status * 10 + static_cast<std::uint32_t>(message[i] - '0');
      ++i;
      ++digits;
    }
    const bool more = i < message.size() && std::isdigit(static_cast<unsigned char>(message[i]));
    refused = digits > 0 && !more && status <= 0xFFFF && status >= 400 && status <= 499 && status != 401;
  }
  return ChatApiError{std::move(message), refused};
}

// [Frames]

std::string coordinate_data(std::int64_t realm, std::int64_t x, std::int64_t y) {
  ordered_json entry;
  entry["type"] = "coord";
  entry["entryType"] = "poi";
  entry["x"] = x;
  entry["y"] = y;
  entry["realmId"] = realm;
  entry["staticId"] = 400;
  entry["name"] = "Mercenary Exchange";
  entry["v"] = 1;
  ordered_json subs;
  subs["/%0%/"] = std::move(entry);
  ordered_json data;
  data["subs"] = std::move(subs);
  return dump(data);
}

namespace {

std::string mesg(ordered_json&& frame) { return "MESG" + dump(frame) + "\n"; }

}  // namespace

std::string text_frame(const std::string& channel_url, const std::string& text, std::uint64_t req_id) {
  ordered_json frame;
  frame["req_id"] = std::to_string(req_id);
  frame["channel_url"] = channel_url;
  frame["custom_type"] = "user";
  frame["mention_type"] = "users";
  frame["message"] = text;
  return mesg(std::move(frame));
}

std::string coordinate_frame(const std::string& channel_url, std::int64_t realm, std::int64_t x, std::int64_t y,
                             std::uint64_t req_id) {
  ordered_json frame;
  frame["req_id"] = std::to_string(req_id);
  frame["channel_url"] = channel_url;
  frame["data"] = coordinate_data(realm, x, y);
  frame["custom_type"] = "user";
  frame["mention_type"] = "users";
  frame["message"] = "/%0%/";
  return mesg(std::move(frame));
}

// [Readers]

SendResult read_send_result(const json& answer) {
  SendResult result;
  result.ok = json_member(answer, "ok") == json(true);
  result.ms = json_uint64(json_member(answer, "ms"));
  auto code = json_int64(json_member(answer, "code"));
  if (code && *code != 0) result.code = code;
  result.status = json_int64(json_member(answer, "status"));
  result.error = json_string_or(answer, "error", "");
  return result;
}

std::optional<ChatLoginError> read_login_error(const json& state) {
  const auto& login = json_member(state, "login_error");
  if (!login.is_object()) return std::nullopt;
  auto code = json_int64(json_member(login, "code"));
  if (!code) return std::nullopt;
  return ChatLoginError{*code, json_string_or(login, "message", "")};
}

std::optional<std::int64_t> parse_hex_field(std::string_view field) {
  field = trim(field);
  bool negative = false;
  if (!field.empty() && (field[0] == '+' || field[0] == '-')) {
    negative = field[0] == '-';
    field.remove_prefix(1);
  }
  if (field.empty()) return std::nullopt;
  // The magnitude may reach 2^63 for a negative number.
  std::uint64_t magnitude = 0;
  for (char c : field) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::nullopt;
    magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
  }
  const auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::int64_t value;
  if (negative) {
    if (magnitude > max + 1) return std::nullopt;
    value = magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude > max) return std::nullopt;
    value = static_cast<std::int64_t>(magnitude);
  }
  if (value == 0) return std::nullopt;
  return value;
}

MemberInfoFields parse_member_info(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (true) {
    auto comma = text.find(',', pos);
    fields.push_back(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  MemberInfoFields info;
  if (fields.size() > 0) info.first = parse_hex_field(fields[0]);
  if (fields.size() > 1) info.second = parse_hex_field(fields[1]);
  if (fields.size() > 2) info.third = parse_hex_field(fields[2]);
  if (fields.size() >= 6) info.sixth = std::string(trim(fields[5]));
  return info;
}

std::optional<ChatMemberInfo> read_chat_member(const json& member) {
  const auto& user_id = json_member(member, "user_id");
  if (!user_id.is_string()) return std::nullopt;
  ChatMemberInfo info;
  info.user_id = user_id.get<std::string>();
  info.nickname = json_string_or(member, "nickname", "");
  info.is_operator = json_member(member, "role") == json("operator");
  info.clan_id = parse_member_info(json_string_or(json_member(member, "metadata"), "memberInfo", "")).third;
  return info;
}

std::optional<ChatMessageInfo> read_chat_message(const json& message) {
  const auto& user = json_member(message, "user");
  if (!user.is_object()) return std::nullopt;
  auto id = json_int64(json_member(message, "message_id"));
  if (!id) return std::nullopt;
  auto user_id = json_string_or(user, "user_id", "");
  if (user_id.empty()) return std::nullopt;
  return ChatMessageInfo{*id, std::move(user_id), json_string_or(user, "nickname", "")};
}

}  // namespace qv::game
