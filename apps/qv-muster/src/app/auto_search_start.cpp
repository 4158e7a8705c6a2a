// The auto search as the window starts, stops and follows it.
#include <fmt/format.h>

#include <mutex>
#include <set>

#include "app/app_state.hpp"
#include "app/auto_search_events.hpp"
#include "app/auto_search_task.hpp"
#include "app/realm_directory.hpp"
#include "app/search_plan.hpp"
#include "publishing/external/external_poster.hpp"
#include "publishing/external/http_agent.hpp"
#include "publishing/screen/close_button.hpp"
#include "publishing/screen/screen_route.hpp"
#include "publishing/screen/window_screen_driver.hpp"
#include "qv/ui/dialogs.hpp"

namespace qv::muster {
namespace {

constexpr const char* kTitle = "Auto search";

std::vector<std::string> labels_of(const WindowList& windows) {
  std::vector<std::string> labels;
  for (const auto& window : windows) labels.push_back(window->label());
  return labels;
}

// The realm hosts with the realms of the blocked box, as the live directory
// reads them once the box is applied; the plan checks against it before
// anything is applied.
class TypedBlockedDirectory : public RealmDirectory {
 public:
  TypedBlockedDirectory(const RealmDirectory& hosts, const std::vector<std::int64_t>& blocked)
      : hosts_(hosts), blocked_(blocked.begin(), blocked.end()) {}
  std::optional<std::string> realm_address(std::int64_t realm) const override { return hosts_.realm_address(realm); }
  bool is_realm_blocked(std::int64_t realm) const override { return blocked_.contains(realm); }

 private:
  const RealmDirectory& hosts_;
  const std::set<std::int64_t> blocked_;
};

}  // namespace

void AppState::start_auto_search() {
  if (searches.stop_auto(search)) return;
  const WindowList ready = game.ready_windows();
  const auto [socket_windows, screen_windows] = game.posting_windows_by_method();
  const auto directory = std::make_shared<AppRealmDirectory>(shared.realm_hosts, shared.blocked_realms);
  const TypedBlockedDirectory typed_directory(*directory, parse_realm_numbers(side.blocked));

  auto start = plan_auto_search(auto_search_inputs(ready, socket_windows, screen_windows, typed_directory));
  // The blocked box and the chat options stay applied whatever follows the fields.
  if (start || start.error().fields_read) {
    apply_blocked_realms();
    apply_chat_options();
  }
  if (!start) {
    const AutoSearchRefusal& refusal = start.error();
    refusal.error ? ui::error_box(kTitle, refusal.text) : ui::info_box(kTitle, refusal.text);
    return;
  }
  if (!ui::confirm_yes_no("Start the auto search?", auto_search_plan_text(*start))) return;
  save_auto_search_fields(*start);
  show_search_queue(start->queue());

  WindowList screen_route_windows = screen_windows;
  if (start->socket_windows_use_screen) {
    screen_route_windows.insert(screen_route_windows.end(), socket_windows.begin(), socket_windows.end());
  }
  begin_auto_search(*start, ready, socket_windows, screen_route_windows, directory);
}

AutoSearchInputs AppState::auto_search_inputs(const WindowList& ready, const WindowList& socket_windows,
                                              const WindowList& screen_windows,
                                              const RealmDirectory& directory) const {
  AutoSearchInputs in;
  in.fields = side;
  in.ready_labels = labels_of(ready);
  for (const auto& window : game.posting_windows()) {
    in.posting_labels.push_back(game.method_label(*window, MethodLabelForm::Parenthesised));
  }
  in.socket_labels = labels_of(socket_windows);
  in.screen_labels = labels_of(screen_windows);
  in.screen_ready = screen_ready(*calibration.shared_calibration);
  {
    std::lock_guard lock(calibration.shared_calibration->mutex);
    in.missing_steps = missing_calibration_steps(calibration.shared_calibration->calibration);
  }
  in.destinations = external.external_destinations;
  in.chat_posting = shared.chat_posting->load();
  in.directory = &directory;
  return in;
}

void AppState::save_auto_search_fields(const AutoSearchStart& start) {
  // One write for all the keys; a failed write is ignored.
  if (!settings.is_object()) settings = config::Json::object();
  config::Json& object = settings[kSearchKey];
  if (!object.is_object()) object = config::Json::object();
  object["base"] = start.options.base;
  object["reinos"] = start.options.count;
  object["marchas"] = start.options.max_marches;
  object["ciclos"] = std::int64_t(start.options.cycles);
  object["espera"] = start.plan.wait_min;
  object["fixos"] = start.typed_fixed;
  object["espera_fixos"] = start.plan.fixed_wait_min;
  object["velocidade"] = side.pace;
  (void)save_search_key("paralelo", side.parallel_requests);
}

void AppState::show_search_queue(const std::vector<std::int64_t>& queue) {
  searches.show_queue(queue, search);
  std::lock_guard lock(shared.seen_houses->mutex);
  shared.seen_houses->houses.clear();
}

void AppState::begin_auto_search(const AutoSearchStart& planned, const WindowList& ready,
                                 const WindowList& socket_windows, const WindowList& screen_route_windows,
                                 std::shared_ptr<AppRealmDirectory> directory) {
  const SearchContext::WindowList sweeping(ready.begin(), ready.end());
  auto own_users = sync_own_chat_accounts();
  const SearchContext::WindowList socket_posting(socket_windows.begin(), socket_windows.end());
  auto context = SearchContext::create(sweeping, std::move(directory),
                                       socket_posting.empty() ? nullptr : socket_posting.front(), shared.post_history,
                                       auto_search_event_sink(events.event_sink), shared.chat_posting, *start.clock);
  context->set_external_sender(
      std::make_shared<ExternalPoster>(external.shared_external_destinations, start.http_client(), *start.clock));
  if (!socket_posting.empty()) context->set_posting_windows(socket_posting);
  for (const auto& window : screen_route_windows) {
    context->add_screen_poster(std::make_shared<ScreenRoute>(
        window->label(), close_button_template(), calibration.shared_calibration,
        std::make_unique<WindowScreenDriver>(window->game_window(), *start.clock)));
  }

  // The run is on from here until its own end event.
  context->begin_run();
  searches.auto_search = context;
  AutoSearchJob job;
  job.sink = events.event_sink;
  job.run = searches.runs.start_auto();
  job.options = planned.options;
  job.context = std::move(context);
  job.own_users = std::move(own_users);
  job.shared_chat_options = chat.shared_chat_options;
  job.chat_work_lock = chat.chat_work_lock;
  const auto all_posting = game.posting_windows();
  job.first_socket_window = socket_windows.empty() ? nullptr : chat_work_window(socket_windows.front());
  job.first_posting_window = all_posting.empty() ? nullptr : chat_work_window(all_posting.front());
  job.posting_windows_exist = !all_posting.empty();
  job.chat_posting_at_start = planned.plan.chat_posting;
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
