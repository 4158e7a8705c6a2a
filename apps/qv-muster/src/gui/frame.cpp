#include "gui/frame.hpp"

#include "app/app_state.hpp"
#include "gui/panels.hpp"

namespace qv::muster {

int drain_ui_events(AppState& app) {
  Clock& clock = *app.start.clock;
  const auto until = clock.now() + FrameConstants::kDrainBudget;
  int applied = 0;
  while (clock.now() < until) {
    auto event = app.events.event_receiver->try_receive();
    if (!event) break;
    app.apply(std::move(*event));
    ++applied;
  }
  return applied;
}

void draw_frame(AppState& app, ui::GuiContext& gui) {
  drain_ui_events(app);
  top_panel(app);
  central_panel(app);
  gui.request_repaint_after(FrameConstants::kRepaintAfter);
}

void AppState::update(ui::GuiContext& gui) { draw_frame(*this, gui); }

}  // namespace qv::muster
