#include "app/chat_jobs.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "publishing/chat_upkeep.hpp"
#include "publishing/clan_names.hpp"
#include "qv/game/game_transport.hpp"
#include "qv/players/player_names.hpp"
#include "qv/players/requests.hpp"

namespace qv::muster {
namespace {

void send_log(const UiEventSink& sink, std::string text) { send_ui_event(sink, UiEvent::Log{std::move(text)}); }

void send_chat(const UiEventSink& sink, ChatOptionsEvent event) {
  send_ui_event(sink, UiEvent::ChatOptions{std::move(event)});
}

void send_status(const UiEventSink& sink, std::string text, ui::Rgba colour) {
  send_chat(sink, ChatOptionsEvent::Status{std::move(text), colour});
}

// Whether a check has anything to enforce.
bool has_roster_work(const ChatOptions& options, const std::vector<std::string>& own_users) {
  return !options.players.empty() || !options.clans.empty() || !own_users.empty() || options.only_app_messages;
}

std::string joined(const std::vector<RosterLine>& lines, const char* separator) {
  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(line.text);
  return fmt::format("{}", fmt::join(texts, separator));
}

bool all_ok(const std::vector<RosterLine>& lines) {
  return std::all_of(lines.begin(), lines.end(), [](const RosterLine& line) { return line.ok; });
}

}  // namespace

std::vector<TargetChat> target_chats(ChatWorkWindow& window, const ChatOptions& options,
                                     const std::vector<std::string>& chat_names) {
  std::vector<TargetChat> targets;
  if (options.mode == ChatMode::Auto) {
    if (options.current) targets.push_back({options.current->name, options.current->url});
    return targets;
  }
  for (const auto& name : chat_names) targets.push_back({name, window.find_chat(name)});
  return targets;
}

game::ChatResult<RegeneratedChat> regenerate_chat(ChatWorkWindow& window, SharedChatOptions& shared,
                                                  const UiEventSink& sink, const RandomSource& random, Clock& clock) {
  ChatOptions snapshot = shared.snapshot();
  auto created = create_houses_chat(window.chat_api(), snapshot, random, clock);
  if (!created && !created.error().refused) {
    window.refresh_chat_session();
    created = create_houses_chat(window.chat_api(), snapshot, random, clock);
  }
  if (!created) return tl::unexpected(created.error());
  {
    std::lock_guard lock(shared.mutex);
    shared.options.current = *created;
    shared.options.mode = ChatMode::Auto;
  }
  send_chat(sink, ChatOptionsEvent::ChatGenerated{created->name, created->url});

  RegeneratedChat out{created->name, created->url, {}, snapshot.clone()};
  const auto& previous = snapshot.current;
  if (previous && snapshot.delete_previous && previous->url != created->url) {
    const auto deleted = window.chat_api().delete_chat(previous->url);
    out.note = deleted ? fmt::format("Previous chat '{}' deleted.", previous->name)
                       : fmt::format("Could not delete the previous chat '{}': {}.", previous->name,
                                     deleted.error().message);
  }
  // The list goes to the chat just made, from this snapshot: the shared
  // options may have been replaced meanwhile by an apply that had not yet
  // heard of the new chat.
  out.options.current = *created;
  out.options.mode = ChatMode::Auto;
  return out;
}

std::vector<RosterLine> apply_roster_to_chat(ChatWorkWindow& window, const ChatOptions& snapshot,
                                             const std::vector<std::string>& chat_names,
                                             const std::vector<std::string>& own_users, bool verbose, Clock& clock) {
  std::vector<RosterLine> lines;
  for (const auto& target : target_chats(window, snapshot, chat_names)) {
    if (!target.url) {
      lines.push_back({fmt::format("chat '{}': {}", target.name, target.url.error().message), false});
      continue;
    }
    const auto report = check_houses_chat(window.chat_api(), *target.url, snapshot, own_users, clock);
    if (!report) {
      lines.push_back({fmt::format("chat '{}': {}", target.name, report.error().message), false});
      continue;
    }
    if (verbose || report->invited > 0 || !report->removed.empty() || !report->errors.empty()) {
      lines.push_back({fmt::format("chat '{}': {}", target.name, report->summary()), report->errors.empty()});
    }
  }
  return lines;
}

void post_via_game_socket(ChatWorkWindow& window, SharedChatOptions& shared, const std::vector<std::string>& chat_names,
                          const UiEventSink& sink) {
  const ChatOptions snapshot = shared.snapshot();
  const auto welcome = snapshot.welcome_message();
  if (!welcome) return;
  const std::string label = window.label();
  for (const auto& target : target_chats(window, snapshot, chat_names)) {
    std::string error;
    if (!target.url) {
      error = target.url.error().message;
    } else if (auto sent = window.chat_api().send_via_socket(*target.url, *welcome); !sent) {
      error = sent.error().message;
    }
    send_log(sink, error.empty() ? fmt::format("   ✔ [{}] welcome message posted in '{}'", label, target.name)
                                 : fmt::format("   ✖ [{}] could not post the welcome message in '{}': {}", label,
                                               target.name, error));
  }
}

void chat_upkeep_loop(ChatWorkWindow& window, SharedChatOptions& shared, std::mutex& chat_work_lock,
                      const std::vector<std::string>& chat_names, const std::vector<std::string>& own_users,
                      const std::atomic<bool>& running, const UiEventSink& sink, bool skip_first, Clock& clock) {
  const std::string label = window.label();
  while (running.load()) {
    const ChatOptions snapshot = shared.snapshot();
    if (!skip_first && has_roster_work(snapshot, own_users) && !window.is_busy()) {
      std::unique_lock lock(chat_work_lock, std::try_to_lock);
      if (lock.owns_lock()) {
        for (const auto& line : apply_roster_to_chat(window, snapshot, chat_names, own_users, false, clock)) {
          send_log(sink, fmt::format("   {} [{}] {}", line.ok ? "✔" : "⚠", label, line.text));
        }
      } else {
        send_log(sink, fmt::format("   [{}] chat check skipped: the chat is being updated by Chat options", label));
      }
    }
    const auto deadline = clock.now() + (snapshot.only_app_messages ? ChatJobConstants::kUpkeepOnlyAppInterval
                                                                    : ChatJobConstants::kUpkeepInterval);
    while (running.load() && clock.now() < deadline) clock.sleep_for(ChatJobConstants::kUpkeepStep);
    skip_first = false;
  }
}

void generate_chat_task(const GenerateChatJob& job) {
  std::lock_guard hold(*job.chat_work_lock);
  std::string text;
  ui::Rgba colour = colours::kGreen;
  auto made = regenerate_chat(*job.window, *job.shared_options, job.sink, job.random, *job.clock);
  if (!made) {
    text = fmt::format("Could not create the chat: {}", made.error().message);
    colour = colours::kRed;
  } else {
    std::vector<RosterLine> lines;
    if (has_roster_work(made->options, job.own_users)) {
      lines = apply_roster_to_chat(*job.window, made->options, {}, job.own_users, true, *job.clock);
    }
    if (!all_ok(lines) || made->note.rfind("Could not", 0) == 0) colour = colours::kAmber;
    std::vector<std::string> parts;
    if (!made->note.empty()) parts.push_back(made->note);
    for (const auto& line : lines) parts.push_back(line.text);
    const std::string tail = fmt::format("{}", fmt::join(parts, " "));
    send_log(job.sink, fmt::format("chat '{}' created. {}", made->name, tail));
    text = fmt::format("Chat '{}' created. {}", made->name, tail);
  }
  send_status(job.sink, std::move(text), colour);
  send_chat(job.sink, ChatOptionsEvent::ChatWorkDone{});
}

void apply_roster_task(const ApplyRosterJob& job) {
  std::lock_guard hold(*job.chat_work_lock);
  const auto lines = apply_roster_to_chat(*job.window, job.snapshot, job.chat_names, job.own_users, true, *job.clock);
  for (const auto& line : lines) send_log(job.sink, line.text);
  send_status(job.sink, joined(lines, " | "), all_ok(lines) ? colours::kGreen : colours::kAmber);
  send_chat(job.sink, ChatOptionsEvent::ChatWorkDone{});
}

void chat_upkeep_task(const ChatUpkeepJob& job, const std::atomic<bool>& running) {
  chat_upkeep_loop(*job.window, *job.shared_options, *job.chat_work_lock, job.chat_names, job.own_users, running,
                   job.sink, false, *job.clock);
}

void scan_players_task(const ScanPlayersJob& job) {
  const UiEventSink sink = job.sink;
  auto scanner = std::make_shared<players::PlayerScanner>(
      job.window->transport(),
      [sink](const players::ScanProgress& progress) {
        send_status(sink, players::ScanReport::progress_text(progress), colours::kAmber);
      },
      unsigned(std::min<std::uint64_t>(job.workers, players::kMaxScanWorkers)), *job.clock);
  {
    std::lock_guard lock(job.running_scanner->mutex);
    job.running_scanner->scanner = scanner;
  }
  // A stop that came before the scanner was registered reaches it too.
  if (job.scan_stop->load()) scanner->stop();

  std::vector<std::string> errors;
  std::uint64_t total = 0;
  for (const std::int64_t realm : job.realms) {
    if (job.scan_stop->load()) break;
    send_status(sink, fmt::format("K{}: looking for the server...", realm), colours::kAmber);
    const auto url = game::resolve_realm_url(*job.realm_hosts, realm, *job.scan_stop, *job.window->transport());
    // A stop during the lookup ends the scan; the lookup it cut short
    // says nothing about the realm's server.
    if (job.scan_stop->load()) break;
    if (!url) {
      errors.push_back(fmt::format("K{}: unknown server", realm));
      continue;
    }
    auto report = scanner->scan_realm(*url, realm, job.pace, ChatJobConstants::kProfileBatch);
    if (report.failed) errors.push_back(fmt::format("K{}: the page stopped responding", realm));
    total += report.profiles.size();
    std::vector<std::int64_t> clan_ids;
    for (const auto& profile : report.profiles) {
      if (profile.clan_id) clan_ids.push_back(*profile.clan_id);
    }
    std::sort(clan_ids.begin(), clan_ids.end());
    clan_ids.erase(std::unique(clan_ids.begin(), clan_ids.end()), clan_ids.end());
    send_chat(sink, ChatOptionsEvent::ScanResults{std::move(report.profiles)});
    if (report.stopped) break;
    for (std::size_t at = 0; at < clan_ids.size() && !job.scan_stop->load(); at += ChatJobConstants::kClanBatch) {
      send_status(sink, fmt::format("K{}: clan names {}/{}", realm, at, clan_ids.size()), colours::kAmber);
      const std::size_t end = std::min(clan_ids.size(), at + ChatJobConstants::kClanBatch);
      const std::vector<codec::Int> batch(clan_ids.begin() + std::ptrdiff_t(at), clan_ids.begin() + std::ptrdiff_t(end));
      const auto reply = job.window->transport()->request(ChatJobConstants::kClanNamesRoute,
                                                          game::id_list_payload(batch), *url, false,
                                                          ChatJobConstants::kClanNamesTimeout);
      if (!reply) continue;  // only this batch's names are lost
      std::vector<std::pair<std::int64_t, std::string>> names;
      for (const auto& record : reply->records) {
        auto found = clan_names_in_reply(record.values);
        names.insert(names.end(), found.begin(), found.end());
      }
      send_chat(sink, ChatOptionsEvent::ClanNames{std::move(names)});
    }
    if (job.scan_stop->load()) break;
  }
  {
    std::lock_guard lock(job.running_scanner->mutex);
    job.running_scanner->scanner.reset();
  }
  const char* suffix = job.scan_stop->load() ? " (stopped)" : "";
  if (!errors.empty()) {
    send_status(sink, fmt::format("Scan finished{}: {} player(s) read. {}", suffix, total, fmt::join(errors, "; ")),
                colours::kAmber);
  } else {
    send_status(sink, fmt::format("Scan finished{}: {} player(s) read in {} realm(s).", suffix, total, job.realms.size()),
                colours::kGreen);
  }
  send_chat(sink, ChatOptionsEvent::ScanDone{});
}

void add_by_hand_task(const AddByHandJob& job) {
  ChatOptionsEvent::HandAdded result;
  const auto& found = job.found_players;
  for (const auto& entry : job.entries) {
    std::vector<ChatMember> members;
    if (entry.find(':') != std::string::npos) {
      const auto hit = std::find_if(found.begin(), found.end(),
                                    [&](const players::PlayerProfile& p) { return p.account == entry; });
      members.push_back(hit != found.end() ? profile_to_member(*hit)
                                           : ChatMember{entry, entry, std::nullopt, "", std::nullopt});
    } else if (const auto id = player_id_entry(entry)) {
      const auto hit =
          std::find_if(found.begin(), found.end(), [&](const players::PlayerProfile& p) { return p.id == *id; });
      if (hit != found.end()) {
        members.push_back(profile_to_member(*hit));
      } else if (job.window) {
        const auto profile = players::lookup_player_profile(*job.window->transport(), *id, std::nullopt);
        if (profile && *profile) members.push_back(profile_to_member(**profile));
      }
      std::erase_if(members, [](const ChatMember& m) { return m.account.empty(); });
    } else {
      members = members_named(found, players::normalize_player_name(entry));
    }
    if (members.empty()) {
      result.not_found.push_back(entry);
    } else {
      result.found_entries.push_back(entry);
      for (auto& member : members) result.members.push_back(std::move(member));
    }
  }
  send_chat(job.sink, std::move(result));
}

}  // namespace qv::muster
