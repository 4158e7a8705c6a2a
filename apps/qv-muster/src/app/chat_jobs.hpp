// The houses-chat jobs that the Chat options window and the auto search
// start: generating a new chat, applying the players and clans list,
// posting the welcome message, the periodic upkeep beside the auto search,
// the realm scan for players and clans and the players added by hand.
//
// Every job works through one posting window (ChatWorkWindow) and reports
// only through the UI event sink. The generate and apply jobs hold
// chat_work_lock for their whole run; the upkeep only tries it and skips
// its pass when a job holds it. The shared options are locked only to take
// a snapshot or to set the generated chat, never across a page call.
// Each job runs on its own worker thread (the upkeep on the auto search's
// side thread).
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/chat_options_state.hpp"
#include "app/ui_event.hpp"
#include "publishing/chat_creation.hpp"
#include "publishing/chat_work_window.hpp"
#include "qv/base/clock.hpp"
#include "qv/game/realm_hosts.hpp"
#include "qv/players/scanner.hpp"

namespace qv::muster {

struct ChatJobConstants {
  static constexpr std::chrono::seconds kUpkeepOnlyAppInterval{20};
  static constexpr std::chrono::seconds kUpkeepInterval{90};
  static constexpr std::chrono::milliseconds kUpkeepStep{500};
  static constexpr std::size_t kClanBatch = 20;
  static constexpr std::uint64_t kProfileBatch = 50;
  static constexpr int kClanNamesRoute = 15200;
  static constexpr std::chrono::seconds kClanNamesTimeout{20};
};

// One line of apply_roster_to_chat.
struct RosterLine {
  std::string text;
  bool ok = true;
};

// A chat the jobs work on: its name and its URL or why it has none.
struct TargetChat {
  std::string name;
  game::ChatResult<std::string> url;
};

// Auto mode: the current generated chat (none without one). Fixed mode:
// each of `chat_names` looked up on the window's page.
std::vector<TargetChat> target_chats(ChatWorkWindow& window, const ChatOptions& options,
                                     const std::vector<std::string>& chat_names);

struct RegeneratedChat {
  std::string name;
  std::string url;
  std::string note;     // on the previous chat; may be empty
  ChatOptions options;  // the snapshot the chat was made from, now holding it as current, auto
};

// Creates a new houses chat (once more after a session refresh when the
// first try failed for a reason that is not a refusal), makes it current
// in the shared options, sends ChatGenerated, then deletes the previous
// generated chat when "delete_previous" asks for it.
game::ChatResult<RegeneratedChat> regenerate_chat(ChatWorkWindow& window, SharedChatOptions& shared,
                                                  const UiEventSink& sink,
                                                  const RandomSource& random = system_random_source(),
                                                  Clock& clock = system_clock());

// One check_houses_chat per target chat, in order. Without `verbose` a
// chat whose check changed nothing and met no error gives no line.
std::vector<RosterLine> apply_roster_to_chat(ChatWorkWindow& window, const ChatOptions& snapshot,
                                             const std::vector<std::string>& chat_names,
                                             const std::vector<std::string>& own_users, bool verbose,
                                             Clock& clock = system_clock());

// Posts the trimmed welcome text in each target chat through the game's
// chat socket and logs each outcome; a blank text posts and logs nothing.
void post_via_game_socket(ChatWorkWindow& window, SharedChatOptions& shared, const std::vector<std::string>& chat_names,
                          const UiEventSink& sink);

// The periodic chat work while `running` is set: a check pass (when there
// is something to enforce and the window is not busy), then a wait of 20 s
// ("only_app_messages") or 90 s in steps of 500 ms.
void chat_upkeep_loop(ChatWorkWindow& window, SharedChatOptions& shared, std::mutex& chat_work_lock,
                      const std::vector<std::string>& chat_names, const std::vector<std::string>& own_users,
                      const std::atomic<bool>& running, const UiEventSink& sink, bool skip_first,
                      Clock& clock = system_clock());

struct GenerateChatJob {
  UiEventSink sink;
  std::vector<std::string> own_users;
  std::shared_ptr<std::mutex> chat_work_lock;
  std::shared_ptr<ChatWorkWindow> window;
  std::shared_ptr<SharedChatOptions> shared_options;
  Clock* clock = &system_clock();
  RandomSource random = system_random_source();
};
void generate_chat_task(const GenerateChatJob& job);

struct ApplyRosterJob {
  UiEventSink sink;
  ChatOptions snapshot;
  std::vector<std::string> chat_names;
  std::vector<std::string> own_users;
  std::shared_ptr<std::mutex> chat_work_lock;
  std::shared_ptr<ChatWorkWindow> window;
  Clock* clock = &system_clock();
};
void apply_roster_task(const ApplyRosterJob& job);

// The upkeep beside an auto search.
struct ChatUpkeepJob {
  UiEventSink sink;
  std::shared_ptr<ChatWorkWindow> window;
  std::shared_ptr<SharedChatOptions> shared_options;
  std::shared_ptr<std::mutex> chat_work_lock;
  std::vector<std::string> chat_names;
  std::vector<std::string> own_users;
  Clock* clock = &system_clock();
};
void chat_upkeep_task(const ChatUpkeepJob& job, const std::atomic<bool>& running);

struct ScanPlayersJob {
  UiEventSink sink;
  std::vector<std::int64_t> realms;
  std::shared_ptr<ChatWorkWindow> window;
  players::SpeedPreset pace;
  std::uint64_t workers = 1;
  std::shared_ptr<std::atomic<bool>> scan_stop;
  std::shared_ptr<ScannerSlot> running_scanner;
  std::shared_ptr<game::SharedRealmHosts> realm_hosts;
  Clock* clock = &system_clock();
};
// Scans each realm in turn, sends its players and their clans' names, and
// ends with the final status and ScanDone.
void scan_players_task(const ScanPlayersJob& job);

struct AddByHandJob {
  UiEventSink sink;
  std::vector<std::string> entries;
  std::shared_ptr<ChatWorkWindow> window;  // none when no entry needs the page
  std::vector<players::PlayerProfile> found_players;
};
// Resolves each entry (chat account, player id, or a found player's name)
// and sends HandAdded.
void add_by_hand_task(const AddByHandJob& job);

}  // namespace qv::muster
