// The contents of the "Screen calibration" window: the step list with the
// K / X / Y texts of the test click on the left; on the right the current
// step's description and the magnifier, the screenshot with the marks drawn
// over it, the status, the viewport warning, the screen check's score and
// the button row.
//
// Drawn from a const view; what the user did comes back as actions, which
// the frame carries out right after (app/calibration_actions.hpp).
// Labelled widgets are noted in the widget probe; the screenshot is probed
// as "calibration shot" with the rectangle it is drawn in. GUI thread,
// inside the window.
#pragma once
#include "app/calibration_actions.hpp"
#include "app/calibration_state.hpp"

namespace qv::muster {

struct CalibrationView {
  const CalibrationState& state;
  const CalibrationMarks& marks;  // rows not empty; state.current_step within them
};

CalibrationActions calibration_window_contents(const CalibrationView& view);

// The scale the screenshot is drawn at in a space of `available` width and
// height: never above 1.
float calibration_shot_scale(float available_width, float available_height, std::uint32_t width,
                             std::uint32_t height);

}  // namespace qv::muster
