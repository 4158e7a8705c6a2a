// The Chat options window's state: the edited houses-chat options and the
// copy the chat jobs read, the players and clans found by realm scans, the
// texts of the window's boxes, its status line and the flags of its jobs,
// with the rules that need nothing else of the application.
//
// GUI thread only, except the shared members (shared_chat_options,
// running_scanner, scan_stop, chat_work_lock), which the jobs hold too and
// which guard themselves.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/status_line.hpp"
#include "publishing/chat_options.hpp"
#include "qv/config/json_values.hpp"
#include "qv/players/records.hpp"
#include "qv/players/scanner.hpp"

namespace qv::muster {

// The options the chat jobs and the upkeep read; the GUI replaces them on
// every apply, the generate job sets the current chat.
struct SharedChatOptions {
  std::mutex mutex;
  ChatOptions options;  // guarded by mutex

  ChatOptions snapshot() {
    std::lock_guard lock(mutex);
    return options.clone();
  }
};

// The scanner of the running chat-options scan, so that a stop reaches its
// workers; empty while no scan runs.
struct ScannerSlot {
  std::mutex mutex;
  std::shared_ptr<players::PlayerScanner> scanner;  // guarded by mutex
};

// One clan that found players belong to.
struct FoundClan {
  std::string tag;          // as the clan's first found player carries it
  std::int64_t id = 0;
  std::int64_t realm = 0;   // of that first found player
  std::uint64_t players = 0;

  bool operator==(const FoundClan&) const = default;
};

using ClanNames = std::map<std::int64_t, std::string>;

struct ChatOptionsState {
  std::optional<std::size_t> roster_clan_selection;
  std::optional<std::size_t> roster_player_selection;
  std::optional<std::size_t> found_clan_selection;   // into the rows as shown (filtered)
  std::optional<std::size_t> found_player_selection;
  ChatOptions chat_options;  // the copy the window edits
  std::string length_text;
  std::string hand_added_text;
  std::string scan_realms_text;
  std::string filter_text;
  std::vector<players::PlayerProfile> found_players;  // at most one per chat account, in arrival order
  std::vector<FoundClan> found_clans;
  StatusLine chat_options_status{{}, colours::kGrey};
  std::shared_ptr<SharedChatOptions> shared_chat_options = std::make_shared<SharedChatOptions>();
  ClanNames clan_names;
  std::shared_ptr<ScannerSlot> running_scanner = std::make_shared<ScannerSlot>();
  std::shared_ptr<std::atomic<bool>> scan_stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::mutex> chat_work_lock = std::make_shared<std::mutex>();
  bool chat_window_open = false;
  bool chat_work_busy = false;     // a generate, apply or add-by-hand job runs
  bool chat_scan_running = false;  // a realm scan runs
  // Why "chat_options" could not be used whole at start; none when it
  // could (or was missing).
  std::optional<std::string> settings_problem;

  // Merges one realm's records into found_players (an empty chat account
  // and an account already found are dropped), rebuilds found_clans and
  // clears both found selections.
  void merge_scan_results(std::vector<players::PlayerProfile> records);
  // Asks the running scan to stop: scan_stop, then the registered scanner.
  void stop_chat_scan();
};

// The state built from the settings object "busca_automatica": the
// options of "chat_options" (defaults for what is missing or unusable),
// the length box, the realms box from "chat_scan_realms" when it is a
// text, the shared copy.
ChatOptionsState chat_options_from_settings(const config::Json& search);

// Why `value` ("chat_options") cannot be kept as it is: not an object, or
// a key whose value reading changes (a wrong type, dropped list elements,
// a length above 24). None when every key is used as written.
std::optional<std::string> chat_options_problem(const config::Json& value);

// The length box as a length: trimmed, one leading "+" allowed, digits
// only; anything else (empty, a lone sign, a letter, an overflow) is 0;
// at most 24.
std::uint32_t parse_length_text(std::string_view text);

// The example of a generated name: the prefix without its leading white
// space and one "X" per character of the length box.
std::string chat_name_example(std::string_view prefix, std::string_view length_text);

// The first non-blank line of the chat name box as a list of one, or
// empty.
std::vector<std::string> chat_name_list(std::string_view chat_name_box);

// True when the box's first non-blank line is the current generated chat's
// name, byte for byte.
bool names_generated_chat(std::string_view chat_name_box, const ChatOptions& options);

// The filters (the query already normalised; empty shows everything).
bool player_matches_filter(std::string_view query, const players::PlayerProfile& player);
bool clan_matches_filter(std::string_view query, const FoundClan& clan, const ClanNames& names);

ChatMember profile_to_member(const players::PlayerProfile& profile);
std::vector<ChatMember> members_of_clan(const std::vector<players::PlayerProfile>& found, std::int64_t clan_id);
std::vector<ChatMember> members_named(const std::vector<players::PlayerProfile>& found, std::string_view normalized_name);

// An entry of the add-by-hand box read as a player id: an optional "+" or
// "-" and ASCII digits within signed 64 bits; none otherwise.
std::optional<std::int64_t> player_id_entry(std::string_view entry);

// The trimmed non-blank lines of the add-by-hand box.
std::vector<std::string> hand_added_entries(std::string_view text);

}  // namespace qv::muster
