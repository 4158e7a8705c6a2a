#include "app/search_plan.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

namespace qv::muster {

double lap_minutes(const SpeedPreset& preset, std::size_t realms, std::size_t windows, std::uint64_t parallel) {
  const double pause_s = std::chrono::duration<double>(preset.pause).count();
  const double ids = double(std::max<std::uint64_t>(preset.ids, 1));
  return pause_s * double(realms) * (double(kChunksPerRealm) / ids) / 60.0 /
         double(std::max<std::size_t>(windows, 1)) / double(std::max<std::uint64_t>(parallel, 1));
}

std::string auto_search_plan_text(const AutoSearchPlan& plan) {
  std::string fixed_block;
  if (!plan.usable_fixed.empty()) {
    const std::string repeat = plan.fixed_wait_min > 0.0 ? fmt::format("every {} min", format_count(plan.fixed_wait_min))
                                                         : std::string("at the start of each cycle");
    fixed_block = fmt::format("Fixed realms: {} (first, then {})\n", join_comma(plan.usable_fixed), repeat);
  }
  if (!plan.skipped_fixed.empty()) {
    fixed_block += fmt::format("Fixed realms skipped (blocked or no known server): {}\n", join_comma(plan.skipped_fixed));
  }

  std::string target;
  if (plan.chat_posting) {
    target = fmt::format(" in the chat '{}'", fmt::join(plan.chats, ", "));
    if (!plan.enabled_destinations.empty()) {
      target = fmt::format("{} + {}", target, fmt::join(plan.enabled_destinations, ", "));
    }
    if (plan.socket_windows > 0 && plan.screen_route_windows > 0) {
      target += " (WebSocket; the screen is the backup)";
    } else if (plan.socket_windows > 0) {
      target += " (WebSocket)";
    } else if (plan.screen_route_windows > 0) {
      target += " (through the screen)";
    }
  } else {
    target = " (sending to chat unchecked: only listed until you check it)";
  }

  const std::string repeat = plan.cycles != 0 ? fmt::format("{} cycle(s)", plan.cycles) : std::string("nonstop");
  const std::string wait = plan.wait_min > 0.0 ? fmt::format("\nWait before restart: {} min", format_count(plan.wait_min))
                                               : std::string();
  const double lap = lap_minutes(plan.preset, plan.neighbours.size() + plan.usable_fixed.size(),
                                 plan.ready_labels.size(), plan.parallel);
  return fmt::format(
      "Windows searching: {} ({})\nPosts to chat: {}\n{}Realms: {}\nPost houses with up to {} march(es){}\n"
      "Repeat: {}{}\n\nEach lap takes about {:.0f} min.\nThis is much more traffic than the game generates on its own."
      "\n\nStart?",
      plan.ready_labels.size(), fmt::join(plan.ready_labels, ", "), fmt::join(plan.posting_labels, ", "), fixed_block,
      join_comma(plan.neighbours), plan.max_marches, target, repeat, wait, lap);
}

std::string manual_search_question(std::size_t realms, const std::vector<std::string>& ready_labels,
                                   const SpeedPreset& preset, std::uint64_t parallel) {
  const double estimate = lap_minutes(preset, realms, ready_labels.size(), parallel);
  return fmt::format(
      "{} realm(s), {} chunks each.\nSplit across {} window(s): {}\nEstimate: about {:.0f} min in total.\n\n"
      "This is much more traffic than the game generates on its own.\nYou can stop at any time.\n\nStart?",
      realms, kChunksPerRealm, ready_labels.size(), fmt::join(ready_labels, ", "), estimate);
}

bool screen_ready(SharedCalibration& shared) {
  std::lock_guard lock(shared.mutex);
  return missing_calibration_steps(shared.calibration).empty() && !active_chat_slots(shared.calibration).empty();
}

}  // namespace qv::muster

namespace qv::muster {

std::string screen_not_ready_text(const std::vector<std::string>& screen_labels,
                                  const std::vector<std::string>& missing_steps) {
  return fmt::format(
      "{} post(s) through the screen (Settings), but the screen calibration is incomplete (Chat options → "
      "Calibration).\n\nMissing: {}",
      fmt::join(screen_labels, ", "), fmt::join(missing_steps, ", "));
}

}  // namespace qv::muster
