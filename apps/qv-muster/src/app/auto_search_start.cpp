// The auto search as the window starts, stops and follows it.
#include <fmt/format.h>

#include <limits>
#include <mutex>

#include "app/app_state.hpp"
#include "app/auto_search_events.hpp"
#include "app/auto_search_task.hpp"
#include "app/realm_directory.hpp"
#include "app/search_plan.hpp"
#include "gui/search_fields.hpp"
#include "publishing/external/external_poster.hpp"
#include "publishing/external/http_agent.hpp"
#include "publishing/screen/close_button.hpp"
#include "publishing/screen/screen_route.hpp"
#include "publishing/screen/window_screen_driver.hpp"
#include "qv/ui/dialogs.hpp"

namespace qv::muster {
namespace {

constexpr const char* kTitle = "Auto search";

// The parsed fields, in the order they are checked.
struct AutoFields {
  std::int64_t base = 0;
  std::int64_t count = 0;
  std::int64_t marches = 0;
  std::int64_t cycles = 0;
  double wait_min = 0.0;
  double fixed_wait_min = 0.0;
  std::vector<std::int64_t> fixed;
};

// Only the first failing field is reported; its box has been shown.
std::optional<AutoFields> parse_fields(const SearchFields& side) {
  AutoFields f;
  auto base = parse_whole_field(side.base, "Base realm");
  if (!base) return std::nullopt;
  auto count = parse_whole_field(side.realms, "No. of realms");
  if (!count) return std::nullopt;
  auto marches = parse_whole_field(side.marches, "Max marches");
  if (!marches) return std::nullopt;
  // The run counts cycles in 32 bits; a larger number would make the plan
  // and the run disagree.
  auto cycles = parse_whole_field(side.cycles, "No. of cycles", std::numeric_limits<std::uint32_t>::max());
  if (!cycles) return std::nullopt;
  auto wait = parse_decimal_field(side.wait, "Wait (min)");
  if (!wait) return std::nullopt;
  auto fixed_wait = parse_decimal_field(side.fixed_wait, "Wait (min) for fixed realms");
  if (!fixed_wait) return std::nullopt;
  f.base = *base;
  f.count = *count;
  f.marches = *marches;
  f.cycles = *cycles;
  f.wait_min = *wait;
  f.fixed_wait_min = *fixed_wait;
  f.fixed = parse_realm_numbers(side.fixed);
  return f;
}

std::vector<std::string> labels_of(const WindowList& windows) {
  std::vector<std::string> labels;
  for (const auto& window : windows) labels.push_back(window->label());
  return labels;
}

}  // namespace

void AppState::start_auto_search() {
  // 1. A click while a run is on (welcome post and run's end included)
  // stops it; it never starts a second run.
  if (searches.runs.auto_on()) {
    if (searches.auto_search) searches.auto_search->stop();
    search.search_status = {"stopping after the current batch...", colours::kAmber};
    return;
  }
  if (searches.runs.manual_on()) return;  // the manual search holds the windows' sweeps

  // 2.
  WindowList ready;
  for (const auto& window : game.windows) {
    if (window->is_ready()) ready.push_back(window);
  }
  if (ready.empty()) {
    ui::info_box(kTitle, "Connect to the game before starting — no window is ready.");
    return;
  }
  // 3, 4.
  const auto fields = parse_fields(side);
  if (!fields) return;
  if (fields->count < 1) {
    ui::info_box(kTitle, "At least 1 realm is needed to search.");
    return;
  }
  // 5. These stay done whatever follows.
  apply_blocked_realms();
  apply_chat_options();

  // 6.
  const ExternalDestinations destinations = external.external_destinations;
  const auto enabled_destinations = enabled_destination_names(destinations);
  const auto problems = validate_destinations(destinations);
  if (!problems.empty()) {
    ui::error_box(kTitle, fmt::format("Fix the external destinations first (Discord / Telegram / WhatsApp):\n\n{}",
                                      fmt::join(problems, "\n")));
    return;
  }
  // 7, 8.
  const auto [socket_windows, screen_windows] = posting_windows_by_method(game);
  const bool screen_is_ready = screen_ready(*calibration.shared_calibration);
  if (!screen_windows.empty() && !screen_is_ready) {
    std::vector<std::string> missing;
    {
      std::lock_guard lock(calibration.shared_calibration->mutex);
      missing = missing_calibration_steps(calibration.shared_calibration->calibration);
    }
    ui::error_box(kTitle, screen_not_ready_text(labels_of(screen_windows), missing));
    return;
  }
  WindowList screen_route_windows = screen_windows;
  if (screen_is_ready) screen_route_windows.insert(screen_route_windows.end(), socket_windows.begin(), socket_windows.end());

  // 9, 10.
  const bool chat_posting = shared.chat_posting->load();
  std::vector<std::string> chats;
  if (auto chat = first_nonblank_line(side.chat_name); !chat.empty()) chats.push_back(std::move(chat));
  if (chat_posting && chats.empty()) {
    ui::info_box(kTitle,
                 "There is no chat to post to.\n\nIn Chat options, click 'Generate chat' or type the name of an existing "
                 "chat: the auto search posts to the chat shown on the main screen.");
    return;
  }
  const bool publish = !chats.empty() || !enabled_destinations.empty() || !screen_route_windows.empty();

  // 11, 12.
  const auto directory = std::make_shared<AppRealmDirectory>(shared.realm_hosts, shared.blocked_realms);
  std::vector<std::int64_t> usable_fixed;
  std::vector<std::int64_t> skipped_fixed;
  for (const std::int64_t realm : fields->fixed) {
    (realm_usable(*directory, realm) ? usable_fixed : skipped_fixed).push_back(realm);
  }
  const auto neighbours = preview_neighbour_realms(fields->base, fields->count, usable_fixed, *directory);
  if (neighbours.empty() && usable_fixed.empty()) {
    ui::error_box(kTitle, fmt::format("No neighbor of {} has a known server.\n\nVisit a nearby realm in the game so the "
                                      "app learns its address.",
                                      fields->base));
    return;
  }

  // 13.
  const SpeedPreset preset = speed_preset(side.pace);
  AutoSearchPlan plan;
  plan.ready_labels = labels_of(ready);
  for (const auto& window : posting_windows(game)) {
    plan.posting_labels.push_back(window_method_label(game, *window, MethodLabelForm::Parenthesised));
  }
  plan.usable_fixed = usable_fixed;
  plan.skipped_fixed = skipped_fixed;
  plan.neighbours = neighbours;
  plan.fixed_wait_min = fields->fixed_wait_min;
  plan.max_marches = fields->marches;
  plan.chat_posting = chat_posting;
  plan.chats = chats;
  plan.enabled_destinations = enabled_destinations;
  plan.socket_windows = socket_windows.size();
  plan.screen_route_windows = screen_route_windows.size();
  plan.cycles = std::uint32_t(fields->cycles);
  plan.wait_min = fields->wait_min;
  plan.preset = preset;
  plan.parallel = side.parallel_requests;
  if (!ui::confirm_yes_no("Start the auto search?", auto_search_plan_text(plan))) return;

  // 14. One write for all the keys; a failed write is ignored.
  {
    if (!settings.is_object()) settings = config::Json::object();
    config::Json& object = settings[kSearchKey];
    if (!object.is_object()) object = config::Json::object();
    object["base"] = fields->base;
    object["reinos"] = fields->count;
    object["marchas"] = fields->marches;
    object["ciclos"] = fields->cycles;
    object["espera"] = fields->wait_min;
    object["fixos"] = fields->fixed;
    object["espera_fixos"] = fields->fixed_wait_min;
    object["velocidade"] = side.pace;
    (void)save_search_key("paralelo", side.parallel_requests);
  }

  // 15.
  searches.queue_realms = usable_fixed;
  searches.queue_realms.insert(searches.queue_realms.end(), neighbours.begin(), neighbours.end());
  search.realm_states.clear();
  mark_realms_queued(searches.queue_realms, search.realm_states);
  {
    std::lock_guard lock(shared.seen_houses->mutex);
    shared.seen_houses->houses.clear();
  }

  // 16.
  const SearchContext::WindowList sweeping(ready.begin(), ready.end());
  auto own_users = sync_own_chat_accounts();
  const SearchContext::WindowList socket_posting(socket_windows.begin(), socket_windows.end());
  auto context = SearchContext::create(sweeping, directory, socket_posting.empty() ? nullptr : socket_posting.front(),
                                       shared.post_history, auto_search_event_sink(events.event_sink),
                                       shared.chat_posting, *start.clock);
  context->set_external_sender(
      std::make_shared<ExternalPoster>(external.shared_external_destinations, start.http_client(), *start.clock));
  if (!socket_posting.empty()) context->set_posting_windows(socket_posting);
  for (const auto& window : screen_route_windows) {
    context->add_screen_poster(std::make_shared<ScreenRoute>(
        window->label(), close_button_template(), calibration.shared_calibration,
        std::make_unique<WindowScreenDriver>(window->game_window(), *start.clock)));
  }

  // 17. The run is on from here until its own end event.
  context->begin_run();
  searches.auto_search = context;
  AutoSearchJob job;
  job.sink = events.event_sink;
  job.run = searches.runs.start_auto();
  job.options.chats = chats;
  job.options.fixed = usable_fixed;
  job.options.pause = preset.pause;
  job.options.base = fields->base;
  job.options.count = fields->count;
  job.options.batch = preset.ids;
  job.options.max_marches = fields->marches;
  job.options.wait_s = fields->wait_min * 60.0;
  job.options.wait_fixed_s = fields->fixed_wait_min * 60.0;
  job.options.parallel = side.parallel_requests;
  job.options.cycles = std::uint32_t(fields->cycles);
  job.options.publish = publish;
  job.context = std::move(context);
  job.own_users = std::move(own_users);
  job.shared_chat_options = chat.shared_chat_options;
  job.chat_work_lock = chat.chat_work_lock;
  const auto all_posting = posting_windows(game);
  job.first_socket_window = socket_windows.empty() ? nullptr : chat_work_window(socket_windows.front());
  job.first_posting_window = all_posting.empty() ? nullptr : chat_work_window(all_posting.front());
  job.posting_windows_exist = !all_posting.empty();
  job.chat_posting_at_start = chat_posting;
  attach_chat_work(job, *start.clock);
  spawn_worker("auto search", [job = std::move(job)] { auto_search_task(job); });
}

void AppState::on_auto_search_event(const SweepEvent& event) {
  AutoSearchView view{[this](std::string_view line) { log(line); },
                      search.search_status,
                      search.progress_text,
                      search.progress_fraction,
                      search.realm_states,
                      searches.queue_realms,
                      [this](const HouseRecord& house) {
                        std::lock_guard lock(shared.seen_houses->mutex);
                        shared.seen_houses->houses.emplace(house.k, house.x, house.y);
                      },
                      [this](const HouseRecord& house) { add_found_house(house); },
                      [this] { clear_found_houses(); }};
  apply_sweep_event(event, view, time_of_day(start.clock->wall_now()));
}

}  // namespace qv::muster
