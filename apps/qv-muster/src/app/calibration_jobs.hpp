// The jobs of the "Screen calibration" window: a screenshot of the posting
// window's game page (after a delay) and the test click of a marked step
// followed by a new screenshot. Each runs on its own worker thread, touches
// the page only through its ScreenDriver, locks the calibration store only
// to copy it, and ends by sending one UiEvent::CalibrationShot.
#pragma once
#include <memory>

#include "app/calibration_state.hpp"
#include "app/ui_event.hpp"
#include "publishing/screen/screen_driver.hpp"

namespace qv::muster {

// The click's waits: before the press and before the release; before the
// typing that follows it.
inline constexpr Millis kTestClickHold{80};
inline constexpr Millis kBeforeTyping{150};

// Waits `delay`, takes the whole viewport and sends it with the viewport
// size and the store's screen-check scores in it; on failure the error "the
// game page did not answer the screenshot (is the window connected?)".
void calibration_shot_task(const UiEventSink& sink, ScreenDriver& driver, Millis delay,
                           const std::shared_ptr<SharedCalibration>& store);

// Brings the page to the front, clicks `point`, types the plan's text, then
// waits the plan's pause and takes a screenshot as calibration_shot_task
// does; a failed click or typing sends "the click in the game failed: {}".
void calibration_test_task(const UiEventSink& sink, ScreenDriver& driver, ScreenPoint point, const StepPlan& plan,
                           const std::shared_ptr<SharedCalibration>& store);

// RGB pixels widened to RGBA, opaque.
std::vector<std::uint8_t> rgba_of(const RgbImage& image);

}  // namespace qv::muster
