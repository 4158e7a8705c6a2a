// The screen driver over one account's game window and its browser: the
// screen route's screenshots, clicks and typing go to the window's game
// page through its DevTools connection, its lines to the window's log as
// "screen: <line>". Every wait goes through the given clock.
//
// Any thread may call it; the browser runs one command at a time.
#pragma once
#include <memory>

#include <nlohmann/json.hpp>

#include "publishing/screen/screen_driver.hpp"
#include "qv/game/game_window.hpp"

namespace qv::muster {

class WindowScreenDriver : public ScreenDriver {
 public:
  explicit WindowScreenDriver(std::shared_ptr<game::GameWindow> window, Clock& clock = system_clock());

  std::optional<RgbImage> screenshot(const std::optional<ScreenRect>& area) override;
  Result<void> click(std::int64_t x, std::int64_t y, Millis before_press, Millis before_release) override;
  Result<void> type_text(const std::string& text) override;
  bool activate() override;
  void log(const std::string& line) override;
  void sleep(Millis duration) override;
  ViewportExtent viewport_size() override;
  // "the posting window is reconnecting" while the window is busy, else
  // "the game crashed in the posting window; waiting for it to reload" while
  // the page has a problem.
  std::optional<std::string> status() override;
  Clock::TimePoint now() override { return clock_.now(); }

 private:
  // Constant after construction.
  const std::shared_ptr<game::GameWindow> window_;
  Clock& clock_;
};

// The parameters of a left-button press ("mousePressed", buttons 1) or
// release ("mouseReleased", buttons 0) at (x, y).
nlohmann::json mouse_event_params(const char* type, double x, double y, int buttons);

}  // namespace qv::muster
