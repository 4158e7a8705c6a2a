// What the "Screen calibration" window asks for in one frame, and how the
// frame carries it out right after the window: steps picked, skipped and
// cleared, screenshots asked, the test of a step, and the marking of a
// point or an area on the screenshot with its test click. GUI thread only.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "app/calibration_state.hpp"
#include "app/ui_event.hpp"

namespace qv::muster {

class AppState;

struct CalibrationActions {
  bool close = false;                     // "Close" or the window's close box
  std::optional<std::size_t> picked;      // a row of the step list
  bool next = false;                      // "Skip"
  bool clear = false;                     // "Redo"
  bool shot_now = false;                  // "New screenshot"
  bool shot_later = false;                // "Screenshot in 2s"
  bool test = false;                      // "Test"
  std::optional<ScreenPoint> click;       // on the screenshot, in its pixels
  // The pointer over the screenshot this frame (none: not over it); set
  // only when a screenshot is shown.
  std::optional<std::optional<HoverPoint>> hover;
  std::optional<std::string> k_text, x_text, y_text;  // edited to these
  std::optional<bool> advance_after_mark, test_after_mark;
};

// `step_count` is the length of the step list the window was drawn with.
void carry_out_calibration_actions(AppState& app, const CalibrationActions& actions, std::size_t step_count);

// A calibration screenshot (or its error) has arrived.
void apply_calibration_shot(AppState& app, UiEvent::CalibrationShot shot);

// The viewport warning for a shot of `shot` size while the store was made
// at `stored`; empty when they agree or the store has no size.
std::string viewport_warning(const ViewportExtent& shot, const ViewportExtent& stored);

}  // namespace qv::muster
