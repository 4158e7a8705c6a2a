// The coloured button used throughout the suite's windows.
//
// GUI thread only, inside a window of the current toolkit context.
#pragma once
#include <string_view>

#include "qv/ui/colour.hpp"

namespace qv::ui {

// Height of every fill_button, in pixels (taller when the font needs it).
inline constexpr float kFillButtonMinHeight = 28.0f;

// Draws a button in the current layout: white text on `fill` with the
// button's frame drawn, at least kFillButtonMinHeight tall, as wide as its
// text. True when it was clicked (primary button or keyboard activation).
// With `enabled` off the toolkit draws it greyed and it never reports a click.
// `label` follows the toolkit's id rules ("Save##accounts").
bool fill_button(std::string_view label, Rgba fill, bool enabled = true);

// The width fill_button(label) takes in the current font, so that a row can
// be laid out from its right end.
float fill_button_width(std::string_view label);

}  // namespace qv::ui
