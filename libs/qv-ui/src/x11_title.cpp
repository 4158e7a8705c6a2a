#include "x11_title.hpp"

#include <SDL.h>
// Last: with the X11 video driver it brings Xlib, whose macros would break
// headers after it.
#include <SDL_syswm.h>

namespace qv::ui {

void set_utf8_window_title(SDL_Window* window, const std::string& title) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
    XChangeProperty(display, info.info.x11.window, XInternAtom(display, property, False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  }
  XFlush(display);
#else
  (void)window;
  (void)title;
#endif
}

}  // namespace qv::ui
