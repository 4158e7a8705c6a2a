#include "app/external_actions.hpp"

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/external_jobs.hpp"

namespace qv::muster {
namespace {

void start_test(AppState& app) {
  ExternalState& external = app.external;
  app.save_external_destinations();
  const ExternalDestinations copy = external.external_destinations;
  if (!any_destination_enabled(copy)) {
    external.external_status = {"Turn on at least one destination first.", colours::kAmber};
    return;
  }
  const auto problems = validate_destinations(copy);
  if (!problems.empty()) {
    external.external_status = {fmt::format("{}", fmt::join(problems, "\n")), colours::kRed};
    return;
  }
  external.external_test_running = true;
  external.external_status = {"sending the test message...", colours::kAmber};
  spawn_worker("external test", [sink = app.events.event_sink, copy, make_client = app.start.http_client] {
    auto client = make_client();
    external_test_task(sink, copy, *client, system_clock());
  });
}

}  // namespace

void carry_out_external_actions(AppState& app, const ExternalActions& actions) {
  ExternalState& external = app.external;
  if (actions.show_keys) external.external_show_keys = *actions.show_keys;
  if (actions.edited) external.edit(*actions.edited);
  if (actions.close) {
    external.external_window_open = false;
    app.save_external_destinations();
  } else if (actions.edited) {
    app.save_external_destinations();
  }
  if (actions.test && !external.external_test_running) start_test(app);
}

void AppState::save_external_destinations() {
  {
    std::lock_guard lock(external.shared_external_destinations->mutex);
    external.shared_external_destinations->value = external.external_destinations;
  }
  auto json = external.to_json();
  if (!json) {
    // Nothing is written: a credential never goes to disk in the clear.
    external.external_status = {fmt::format("could not save the destinations: {}", json.error()), colours::kRed};
    return;
  }
  if (auto saved = save_search_key("destinos_externos", std::move(*json)); !saved) {
    external.external_status = {fmt::format("could not save the destinations: {}", saved.error()), colours::kRed};
  }
}

}  // namespace qv::muster
