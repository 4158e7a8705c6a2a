// The chat stand-in's REST service on https://api-<app>.<domain>/v3/.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "chat_standin_impl.hpp"

namespace qv::testing {

using nlohmann::json;

namespace {

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The name filter: surrounding spaces are not part of it, case is ignored.
bool contains_ignoring_case(const std::string& text, std::string part) {
  auto first = part.find_first_not_of(' ');
  part = first == std::string::npos ? "" : part.substr(first, part.find_last_not_of(' ') - first + 1);
  return lower(text).find(lower(part)) != std::string::npos;
}

const std::vector<std::pair<std::string, std::string>> kCors = {
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Headers", "Session-Key, Content-Type"},
    {"Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS"},
    {"Access-Control-Max-Age", "600"},
    {"Cache-Control", "no-store"},
};

HttpDecision answer(int status, const std::string& body, const std::string& type = "application/json") {
  HttpResponse response{status, kCors, body};
  response.headers.emplace_back("Content-Type", type);
  return {response};
}

HttpDecision ok(const json& body) { return answer(200, dump(body)); }

HttpDecision error(int status, const std::string& message, std::int64_t code) {
  return answer(status, dump({{"error", true}, {"message", message}, {"code", code}}));
}

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t pos = 1;
  while (pos <= path.size()) {
    auto slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(percent_decode(std::string_view(path).substr(pos, slash - pos)));
    pos = slash + 1;
  }
  return parts;
}

std::size_t number_or(const std::map<std::string, std::string>& query, const char* key, std::size_t fallback) {
  auto found = query.find(key);
  if (found == query.end() || found->second.empty() ||
      found->second.find_first_not_of("0123456789") != std::string::npos || found->second.size() > 9) {
    return fallback;
  }
  return static_cast<std::size_t>(std::stoul(found->second));
}

// One page of `items` from the token (an index) on, with "next".
json page_of(const std::vector<json>& items, const std::map<std::string, std::string>& query, const char* key) {
  const std::size_t limit = std::max<std::size_t>(1, std::min<std::size_t>(number_or(query, "limit", 10), 100));
  const std::size_t start = std::min(items.size(), number_or(query, "token", 0));
  const std::size_t end = std::min(items.size(), start + limit);
  json out;
  out[key] = json(std::vector<json>(items.begin() + static_cast<std::ptrdiff_t>(start),
                                    items.begin() + static_cast<std::ptrdiff_t>(end)));
  out["next"] = end < items.size() ? std::to_string(end) : "";
  return out;
}

json channel_json(const ChatStandinChannel& c) {
  return {{"channel_url", c.url},
          {"name", c.name},
          {"custom_type", c.custom_type},
          {"is_public", c.is_public},
          {"member_count", c.members.size()}};
}

}  // namespace

std::string target_path(const std::string& target) { return target.substr(0, target.find('?')); }

std::map<std::string, std::string> target_query(const std::string& target) {
  auto mark = target.find('?');
  if (mark == std::string::npos) return {};
  return decode_fields(std::string_view(target).substr(mark + 1), false);
}

namespace {

std::string name_filter(const RestCall& call) {
  return call.query.count("name_contains") ? call.query.at("name_contains") : "";
}

}  // namespace

// users/{id}/my_group_channels
HttpDecision ChatStandin::Impl::rest_my_channels(const RestCall& call) {
  if (call.parts[2] != call.me) return error(403, "Forbidden", 400108);
  std::vector<json> found;
  for (const auto& c : channels) {
    const bool member =
        std::any_of(c.members.begin(), c.members.end(), [&](const auto& m) { return m.user_id == call.me; });
    if (member && contains_ignoring_case(c.name, name_filter(call))) found.push_back(channel_json(c));
  }
  return ok(page_of(found, call.query, "channels"));
}

// group_channels: the public list, and a new channel.
HttpDecision ChatStandin::Impl::rest_channel_list(const RestCall& call) {
  if (call.method == "GET") {
    std::vector<json> found;
    for (const auto& c : channels) {
      if (c.is_public && contains_ignoring_case(c.name, name_filter(call))) found.push_back(channel_json(c));
    }
    return ok(page_of(found, call.query, "channels"));
  }
  if (call.method != "POST") return error(405, "Method not allowed", 400405);
  auto body = json::parse(call.body, nullptr, false);
  if (!body.is_object() || !body.contains("name") || !body["name"].is_string()) {
    return error(400, "Invalid value: name", 400111);
  }
  ChatStandinChannel c;
  c.url = fmt::format("sendbird_group_channel_{}_{:x}", next_channel++,
                      key_counter * 7919 + next_message_id);
  c.name = body["name"];
  c.custom_type = body.value("custom_type", "");
  c.is_public = body.value("is_public", false);
  std::vector<std::string> operators;
  if (body.contains("operator_ids") && body["operator_ids"].is_array()) {
    for (const auto& id : body["operator_ids"]) {
      if (id.is_string()) operators.push_back(id);
    }
  }
  if (body.contains("user_ids") && body["user_ids"].is_array()) {
    for (const auto& id : body["user_ids"]) {
      if (!id.is_string()) continue;
      const std::string uid = id;
      const bool op = std::find(operators.begin(), operators.end(), uid) != operators.end();
      c.members.push_back({uid, users.count(uid) ? users[uid].nickname : "", "", op});
    }
  }
  channels.push_back(c);
  return ok(channel_json(c));
}

// group_channels/{url}/members
HttpDecision ChatStandin::Impl::rest_members(const ChatStandinChannel& channel, const RestCall& call) {
  if (call.parts.size() != 4 || call.method != "GET") return error(404, "Not found", 400404);
  std::vector<json> items;
  for (const auto& m : channel.members) {
    items.push_back({{"user_id", m.user_id},
                     {"nickname", m.nickname},
                     {"role", m.is_operator ? "operator" : ""},
                     {"metadata", {{"memberInfo", m.member_info}}}});
  }
  return ok(page_of(items, call.query, "members"));
}

// group_channels/{url}/ban and ban/{user}
HttpDecision ChatStandin::Impl::rest_bans(ChatStandinChannel& channel, const RestCall& call) {
  if (call.parts.size() == 4 && call.method == "GET") {
    std::vector<json> items;
    for (const auto& [uid, description] : channel.bans) {
      items.push_back({{"user", {{"user_id", uid}}}, {"description", description}});
    }
    return ok(page_of(items, call.query, "banned_list"));
  }
  if (call.parts.size() == 4 && call.method == "POST") {
    auto body = json::parse(call.body, nullptr, false);
    if (!body.is_object() || !body.contains("user_id") || !body["user_id"].is_string()) {
      return error(400, "Invalid value: user_id", 400111);
    }
    // A ban also ends the user's membership, as the service does.
    const std::string uid = body["user_id"];
    channel.bans[uid] = body.value("description", "");
    std::erase_if(channel.members, [&](const auto& m) { return m.user_id == uid; });
    return ok(json::object());
  }
  if (call.parts.size() == 5 && call.method == "DELETE") {
    channel.bans.erase(call.parts[4]);
    return ok(json::object());
  }
  return error(404, "Not found", 400404);
}

// group_channels/{url}/invite
HttpDecision ChatStandin::Impl::rest_invite(ChatStandinChannel& channel, const RestCall& call) {
  if (call.parts.size() != 4 || call.method != "POST") return error(404, "Not found", 400404);
  auto body = json::parse(call.body, nullptr, false);
  if (!body.is_object() || !body.contains("user_ids") || !body["user_ids"].is_array()) {
    return error(400, "Invalid value: user_ids", 400111);
  }
  for (const auto& id : body["user_ids"]) {
    if (!id.is_string()) continue;
    const std::string uid = id;
    if (std::none_of(channel.members.begin(), channel.members.end(), [&](const auto& m) { return m.user_id == uid; })) {
      channel.members.push_back({uid, users.count(uid) ? users[uid].nickname : "", "", false});
    }
  }
  return ok(channel_json(channel));
}

// group_channels/{url}/messages and messages/{id}
HttpDecision ChatStandin::Impl::rest_messages(ChatStandinChannel& channel, const RestCall& call) {
  if (call.parts.size() == 4 && call.method == "GET") {
    const std::size_t limit = std::min<std::size_t>(number_or(call.query, "prev_limit", 15), 200);
    std::vector<json> items;
    const auto& all = channel.messages;
    for (std::size_t i = all.size() > limit ? all.size() - limit : 0; i < all.size(); ++i) {
      const auto& m = all[i];
      const std::string nickname = users.count(m.user_id) ? users[m.user_id].nickname : "";
      items.push_back({{"message_id", m.message_id},
                       {"type", "MESG"},
                       {"message", m.message},
                       {"data", m.data},
                       {"custom_type", m.custom_type},
                       {"created_at", m.created_at},
                       {"channel_url", channel.url},
                       {"user", {{"user_id", m.user_id}, {"nickname", nickname}}}});
    }
    return ok({{"messages", items}});
  }
  if (call.parts.size() == 5 && call.method == "DELETE") {
    auto& all = channel.messages;
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](const auto& m) { return std::to_string(m.message_id) == call.parts[4]; }),
              all.end());
    return ok(json::object());
  }
  return error(404, "Not found", 400404);
}

// group_channels/{url}/...: the channel itself and its sub-resources.
HttpDecision ChatStandin::Impl::rest_one_channel(const RestCall& call) {
  auto* channel = find_channel_locked(call.parts[2]);
  if (!channel) return error(400, "Channel not found", 400201);
  if (call.parts.size() == 3) {
    if (call.method != "DELETE") return error(404, "Not found", 400404);
    const std::string url = call.parts[2];
    std::erase_if(channels, [&](const auto& c) { return c.url == url; });
    return ok(json::object());
  }
  const std::string& what = call.parts[3];
  if (what == "members") return rest_members(*channel, call);
  if (what == "ban") return rest_bans(*channel, call);
  if (what == "invite") return rest_invite(*channel, call);
  if (what == "messages") return rest_messages(*channel, call);
  return error(404, "Not found", 400404);
}

HttpDecision ChatStandin::Impl::handle_rest(const HttpRequest& request) {
  std::lock_guard lock(mutex);
  log.push_back({request.host, request.method, request.target, request.headers, request.body});
  changed.notify_all();
  if (request.method == "OPTIONS") return answer(204, "", "text/plain");

  auto key = request.headers.find("session-key");
  auto user = key == request.headers.end() ? user_of_key.end() : user_of_key.find(key->second);
  if (user == user_of_key.end()) return error(401, "Invalid session key", 400302);
  const std::string me = user->second;

  if (!faults.empty()) {
    auto fault = faults.front();
    faults.pop_front();
    switch (fault) {
      case RestFault::unauthorized: return error(401, "Unauthorized", 400401);
      case RestFault::forbidden: return error(403, "Forbidden", 7);
      case RestFault::unavailable: return answer(503, "Service Unavailable", "text/plain");
      case RestFault::too_many_requests: return error(429, "Too many requests", 500910);
    }
  }

  const auto parts = split_path(target_path(request.target));
  const auto query = target_query(request.target);
  const RestCall call{me, parts, query, request.method, request.body};
  if (parts.size() < 2 || parts[0] != "v3") return error(404, "Not found", 400404);
  if (parts.size() == 4 && parts[1] == "users" && parts[3] == "my_group_channels" && request.method == "GET") {
    return rest_my_channels(call);
  }
  if (parts[1] != "group_channels") return error(404, "Not found", 400404);
  if (parts.size() == 2) return rest_channel_list(call);
  return rest_one_channel(call);
}

}  // namespace qv::testing
