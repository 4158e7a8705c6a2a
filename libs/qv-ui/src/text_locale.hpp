// The character locale the desktop's text calls need.
//
// SDL's X11 message boxes draw their text, and its keyboard input reads
// typed characters, through the process's character locale: under the "C"
// locale that the program starts with, text beyond ASCII comes out as odd
// characters. Only the character type category changes; numbers, dates and
// messages keep the "C" rules. Call on the main thread before SDL opens
// anything.
#pragma once

namespace qv::ui {

// Keeps the user's locale when it is UTF-8, else switches LC_CTYPE to
// C.UTF-8. Idempotent.
void use_utf8_text_locale();

}  // namespace qv::ui
