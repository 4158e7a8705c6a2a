// Closing a game window left open over the map (an offer, a notice, the
// house window) before the game chat is used: a screenshot of the posting
// window's page, the red 'X' found in it (find_close_x with the built-in
// template) and one click on it. This is the whole of what the account
// window's close_stray_window does.
//
// Blocks its thread for the screenshot and the click (and 0.8 s after it).
// Any thread.
#pragma once
#include <optional>

#include "publishing/screen/image.hpp"
#include "qv/game/game_window.hpp"

namespace qv::muster {

// True when an 'X' was found and clicked. Without the built-in template it
// logs "the close-button image is missing from the installation." through
// the window's log; a failed screenshot or click gives false silently.
bool close_stray_window(game::GameWindow& window);
// The same with a template of the caller's.
bool close_stray_window_with(game::GameWindow& window, const std::optional<RgbImage>& templ);

}  // namespace qv::muster
