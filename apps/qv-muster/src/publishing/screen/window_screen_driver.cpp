#include "publishing/screen/window_screen_driver.hpp"

namespace qv::muster {

WindowScreenDriver::WindowScreenDriver(std::shared_ptr<game::GameWindow> window, Clock& clock)
    : window_(std::move(window)), clock_(clock) {}

std::optional<RgbImage> WindowScreenDriver::screenshot(const std::optional<ScreenRect>& area) {
  const auto& browser = window_->devtools_browser();
  auto png = area ? browser->screenshot(area->left, area->top, area->width, area->height)
                  : browser->screenshot_viewport();
  if (!png) return std::nullopt;
  return decode_png(*png);
}

nlohmann::json mouse_event_params(const char* type, double x, double y, int buttons) {
  return {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}, {"buttons", buttons}};
}

Result<void> WindowScreenDriver::click(std::int64_t x, std::int64_t y, Millis before_press, Millis before_release) {
  const auto& browser = window_->devtools_browser();
  if (auto moved = browser->move_mouse(double(x), double(y)); !moved) return moved;
  clock_.sleep_for(before_press);
  if (auto pressed = browser->command("Input.dispatchMouseEvent", mouse_event_params("mousePressed", x, y, 1));
      !pressed) {
    return tl::unexpected(pressed.error());
  }
  clock_.sleep_for(before_release);
  if (auto released = browser->command("Input.dispatchMouseEvent", mouse_event_params("mouseReleased", x, y, 0));
      !released) {
    return tl::unexpected(released.error());
  }
  return {};
}

Result<void> WindowScreenDriver::type_text(const std::string& text) {
  const auto& browser = window_->devtools_browser();
  if (auto cleared = browser->clear_field(); !cleared) return cleared;
  clock_.sleep_for(Millis(50));
  return browser->type_text(text, Millis(30));
}

bool WindowScreenDriver::activate() { return window_->devtools_browser()->activate_tab(); }

void WindowScreenDriver::log(const std::string& line) { window_->log("screen: " + line); }

void WindowScreenDriver::sleep(Millis duration) { clock_.sleep_for(duration); }

ViewportExtent WindowScreenDriver::viewport_size() {
  const auto size = window_->devtools_browser()->viewport_size();
  return {size.width, size.height};
}

std::optional<std::string> WindowScreenDriver::status() {
  if (window_->is_busy()) return std::string("the posting window is reconnecting");
  if (!window_->traffic_capture()->page_problem().empty()) {
    return std::string("the game crashed in the posting window; waiting for it to reload");
  }
  return std::nullopt;
}

}  // namespace qv::muster
