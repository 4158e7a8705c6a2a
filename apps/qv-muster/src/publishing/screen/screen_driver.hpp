// The operations of one game window that the screen route uses: screenshots,
// clicks and typing, the window's log and its clock. WindowScreenDriver
// implements them over the account's game window; tests script their own.
//
// One driver belongs to one route, and a route runs one post at a time, so a
// driver is used by one thread at a time.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "publishing/screen/calibration.hpp"
#include "publishing/screen/image.hpp"
#include "qv/base/clock.hpp"
#include "qv/base/result.hpp"

namespace qv::muster {

class ScreenDriver {
 public:
  virtual ~ScreenDriver() = default;
  // The RGB image of `area` (the whole viewport when nothing), or nothing
  // when the screenshot failed.
  virtual std::optional<RgbImage> screenshot(const std::optional<ScreenRect>& area) = 0;
  // Moves the mouse to (x, y), waits `before_press`, presses, waits
  // `before_release` and releases the left button.
  virtual Result<void> click(std::int64_t x, std::int64_t y, Millis before_press, Millis before_release) = 0;
  // Types into the focused field, replacing what it holds.
  virtual Result<void> type_text(const std::string& text) = 0;
  // Brings the game page to the front.
  virtual bool activate() = 0;
  // One line for the window's log.
  virtual void log(const std::string& line) = 0;
  virtual void sleep(Millis duration) = 0;
  // The page's inner size; 0 where it could not be read.
  virtual ViewportExtent viewport_size() = 0;
  // Nothing when the window can be used, else why not.
  virtual std::optional<std::string> status() = 0;
  // The time of the clock that sleep() waits on, for elapsed times.
  virtual Clock::TimePoint now() = 0;
};

}  // namespace qv::muster
