// One frame of the main window: the one list, in order, of what a frame
// drains, draws and carries out. GUI thread only.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "app/found_houses.hpp"

#include "qv/ui/gui_context.hpp"

namespace qv::muster {

class AppState;

struct FrameConstants {
  // Time a frame may spend applying worker events; the rest waits for the
  // next frame.
  static constexpr std::chrono::milliseconds kDrainBudget{40};
  // The window is drawn (and the channel drained) at least this often.
  static constexpr std::chrono::milliseconds kRepaintAfter{300};
};

void draw_frame(AppState& app, ui::GuiContext& gui);

// Applies waiting worker events until the channel is empty or the budget
// has passed. Returns how many were applied.
int drain_ui_events(AppState& app);

}  // namespace qv::muster
