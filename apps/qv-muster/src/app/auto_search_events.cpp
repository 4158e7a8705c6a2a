#include "app/auto_search_events.hpp"

#include <cmath>
#include <type_traits>

#include <fmt/format.h>

#include "search/search_fields.hpp"

namespace qv::muster {
namespace {

std::string realm_list(const std::vector<std::int64_t>& realms) { return fmt::format("[{}]", join_comma(realms)); }

// Whole minutes and the seconds left over; 0 and 0 for a negative or NaN value.
std::pair<std::int64_t, std::int64_t> minutes_seconds(double seconds) {
  if (!(seconds > 0.0)) return {0, 0};
  const double whole = std::floor(seconds);
  if (whole >= 9.0e15) return {std::int64_t(whole / 60.0), 0};
  const auto total = std::int64_t(whole);
  return {total / 60, total % 60};
}

void on_started(const SweepEvent::Started& e, AutoSearchView& view, std::string_view time) {
  view.log(fmt::format("AUTO SEARCH STARTED at {}", time));
  view.status = {"preparing the chat...", colours::kAmber};
  const std::string mode = e.cycles != 0 ? fmt::format("{} cycle(s)", e.cycles) : std::string("nonstop (continuous)");
  const std::string wait =
      e.wait_s > 0.0 ? fmt::format(" | Wait before restart: {} min", format_count(e.wait_s / 60.0)) : std::string();
  view.log(fmt::format("   Target realms: {} | Mode: {} | Max marches: {}{}", realm_list(e.neighbours), mode,
                       e.max_marches, wait));
  if (!e.fixed.empty()) {
    const std::string repeat = e.wait_fixed_s > 0.0 ? fmt::format("every {} min", format_count(e.wait_fixed_s / 60.0))
                                                    : std::string("at the start of each cycle");
    view.log(fmt::format("   Fixed realms: {} — first, then {}", realm_list(e.fixed), repeat));
  }
  view.log(fmt::format("   {} window(s) in parallel: {} | posts to chat: {}", e.windows.size(),
                       fmt::join(e.windows, ", "), e.posting.empty() ? std::string("—") : e.posting));
  if (!e.publish) view.log("   No target chat — houses will only be listed, not posted");
}

void on_finished(const SearchSummary& s, AutoSearchView& view, std::string_view time) {
  if (s.all_dropped) {
    view.log(fmt::format(
        "All windows dropped and did not reconnect — search interrupted at {}. Reconnect and start again whenever you like.",
        time));
  } else if (s.cancelled) {
    view.log(fmt::format("Search cancelled by the user at {}.", time));
  } else {
    view.log(fmt::format("AUTO SEARCH FINISHED at {}.", time));
  }
  const std::string failures = s.failures != 0 ? fmt::format(", {} failure(s)", s.failures) : std::string();
  const auto [minutes, seconds] = minutes_seconds(s.duration_s);
  view.log(fmt::format("Final summary: {} cycle(s), {} realm(s), {} house(s), {} posted, {} skipped{} | Duration: {}m {:02}s",
                       s.cycles, s.realms, s.houses, s.posted, s.skipped, failures, minutes, seconds));
}

}  // namespace

std::string route_result_text(const PostedEntry& entry) {
  return fmt::format("{} ({}{})", entry.name, entry.route, entry.ms ? fmt::format(", {} ms", *entry.ms) : std::string());
}

void mark_realms_queued(const std::vector<std::int64_t>& realms, RealmStates& states) {
  for (const std::int64_t realm : realms) states[realm] = "queued";
}

void apply_sweep_event(const SweepEvent& event, AutoSearchView& view, std::string_view time) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, SweepEvent::Started>) {
          on_started(e, view, time);
        } else if constexpr (std::is_same_v<E, SweepEvent::CycleStarted>) {
          const std::string total = e.cycles != 0 ? std::to_string(e.cycles) : std::string("∞");
          view.log(fmt::format("CYCLE {}/{} STARTED at {}", e.cycle, total, time));
          view.status = {fmt::format("cycle {}/{}", e.cycle, total), colours::kGreen};
        } else if constexpr (std::is_same_v<E, SweepEvent::WaitingToRestart>) {
          const auto [minutes, seconds] = minutes_seconds(e.seconds_left);
          view.status = {fmt::format("waiting {:02}:{:02} to restart", minutes, seconds), colours::kAmber};
          view.progress_text = fmt::format("Waiting to restart in {:02}:{:02}...", minutes, seconds);
        } else if constexpr (std::is_same_v<E, SweepEvent::Restarting>) {
          view.clear_found_houses();
          view.realm_states.clear();
          mark_realms_queued(view.queue_realms, view.realm_states);
          view.progress_fraction = 0.0f;
          view.progress_text = "restarting cycle...";
          view.log(fmt::format("Restarting search at {} (cycle {}) — found houses cleared.", time, e.cycle));
        } else if constexpr (std::is_same_v<E, SweepEvent::FixedRealmsQueued>) {
          mark_realms_queued(e.realms, view.realm_states);
          view.log(fmt::format("Fixed realms placed at the front of the queue at {}: {}", time, realm_list(e.realms)));
        } else if constexpr (std::is_same_v<E, SweepEvent::RealmStarted>) {
          view.realm_states[e.realm] = "searching";
          view.log(fmt::format("[{}] starting Realm K{} at {}...", e.window, e.realm, time));
        } else if constexpr (std::is_same_v<E, SweepEvent::RealmFinished>) {
          std::string result;
          if (e.houses > 0) {
            result = fmt::format("{} house(s) found", e.houses);
          } else {
            auto state = view.realm_states.find(e.realm);
            if (state != view.realm_states.end() && state->second == "searching") state->second = "no house";
            result = "no house found";
          }
          view.log(fmt::format("[{}] Realm K{} finished at {} ({})", e.window, e.realm, time, result));
        } else if constexpr (std::is_same_v<E, SweepEvent::HouseVerdict>) {
          view.mark_seen(e.house);
          view.realm_states[e.house.k] = "found";
          view.log(fmt::format("[{}] K{} {},{}  {}  ({})", e.window, e.house.k, e.house.x, e.house.y,
                               e.posting ? "→ posting" : "· listed only", e.text));
          view.add_found_house(e.house);
        } else if constexpr (std::is_same_v<E, SweepEvent::Posted>) {
          std::vector<std::string> routes;
          for (const auto& entry : e.destinations) routes.push_back(route_result_text(entry));
          view.log(fmt::format("   ✔ [{}] posted: K{} {},{} — {}", e.window, e.house.k, e.house.x, e.house.y,
                               fmt::join(routes, ", ")));
          if (!e.missed.empty()) view.log(fmt::format("   ⚠ [{}] did not go out to every chat: {}", e.window, e.missed));
        } else if constexpr (std::is_same_v<E, SweepEvent::PostFailed>) {
          view.log(fmt::format("   ✖ could not post K{} {},{}: {}", e.house.k, e.house.x, e.house.y, e.error));
        } else if constexpr (std::is_same_v<E, SweepEvent::ScreenQueued>) {
          view.log(fmt::format("   … K{} {},{} queued for the screen chat ({} waiting)", e.house.k, e.house.x, e.house.y,
                               e.waiting));
        } else if constexpr (std::is_same_v<E, SweepEvent::ChatsResolved>) {
          std::map<std::string, std::string> failed(e.missing.begin(), e.missing.end());
          for (const auto& chat : e.chats) {
            auto it = failed.find(chat);
            if (it != failed.end()) {
              view.log(fmt::format("   ✖ [{}] chat '{}': {}", e.window, chat, it->second));
            } else {
              view.log(fmt::format("   ✔ [{}] chat '{}' found", e.window, chat));
            }
          }
        } else if constexpr (std::is_same_v<E, SweepEvent::WindowLost>) {
          const std::string reason =
              e.realm ? fmt::format("K{} did not respond", *e.realm) : std::string("the game stopped responding");
          view.log(fmt::format("⚠ [{}] {} — the connection to that window seems to have dropped. Trying to reconnect...",
                               e.window, reason));
        } else if constexpr (std::is_same_v<E, SweepEvent::Reopening>) {
          view.log(fmt::format("   [{}] reopening the window (attempt {}/{})...", e.window, e.attempt, e.attempts));
        } else if constexpr (std::is_same_v<E, SweepEvent::Reconnected>) {
          view.log(fmt::format("   ✔ [{}] reconnected — resuming the search.", e.window));
        } else if constexpr (std::is_same_v<E, SweepEvent::WindowDropped>) {
          view.log(fmt::format(
              "   ✖ [{}] could not reconnect — that window dropped out of this cycle. Reconnect it manually when you can.",
              e.window));
        } else if constexpr (std::is_same_v<E, SweepEvent::Notice>) {
          view.log(fmt::format("auto search: {}", e.text));
        } else if constexpr (std::is_same_v<E, SweepEvent::Finished>) {
          on_finished(e.summary, view, time);
        }
      },
      event.kind);
}

}  // namespace qv::muster
