#include "publishing/screen/close_stray_window.hpp"

#include <fmt/format.h>

#include "publishing/screen/close_button.hpp"

namespace qv::muster {

bool close_stray_window(game::GameWindow& window) { return close_stray_window_with(window, close_button_template()); }

bool close_stray_window_with(game::GameWindow& window, const std::optional<RgbImage>& templ) {
  if (!templ) {
    window.log("the close-button image is missing from the installation.");
    return false;
  }
  const auto& browser = window.devtools_browser();
  auto png = browser->screenshot_viewport();
  if (!png) return false;
  auto shot = decode_png(*png);
  if (!shot) return false;
  const CloseXMatch match = find_close_x(*shot, *templ);
  if (!match.found) return false;
  window.log(fmt::format("window with an 'X' button detected ({:.0f}%); closing...", match.score * 100));
  return bool(browser->click(match.x, match.y, Millis(800), 1));
}

}  // namespace qv::muster
