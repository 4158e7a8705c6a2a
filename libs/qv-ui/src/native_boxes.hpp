// The SDL boxes behind qv/platform's message boxes (sdl_message_box.cpp).
#pragma once
#include <string>

namespace qv::ui {

// The Yes/No question as SDL's message box, owned by no window. False for
// No, for closing it and when the desktop cannot show it.
bool sdl_ask_yes_no(const std::string& caption, const std::string& text);

}  // namespace qv::ui
