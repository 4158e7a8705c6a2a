#include "app/search_plan.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>

#include <fmt/format.h>

namespace qv::muster {
namespace {

tl::unexpected<AutoSearchRefusal> refused(std::string text, bool fields_read) {
  return tl::unexpected(AutoSearchRefusal{false, std::move(text), fields_read});
}
tl::unexpected<AutoSearchRefusal> refused_in_error(std::string text) {
  return tl::unexpected(AutoSearchRefusal{true, std::move(text), true});
}

// Reads the fields into `start` in the order they are checked; the refusal
// of the first that does not read.
std::optional<std::string> read_fields(const SearchFields& side, AutoSearchStart& start) {
  SearchOptions& options = start.options;
  auto base = parse_whole_field(side.base, "Base realm");
  if (!base) return base.error();
  auto count = parse_whole_field(side.realms, "No. of realms");
  if (!count) return count.error();
  auto marches = parse_whole_field(side.marches, "Max marches");
  if (!marches) return marches.error();
  // The run counts cycles in 32 bits; a larger number would make the plan
  // and the run disagree.
  auto cycles = parse_whole_field(side.cycles, "No. of cycles", std::numeric_limits<std::uint32_t>::max());
  if (!cycles) return cycles.error();
  auto wait = parse_decimal_field(side.wait, "Wait (min)");
  if (!wait) return wait.error();
  auto fixed_wait = parse_decimal_field(side.fixed_wait, "Wait (min) for fixed realms");
  if (!fixed_wait) return fixed_wait.error();
  options.base = *base;
  options.count = *count;
  options.max_marches = *marches;
  options.cycles = std::uint32_t(*cycles);
  start.plan.wait_min = *wait;
  start.plan.fixed_wait_min = *fixed_wait;
  options.wait_s = *wait * 60.0;
  options.wait_fixed_s = *fixed_wait * 60.0;
  start.typed_fixed = parse_realm_numbers(side.fixed);
  return std::nullopt;
}

}  // namespace

tl::expected<AutoSearchStart, AutoSearchRefusal> plan_auto_search(const AutoSearchInputs& in) {
  AutoSearchStart start;
  AutoSearchPlan& plan = start.plan;
  SearchOptions& options = start.options;
  if (in.ready_labels.empty()) return refused("Connect to the game before starting — no window is ready.", false);
  if (auto refusal = read_fields(in.fields, start)) return refused(std::move(*refusal), false);
  if (options.count < 1) return refused("At least 1 realm is needed to search.", false);

  const auto problems = validate_destinations(in.destinations);
  if (!problems.empty()) {
    return refused_in_error(fmt::format(
        "Fix the external destinations first (Discord / Telegram / WhatsApp):\n\n{}", fmt::join(problems, "\n")));
  }
  if (!in.screen_labels.empty() && !in.screen_ready) {
    return refused_in_error(screen_not_ready_text(in.screen_labels, in.missing_steps));
  }
  start.socket_windows_use_screen = in.screen_ready;
  const std::size_t screen_route_windows = in.screen_labels.size() + (in.screen_ready ? in.socket_labels.size() : 0);

  if (auto chat = first_nonblank_line(in.fields.chat_name); !chat.empty()) options.chats.push_back(std::move(chat));
  if (in.chat_posting && options.chats.empty()) {
    return refused(
        "There is no chat to post to.\n\nIn Chat options, click 'Generate chat' or type the name of an existing "
        "chat: the auto search posts to the chat shown on the main screen.",
        true);
  }
  plan.enabled_destinations = enabled_destination_names(in.destinations);
  options.publish = !options.chats.empty() || !plan.enabled_destinations.empty() || screen_route_windows > 0;

  for (const std::int64_t realm : start.typed_fixed) {
    (realm_usable(*in.directory, realm) ? options.fixed : plan.skipped_fixed).push_back(realm);
  }
  plan.neighbours = preview_neighbour_realms(options.base, options.count, options.fixed, *in.directory);
  if (plan.neighbours.empty() && options.fixed.empty()) {
    return refused_in_error(fmt::format("No neighbor of {} has a known server.\n\nVisit a nearby realm in the game "
                                        "so the app learns its address.",
                                        options.base));
  }

  const SpeedPreset preset = speed_preset(in.fields.pace);
  plan.ready_labels = in.ready_labels;
  plan.posting_labels = in.posting_labels;
  plan.chat_posting = in.chat_posting;
  plan.socket_windows = in.socket_labels.size();
  plan.screen_route_windows = screen_route_windows;

  options.pause = preset.pause;
  options.batch = preset.chunk_ids;
  options.parallel = in.fields.parallel_requests;
  return start;
}

std::vector<std::int64_t> AutoSearchStart::queue() const {
  std::vector<std::int64_t> realms = options.fixed;
  realms.insert(realms.end(), plan.neighbours.begin(), plan.neighbours.end());
  return realms;
}

double lap_minutes(const SpeedPreset& preset, std::size_t realms, std::size_t windows, std::uint64_t parallel) {
  const double pause_s = std::chrono::duration<double>(preset.pause).count();
  const double ids = double(std::max<std::uint64_t>(preset.chunk_ids, 1));
  return pause_s * double(realms) * (double(kChunksPerRealm) / ids) / 60.0 /
         double(std::max<std::size_t>(windows, 1)) / double(std::max<std::uint64_t>(parallel, 1));
}

std::string auto_search_plan_text(const AutoSearchStart& start) {
  const AutoSearchPlan& plan = start.plan;
  const SearchOptions& options = start.options;
  std::string fixed_block;
  if (!options.fixed.empty()) {
    const std::string repeat = plan.fixed_wait_min > 0.0 ? fmt::format("every {} min", format_count(plan.fixed_wait_min))
                                                         : std::string("at the start of each cycle");
    fixed_block = fmt::format("Fixed realms: {} (first, then {})\n", join_comma(options.fixed), repeat);
  }
  if (!plan.skipped_fixed.empty()) {
    fixed_block += fmt::format("Fixed realms skipped (blocked or no known server): {}\n", join_comma(plan.skipped_fixed));
  }

  std::string target;
  if (plan.chat_posting) {
    target = fmt::format(" in the chat '{}'", fmt::join(options.chats, ", "));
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

  const std::string repeat = options.cycles != 0 ? fmt::format("{} cycle(s)", options.cycles) : std::string("nonstop");
  const std::string wait = plan.wait_min > 0.0 ? fmt::format("\nWait before restart: {} min", format_count(plan.wait_min))
                                               : std::string();
  const double lap = lap_minutes(SpeedPreset{options.batch, options.pause}, plan.neighbours.size() + options.fixed.size(),
                                 plan.ready_labels.size(), options.parallel);
  return fmt::format(
      "Windows searching: {} ({})\nPosts to chat: {}\n{}Realms: {}\nPost houses with up to {} march(es){}\n"
      "Repeat: {}{}\n\nEach lap takes about {:.0f} min.\nThis is much more traffic than the game generates on its own."
      "\n\nStart?",
      plan.ready_labels.size(), fmt::join(plan.ready_labels, ", "), fmt::join(plan.posting_labels, ", "), fixed_block,
      join_comma(plan.neighbours), options.max_marches, target, repeat, wait, lap);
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
