// The character locale the desktop's text calls need.
//
// X11 sets a window's title and draws a message box's text through the
// process's character locale: under the "C" locale that the program starts
// with, the UTF-8 bytes of a title are sent typed as Latin-1 (an em dash
// shows as three odd characters) and the UTF-8 title property is left out.
// Only the character type category changes; numbers, dates and messages
// keep the "C" rules. Call on the main thread before SDL opens anything.
#pragma once

namespace qv::ui {

// Keeps the user's locale when it is UTF-8, else switches LC_CTYPE to
// C.UTF-8. Idempotent.
void use_utf8_text_locale();

}  // namespace qv::ui
