#include "app/chat_options_state.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "app/start_settings.hpp"
#include "qv/config/text.hpp"
#include "qv/players/player_names.hpp"

namespace qv::muster {
namespace {

constexpr std::uint32_t kMaxLength = 24;

const config::Json* member(const config::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

void ChatOptionsState::merge_scan_results(std::vector<players::PlayerProfile> records) {
  for (auto& record : records) {
    if (record.account.empty()) continue;
    const bool known = std::any_of(found_players.begin(), found_players.end(),
                                   [&](const players::PlayerProfile& p) { return p.account == record.account; });
    if (!known) found_players.push_back(std::move(record));
  }
  std::map<std::int64_t, FoundClan> by_id;
  for (const auto& player : found_players) {
    if (!player.clan_id) continue;
    auto [it, fresh] = by_id.try_emplace(*player.clan_id);
    if (fresh) it->second = FoundClan{player.clan, *player.clan_id, player.realm, 0};
    ++it->second.players;
  }
  found_clans.clear();
  for (auto& [id, clan] : by_id) found_clans.push_back(std::move(clan));
  std::stable_sort(found_clans.begin(), found_clans.end(),
                   [](const FoundClan& a, const FoundClan& b) { return a.players > b.players; });
  found_clan_selection.reset();
  found_player_selection.reset();
}

void ChatOptionsState::stop_chat_scan() {
  scan_stop->store(true);
  std::lock_guard lock(running_scanner->mutex);
  if (running_scanner->scanner) running_scanner->scanner->stop();
}

std::optional<std::string> chat_options_problem(const config::Json& value) {
  if (!value.is_object()) return std::string("it is not an object");
  const config::Json read = chat_options_to_json(chat_options_from_json(value));
  std::vector<std::string> keys;
  for (const auto& [key, written] : value.items()) {
    const auto it = read.find(key);
    if (it != read.end() && *it != written) keys.push_back(fmt::format("\"{}\"", key));
  }
  if (keys.empty()) return std::nullopt;
  return fmt::format("{} could not be used as written", fmt::join(keys, ", "));
}

ChatOptionsState chat_options_from_settings(const config::Json& search) {
  ChatOptionsState state;
  const config::Json* options = member(search, kChatOptionsKey);
  state.chat_options = chat_options_from_json(options ? *options : config::Json::object());
  if (options) state.settings_problem = chat_options_problem(*options);
  state.shared_chat_options->options = state.chat_options.clone();
  state.length_text = std::to_string(state.chat_options.length);
  if (const config::Json* realms = member(search, "chat_scan_realms"); realms && realms->is_string()) {
    state.scan_realms_text = realms->get<std::string>();
  }
  return state;
}

std::uint32_t parse_length_text(std::string_view text) {
  std::string trimmed = config::trim_space(text);
  std::string_view digits = trimmed;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return std::uint32_t(std::min<std::uint64_t>(value, kMaxLength));
}

std::string chat_name_example(std::string_view prefix, std::string_view length_text) {
  std::string example = config::trim_space_start(prefix);
  example.append(parse_length_text(length_text), 'X');
  return example;
}

std::vector<std::string> chat_name_list(std::string_view chat_name_box) {
  std::string name = first_nonblank_line(chat_name_box);
  if (name.empty()) return {};
  return {std::move(name)};
}

bool names_generated_chat(std::string_view chat_name_box, const ChatOptions& options) {
  const std::string name = first_nonblank_line(chat_name_box);
  return !name.empty() && options.current && options.current->name == name;
}

bool player_matches_filter(std::string_view query, const players::PlayerProfile& player) {
  if (query.empty()) return true;
  return contains(players::normalize_player_name(player.name), query) ||
         contains(players::normalize_player_name(player.clan), query);
}

bool clan_matches_filter(std::string_view query, const FoundClan& clan, const ClanNames& names) {
  if (query.empty()) return true;
  if (contains(players::normalize_player_name(clan.tag), query)) return true;
  const auto name = names.find(clan.id);
  return name != names.end() && contains(players::normalize_player_name(name->second), query);
}

ChatMember profile_to_member(const players::PlayerProfile& profile) {
  return ChatMember{profile.account, profile.name, profile.clan_id, profile.clan, profile.realm};
}

std::vector<ChatMember> members_of_clan(const std::vector<players::PlayerProfile>& found, std::int64_t clan_id) {
  std::vector<ChatMember> members;
  for (const auto& player : found) {
    if (player.clan_id == clan_id) members.push_back(profile_to_member(player));
  }
  return members;
}

std::vector<ChatMember> members_named(const std::vector<players::PlayerProfile>& found,
                                      std::string_view normalized_name) {
  std::vector<ChatMember> members;
  for (const auto& player : found) {
    if (players::normalize_player_name(player.name) == normalized_name) members.push_back(profile_to_member(player));
  }
  return members;
}

std::optional<std::int64_t> player_id_entry(std::string_view entry) {
  std::string_view digits = entry;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Parsed with its sign, so that the most negative value fits.
  const std::string text = fmt::format("{}{}", negative ? "-" : "", digits);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string> hand_added_entries(std::string_view text) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (std::string trimmed = config::trim_space(line); !trimmed.empty()) entries.push_back(std::move(trimmed));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return entries;
}

}  // namespace qv::muster
