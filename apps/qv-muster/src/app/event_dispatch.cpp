// How the GUI thread applies each kind of UiEvent to the state.
#include <fmt/format.h>

#include <algorithm>
#include <type_traits>

#include "app/app_state.hpp"
#include "app/calibration_actions.hpp"
#include "qv/ui/dialogs.hpp"

namespace qv::muster {
namespace {

void connect_finished(AppState& app, const UiEvent::ConnectFinished& outcome) {
  const bool automatic = app.game.auto_connect;
  app.game.connecting = false;
  app.game.auto_connect = false;
  std::vector<std::string> ready;
  std::vector<std::string> not_ready;
  for (const auto& [label, is_ready] : outcome.ready) (is_ready ? ready : not_ready).push_back(label);
  if (!ready.empty()) {
    app.log(fmt::format("{} of {} window(s) ready: {}", ready.size(), outcome.ready.size(), fmt::join(ready, ", ")));
    if (!not_ready.empty()) {
      app.log(fmt::format("no template request in: {} — wait for the game to load in those windows and click Open windows.",
                          fmt::join(not_ready, ", ")));
    }
  } else if (automatic) {
    app.log("Could not connect automatically: check that the game has loaded and click Open windows.");
  } else {
    ui::error_box("Could not connect",
                  "No window became ready.\n\nOpen the windows with 'Open windows', log into Quelvane and\n"
                  "wait for the game to load in each one.");
  }
  if (app.game.pending_windows) {
    auto pending = std::move(*app.game.pending_windows);
    app.game.pending_windows.reset();
    app.on_windows_changed(pending);
  }
}

}  // namespace

void AppState::apply(UiEvent event) {
  std::visit(
      [this](auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, UiEvent::Log>) {
          log(kind.text);
        } else if constexpr (std::is_same_v<Kind, UiEvent::Progress>) {
          search.progress_fraction = kind.fraction;
          search.progress_lines[kind.label] = kind.text;
        } else if constexpr (std::is_same_v<Kind, UiEvent::HouseFound>) {
          log(fmt::format("K{}: HOUSE at X:{} Y:{}", kind.house.k, kind.house.x, kind.house.y));
          search.realm_states[kind.house.k] = "found";
          add_found_house(kind.house);
        } else if constexpr (std::is_same_v<Kind, UiEvent::RealmState>) {
          search.realm_states[kind.realm] = kind.state;
        } else if constexpr (std::is_same_v<Kind, UiEvent::AutoSearch>) {
          on_auto_search_event(kind.event);
        } else if constexpr (std::is_same_v<Kind, UiEvent::AutoSearchEnded>) {
          searches.runs.auto_ended(kind.run);
          if (!searches.runs.auto_on()) {
            search.search_status = {"stopped", colours::kGrey};
            search.progress_text = "stopped";
          }
        } else if constexpr (std::is_same_v<Kind, UiEvent::ManualSearchFinished>) {
          searches.runs.manual_finished(kind.run);
          const auto with_house = std::count_if(search.realm_states.begin(), search.realm_states.end(),
                                                [](const auto& entry) { return entry.second == "found"; });
          search.progress_text = fmt::format("finished — {} realm(s) with a house", with_house);
          log(fmt::format("MANUAL SEARCH FINISHED at {}. {} house(s) in the list.", time_of_day(start.clock->wall_now()),
                          found.houses.size()));
        } else if constexpr (std::is_same_v<Kind, UiEvent::WindowsChanged>) {
          on_windows_changed(kind.windows);
        } else if constexpr (std::is_same_v<Kind, UiEvent::ConnectFinished>) {
          connect_finished(*this, kind);
        } else if constexpr (std::is_same_v<Kind, UiEvent::ExternalTestResult>) {
          external.external_test_running = false;
          external.external_status = {kind.text, kind.colour};
          log(kind.text);
        } else if constexpr (std::is_same_v<Kind, UiEvent::CalibrationShot>) {
          apply_calibration_shot(*this, std::move(kind));
        } else if constexpr (std::is_same_v<Kind, UiEvent::ChatOptions>) {
          on_chat_options_event(std::move(kind.event));
        }
        // The other kinds change groups of the state (search, options
        // windows, calibration) that are handled where those groups live.
      },
      event.kind);
}

}  // namespace qv::muster
