#include "gui/frame.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "app/app_state.hpp"
#include "app/calibration_actions.hpp"
#include "app/external_actions.hpp"
#include "gui/calibration_window.hpp"
#include "gui/chat_options_window.hpp"
#include "gui/external_window.hpp"
#include "gui/houses_table.hpp"
#include "gui/panels.hpp"
#include "qv/ui/dialogs.hpp"
#include "qv/ui/styled_text.hpp"

namespace qv::muster {

int drain_ui_events(AppState& app) {
  Clock& clock = *app.start.clock;
  const auto until = clock.now() + FrameConstants::kDrainBudget;
  int applied = 0;
  while (true) {
    if (clock.now() >= until) {
      // Out of budget with events perhaps left: their senders' wake-up was
      // taken by this frame, so the next frame is asked for here, or they
      // would wait for the next input.
      app.events.event_sink.repaint.request();
      break;
    }
    auto event = app.events.event_receiver->try_receive();
    if (!event) break;
    app.apply(std::move(*event));
    ++applied;
  }
  return applied;
}

namespace {

void carry_out(AppState& app, const ToolbarActions& actions) {
  app.layout.toolbar_bottom = actions.bottom;
  if (actions.toggle_connection) app.toggle_connection();
  if (actions.open_windows) app.open_windows();
}

void carry_out(AppState& app, const SearchPanelActions& actions) {
  if (actions.edited_fields) app.side = *actions.edited_fields;
  if (actions.blocked_left) app.apply_blocked_realms();
  if (actions.auto_button) app.start_auto_search();
  if (actions.manual_button) app.manual_search_button();
}

void carry_out(AppState& app, const CentralActions& actions) {
  app.layout.status_height = actions.status_height;
  if (actions.clicked_house) app.found.selected = actions.clicked_house;
  if (actions.copy_houses && !app.found.houses.empty()) {
    ImGui::SetClipboardText(houses_clipboard_text(app.found.houses).c_str());
    app.log(fmt::format("{} house(s) copied.", app.found.houses.size()));
  }
  if (actions.clear_houses) {
    if (app.found.houses.empty() || ui::confirm_yes_no("Clear", "Delete the list of houses found?")) {
      app.clear_found_houses();
    }
  }
  if (actions.chat_posting) {
    const bool on = *actions.chat_posting;
    app.shared.chat_posting->store(on);
    (void)app.save_search_key("publicar_chat", on);
    app.log(on ? "sending to chat on: the next houses will be posted."
               : "sending to chat off: houses will only be listed, the search continues.");
  }
  if (actions.open_chat_options) app.chat.chat_window_open = true;
  if (actions.open_external) app.external.external_window_open = true;
  if (actions.start_calibration) app.start_calibration();
}

// Step 9: the external destinations window while it is open.
void external_destinations_window(AppState& app) {
  if (!app.external.external_window_open) return;
  ImGui::SetNextWindowSize(ImVec2(560, 560), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(480, 0), ImVec2(FLT_MAX, FLT_MAX));
  bool open = true;
  ExternalActions actions;
  if (ImGui::Begin("Discord / Telegram / WhatsApp", &open, ImGuiWindowFlags_NoCollapse)) {
    actions = external_window(app.external);
  }
  ImGui::End();
  if (!open) actions.close = true;
  carry_out_external_actions(app, actions);
}

// Step 10: the calibration wizard, a native window of its own (it is
// larger than the main window).
void screen_calibration_window(AppState& app, ui::GuiContext& gui) {
  if (!app.calibration.wizard_open) return;
  CalibrationMarks marks;
  {
    std::lock_guard lock(app.calibration.shared_calibration->mutex);
    marks = calibration_marks(app.calibration.shared_calibration->calibration);
  }
  if (marks.rows.empty()) return;
  app.calibration.current_step = std::min(app.calibration.current_step, marks.rows.size() - 1);
  CalibrationActions actions;
  const ui::ChildWindowOptions options{"Screen calibration", {1280, 780}, {900, 560}};
  const bool open = gui.show_child_window("screen_calibration", options, [&] {
    ui::ScopedFont font({});
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->WorkPos);
    ImGui::SetNextWindowSize(ImGui::GetMainViewport()->WorkSize);
    ImGui::Begin("##screen_calibration", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    actions = calibration_window_contents({app.calibration, marks});
    ImGui::End();
  });
  if (!open) actions.close = true;
  carry_out_calibration_actions(app, actions, marks.rows.size());
}

// The "Chat options" window while it is open, then what it asked for.
void chat_options_step(AppState& app) {
  if (!app.chat.chat_window_open) return;
  ImGui::SetNextWindowSize(ImVec2(860, 600), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(700, 0), ImVec2(FLT_MAX, FLT_MAX));
  bool open = true;
  std::vector<ChatOptionsAction> actions;
  if (ImGui::Begin("Chat options", &open, ImGuiWindowFlags_NoCollapse)) {
    const ChatOptionsSummary summary = chat_options_summary(app);
    ChatOptionsFields fields = chat_options_fields(app.chat, app.side.chat_name);
    actions = chat_options_window(fields, ChatOptionsView{app.chat, summary});
  }
  ImGui::End();
  app.chat.chat_window_open = open;
  app.carry_out_chat_options(actions);
}

}  // namespace

void draw_frame(AppState& app, ui::GuiContext& gui) {
  ui::ScopedFont font({});
  app.layout.strip_bottom = app.shell.update(gui).bar_bottom;
  drain_ui_events(app);
  if (!app.game.watcher_started) {
    app.game.watcher_started = true;
    app.spawn_window_watcher();
  }
  app.check_settings();
  carry_out(app, top_panel(app));
  carry_out(app, side_panel(app));
  carry_out(app, central_panel(app));
  chat_options_step(app);
  external_destinations_window(app);
  screen_calibration_window(app, gui);
  gui.request_repaint_after(FrameConstants::kRepaintAfter);
}

void AppState::update(ui::GuiContext& gui) { draw_frame(*this, gui); }

}  // namespace qv::muster
