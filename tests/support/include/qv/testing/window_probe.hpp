// Looking at a program's windows from outside, as a person at the display
// would: finding a window by its title, what the screen shows of it, and
// the close a user asks for. For gui tests only.
//
// X11 (Linux, under Xvfb): the desktop's command-line tools (xdotool,
// ImageMagick's import) and the request a window manager sends
// (x11_probe.hpp). Windows: the system's window list (FindWindowW), the
// screen's pixels (BitBlt), over a window or any rectangle, and WM_CLOSE,
// which the title bar's close button sends. Under Wine the windows are X11
// windows on Xvfb, and these calls reach them the same way.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace qv::testing {

// The pixels of a window or of part of the screen, 8-bit RGB, row by row
// from the top.
struct WindowShot {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

#ifdef _WIN32

// The id of the top-level window titled exactly `title`; empty when none.
std::string window_named(const std::string& title);

// What the screen shows where window `id` is, after raising it (a shot
// shows whatever covers the window); nothing when it cannot be taken.
std::optional<WindowShot> window_shot(const std::string& id);

// What the screen shows in the rectangle at (`x`, `y`) of `width` ×
// `height` pixels; nothing when it cannot be taken.
std::optional<WindowShot> screen_shot(int x, int y, int width, int height);

// What the system sends when the user closes window `id`. False when the
// window could not be reached.
bool send_window_close(const std::string& id);

#endif

}  // namespace qv::testing

#ifndef _WIN32
// Last: Xlib's macros (None, Bool, Status) would break headers included after it.
#include <sstream>

#include "qv/testing/x11_probe.hpp"

namespace qv::testing {

inline std::string window_named(const std::string& title) {
  std::istringstream ids(command_output({"xdotool", "search", "--name", title}));
  for (std::string id; std::getline(ids, id);) {
    if (!id.empty() && command_output({"xdotool", "getwindowname", id}) == title + "\n") return id;
  }
  return {};
}

inline std::optional<WindowShot> window_shot(const std::string& id) {
  command_output({"xdotool", "windowraise", id});
  // A binary PPM: "P6\n<width> <height>\n255\n" and the RGB bytes.
  const std::string ppm = command_output({"import", "-window", id, "-depth", "8", "ppm:-"});
  std::istringstream head(ppm);
  std::string magic;
  WindowShot shot;
  int max = 0;
  if (!(head >> magic >> shot.width >> shot.height >> max) || magic != "P6" || max != 255) return std::nullopt;
  const auto start = static_cast<std::size_t>(head.tellg()) + 1;  // one whitespace after the header
  const std::size_t size = std::size_t(shot.width) * std::size_t(shot.height) * 3;
  if (ppm.size() < start + size) return std::nullopt;
  shot.rgb.assign(ppm.begin() + static_cast<std::ptrdiff_t>(start),
                  ppm.begin() + static_cast<std::ptrdiff_t>(start + size));
  return shot;
}

}  // namespace qv::testing
#endif
