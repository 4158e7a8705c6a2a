#include "app/calibration_jobs.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

namespace qv::muster {
namespace {

void send_shot(const UiEventSink& sink, ScreenDriver& driver, const std::shared_ptr<SharedCalibration>& store) {
  auto image = driver.screenshot(std::nullopt);
  if (!image || image->empty()) {
    send_ui_event(sink, UiEvent::CalibrationShot{std::string("the game page did not answer the screenshot (is the window connected?)")});
    return;
  }
  const ViewportExtent viewport = driver.viewport_size();
  Calibration copy;
  {
    std::lock_guard lock(store->mutex);
    copy = store->calibration;
  }
  UiEvent::CalibrationShot::Image shot;
  shot.rgba = rgba_of(*image);
  shot.width = image->width;
  shot.height = image->height;
  shot.viewport_width = std::uint32_t(std::clamp<std::int64_t>(viewport.width, 0, UINT32_MAX));
  shot.viewport_height = std::uint32_t(std::clamp<std::int64_t>(viewport.height, 0, UINT32_MAX));
  shot.scores = calibration_match_scores(copy, *image);
  send_ui_event(sink, UiEvent::CalibrationShot{std::move(shot)});
}

}  // namespace

std::vector<std::uint8_t> rgba_of(const RgbImage& image) {
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t(image.width) * image.height * 4);
  for (std::size_t i = 0; i + 2 < image.pixels.size(); i += 3) {
    out.insert(out.end(), {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], 255});
  }
  return out;
}

void calibration_shot_task(const UiEventSink& sink, ScreenDriver& driver, Millis delay,
                           const std::shared_ptr<SharedCalibration>& store) {
  if (delay > Millis(0)) driver.sleep(delay);
  send_shot(sink, driver, store);
}

void calibration_test_task(const UiEventSink& sink, ScreenDriver& driver, ScreenPoint point, const StepPlan& plan,
                           const std::shared_ptr<SharedCalibration>& store) {
  (void)driver.activate();
  Result<void> done = driver.click(point.x, point.y, kTestClickHold, kTestClickHold);
  if (done && plan.text) {
    driver.sleep(kBeforeTyping);
    done = driver.type_text(*plan.text);
  }
  if (!done) {
    send_ui_event(sink, UiEvent::CalibrationShot{fmt::format("the click in the game failed: {}", done.error())});
    return;
  }
  driver.sleep(plan.pause);
  send_shot(sink, driver, store);
}

}  // namespace qv::muster
