// The options of the administered houses chat: which chat receives the
// houses, how generated chat names look, who is admitted (players and
// clans), what the periodic check enforces, and the welcome message.
//
// They are kept as the object "chat_options" of "busca_automatica" in
// config/config.json. Reading never fails: missing or unusable keys take
// their defaults and unusable list elements are dropped, so a hand-edited
// file never stops the program. ChatOptions is a plain value; the
// application window guards its shared copy with a mutex, nothing here
// locks anything. Pure functions; any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/config/json_values.hpp"

namespace qv::muster {

// The key of the options inside "busca_automatica".
inline constexpr const char* kChatOptionsKey = "chat_options";

// Which chat is the houses chat.
enum class ChatMode {
  Fixed,  // the chat named in the auto-search settings ("fixed")
  Auto,   // the generated chat in ChatOptions::current ("auto")
};

// The alphabet of the random part of generated chat names.
enum class ChatChars {
  Letters,  // "letters": A to Z
  Digits,   // "digits": 0 to 9
  Both,     // "both": A to Z and 0 to 9
};

// One admitted player. JSON keys in this order: "account", "name",
// "clan_id" (number or null), "clan", "realm" (number or null).
struct ChatMember {
  std::string account;  // the player's chat user id, never empty; the list's key
  std::string name;     // the player's name as shown
  std::optional<std::int64_t> clan_id;
  std::string clan;  // the clan's name
  std::optional<std::int64_t> realm;

  friend bool operator==(const ChatMember&, const ChatMember&) = default;
};

// One admitted clan: every chat member of it may stay. JSON keys in this
// order: "id", "tag", "name", "realm" (number or null).
struct ChatClan {
  std::int64_t id = 0;
  std::string tag;
  std::string name;
  std::optional<std::int64_t> realm;

  friend bool operator==(const ChatClan&, const ChatClan&) = default;
};

// The chat generated last: {"name", "url"}.
struct GeneratedChat {
  std::string name;
  std::string url;  // the chat's channel url

  friend bool operator==(const GeneratedChat&, const GeneratedChat&) = default;
};

struct ChatOptions {
  // Key "mode": "auto" or "fixed". Default: fixed.
  ChatMode mode = ChatMode::Fixed;
  // First part of generated chat names. Key "prefix". Default: "muster".
  std::string prefix = "muster";
  // Random characters after the prefix, at most 24. Key "length". Default: 6.
  std::uint32_t length = 6;
  // Key "chars": "letters", "digits" or "both". Default: both.
  ChatChars chars = ChatChars::Both;
  // Remove members who are neither listed nor admitted. Key "cleanup".
  // Default: false.
  bool cleanup = false;
  // When a new chat is generated, the previous generated one is deleted.
  // Key "delete_previous". Default: true.
  bool delete_previous = true;
  // Only the program's own accounts may post: other messages are deleted and
  // their senders banned; the upkeep then runs every 20 s instead of 90 s.
  // Key "only_app_messages". Default: false.
  bool only_app_messages = false;
  // Chat user ids of the program's own posting accounts: never removed,
  // always allowed to post, not invited. Key "app_accounts". Default: empty.
  std::vector<std::string> app_accounts;
  // Key "welcome". Default: empty.
  std::string welcome;
  // Admitted players, in the order listed. Key "players".
  std::vector<ChatMember> players;
  // Admitted clans. Key "clans".
  std::vector<ChatClan> clans;
  // The chat generated last. Key "current" (null when none).
  std::optional<GeneratedChat> current;

  // Appends `member` unless its account is empty or a listed player has
  // exactly the same account; true when it was added.
  bool add_player(ChatMember member);
  // Removes every listed player whose account equals `account` exactly.
  void remove_player(const std::string& account);
  // Removes the clans with `clan_id`, then every listed player of that clan.
  void remove_clan(std::int64_t clan_id);
  // Adds `clan` unless a listed clan has its id, then add_player() for
  // every member; the number of members added (those not listed yet).
  std::size_t add_clan_with_members(ChatClan clan, std::vector<ChatMember> members);
  // Appends each non-empty user not in app_accounts yet (exact text), in
  // order; true when the list grew.
  bool merge_app_accounts(const std::vector<std::string>& users);
  // A copy that shares no storage with this one (a job's snapshot).
  ChatOptions clone() const { return *this; }
  // The welcome text trimmed of white space at both ends; none when nothing
  // is left.
  std::optional<std::string> welcome_message() const;

  friend bool operator==(const ChatOptions&, const ChatOptions&) = default;
};

// The options `value` describes; a value that is not an object gives every
// default. In "players" and "clans" an integer is a JSON integer within
// signed 64 bits (2^63 and above, fractions, texts and booleans are not).
ChatOptions chat_options_from_json(const config::Json& value);

// The JSON object of `options`, keys in the order "mode", "prefix",
// "length", "chars", "cleanup", "delete_previous", "only_app_messages",
// "app_accounts", "welcome", "players", "clans", "current".
config::Json chat_options_to_json(const ChatOptions& options);

}  // namespace qv::muster
