// The window title as X11 window managers and desktop tools read it.
//
// SDL hands the title to Xlib's locale-dependent conversion: under the "C"
// locale its UTF-8 bytes arrive typed as Latin-1 and the UTF-8 title
// property is left out; under a UTF-8 locale the legacy title is typed with
// the locale's own codeset name, which tools that look windows up by name
// do not read. Both title properties are set here as UTF8_STRING bytes,
// whatever the locale. GUI thread only.
#pragma once
#include <string>

struct SDL_Window;

namespace qv::ui {

// Sets _NET_WM_NAME and WM_NAME of `window` to the UTF-8 `title` when it
// is an X11 window; other video drivers take SDL's title as it is.
void set_utf8_window_title(SDL_Window* window, const std::string& title);

}  // namespace qv::ui
