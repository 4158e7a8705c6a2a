#include "publishing/chat_options.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "qv/config/json_values.hpp"
#include "qv/config/text.hpp"

namespace qv::muster {
namespace {

using config::Json;

constexpr std::uint32_t kMaxLength = 24;
constexpr std::uint32_t kDefaultLength = 6;

const Json* member_of(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string text_or(const Json& object, const char* key, std::string fallback) {
  const Json* value = member_of(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::move(fallback);
}

bool flag_or(const Json& object, const char* key, bool fallback) {
  const Json* value = member_of(object, key);
  return value && value->is_boolean() ? value->get<bool>() : fallback;
}

std::optional<std::int64_t> int_of(const Json& object, const char* key) {
  const Json* value = member_of(object, key);
  return value ? config::json_int64(*value) : std::nullopt;
}

std::uint32_t length_of(const Json& object) {
  const Json* value = member_of(object, "length");
  if (!value) return kDefaultLength;
  if (value->is_number_unsigned()) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), kMaxLength));
  }
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint32_t>(std::min<std::int64_t>(value->get<std::int64_t>(), kMaxLength));
  }
  return kDefaultLength;
}

ChatChars chars_of(const Json& object) {
  const std::string text = text_or(object, "chars", "");
  if (text == "letters") return ChatChars::Letters;
  if (text == "digits") return ChatChars::Digits;
  return ChatChars::Both;
}

const char* chars_text(ChatChars chars) {
  switch (chars) {
    case ChatChars::Letters: return "letters";
    case ChatChars::Digits: return "digits";
    case ChatChars::Both: break;
  }
  return "both";
}

// Each element of the array under `key` (none when it is not an array).
template <class Read>
void for_each_element(const Json& object, const char* key, Read read) {
  const Json* list = member_of(object, key);
  if (!list || !list->is_array()) return;
  for (const Json& element : *list) read(element);
}

Json number_or_null(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

bool ChatOptions::add_player(ChatMember member) {
  if (member.account.empty()) return false;
  const bool listed =
      std::any_of(players.begin(), players.end(), [&](const ChatMember& p) { return p.account == member.account; });
  if (listed) return false;
  players.push_back(std::move(member));
  return true;
}

std::size_t ChatOptions::add_clan_with_members(ChatClan clan, std::vector<ChatMember> members) {
  const bool listed = std::any_of(clans.begin(), clans.end(), [&](const ChatClan& c) { return c.id == clan.id; });
  if (!listed) clans.push_back(std::move(clan));
  std::size_t added = 0;
  for (auto& member : members) added += add_player(std::move(member)) ? 1 : 0;
  return added;
}

bool ChatOptions::merge_app_accounts(const std::vector<std::string>& users) {
  bool grew = false;
  for (const auto& user : users) {
    if (user.empty() || std::find(app_accounts.begin(), app_accounts.end(), user) != app_accounts.end()) continue;
    app_accounts.push_back(user);
    grew = true;
  }
  return grew;
}

void ChatOptions::remove_player(const std::string& account) {
  std::erase_if(players, [&](const ChatMember& p) { return p.account == account; });
}

void ChatOptions::remove_clan(std::int64_t clan_id) {
  std::erase_if(clans, [&](const ChatClan& c) { return c.id == clan_id; });
  std::erase_if(players, [&](const ChatMember& p) { return p.clan_id == clan_id; });
}

std::optional<std::string> ChatOptions::welcome_message() const {
  std::string text = config::trim_space(welcome);
  if (text.empty()) return std::nullopt;
  return text;
}

ChatOptions chat_options_from_json(const Json& value) {
  ChatOptions options;
  options.mode = text_or(value, "mode", "") == "auto" ? ChatMode::Auto : ChatMode::Fixed;
  options.prefix = text_or(value, "prefix", options.prefix);
  options.length = length_of(value);
  options.chars = chars_of(value);
  options.cleanup = flag_or(value, "cleanup", options.cleanup);
  options.delete_previous = flag_or(value, "delete_previous", options.delete_previous);
  options.only_app_messages = flag_or(value, "only_app_messages", options.only_app_messages);
  for_each_element(value, "app_accounts", [&](const Json& element) {
    if (element.is_string()) options.app_accounts.push_back(element.get<std::string>());
  });
  options.welcome = text_or(value, "welcome", "");
  for_each_element(value, "players", [&](const Json& element) {
    ChatMember member{.account = text_or(element, "account", ""),
                      .name = text_or(element, "name", ""),
                      .clan_id = int_of(element, "clan_id"),
                      .clan = text_or(element, "clan", ""),
                      .realm = int_of(element, "realm")};
    if (!member.account.empty()) options.players.push_back(std::move(member));
  });
  for_each_element(value, "clans", [&](const Json& element) {
    const auto id = int_of(element, "id");
    if (!id) return;
    options.clans.push_back(ChatClan{.id = *id,
                                     .tag = text_or(element, "tag", ""),
                                     .name = text_or(element, "name", ""),
                                     .realm = int_of(element, "realm")});
  });
  const Json* current = member_of(value, "current");
  if (current && current->is_object()) {
    const Json* name = member_of(*current, "name");
    const Json* url = member_of(*current, "url");
    if (name && name->is_string() && url && url->is_string()) {
      options.current = GeneratedChat{.name = name->get<std::string>(), .url = url->get<std::string>()};
    }
  }
  return options;
}

Json chat_options_to_json(const ChatOptions& options) {
  Json players = Json::array();
  for (const ChatMember& p : options.players) {
    players.push_back(Json{{"account", p.account},
                           {"name", p.name},
                           {"clan_id", number_or_null(p.clan_id)},
                           {"clan", p.clan},
                           {"realm", number_or_null(p.realm)}});
  }
  Json clans = Json::array();
  for (const ChatClan& c : options.clans) {
    clans.push_back(Json{{"id", c.id}, {"tag", c.tag}, {"name", c.name}, {"realm", number_or_null(c.realm)}});
  }
  Json out = Json::object();
  out["mode"] = options.mode == ChatMode::Auto ? "auto" : "fixed";
  out["prefix"] = options.prefix;
  out["length"] = options.length;
  out["chars"] = chars_text(options.chars);
  out["cleanup"] = options.cleanup;
  out["delete_previous"] = options.delete_previous;
  out["only_app_messages"] = options.only_app_messages;
  out["app_accounts"] = options.app_accounts;
  out["welcome"] = options.welcome;
  out["players"] = std::move(players);
  out["clans"] = std::move(clans);
  out["current"] =
      options.current ? Json{{"name", options.current->name}, {"url", options.current->url}} : Json(nullptr);
  return out;
}

}  // namespace qv::muster
