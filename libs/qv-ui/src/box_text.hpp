// The text of a message box as the desktop shows it.
//
// The desktop's boxes draw each line of their text as one line, however
// wide: a line wider than the screen runs off it. The shown text is broken
// at word boundaries to fit; what the box says (and what goes to standard
// error) stays as worded.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::ui {

// How wide a piece of text is drawn, in pixels.
using TextWidth = std::function<float(std::string_view)>;

// `text` with each line wider than `max_width` broken into lines at spaces;
// a word wider than `max_width` on its own is broken between characters
// (never inside one). Line breaks of `text` stay; the spaces where a line
// is broken go. `max_width` <= 0 leaves the text as it is.
std::string wrap_box_text(std::string_view text, float max_width, const TextWidth& width);

// The width available to a box's text on the X display SDL uses, and the
// width of text in the font its boxes draw with; nothing without a display.
struct BoxTextMeasure {
  float max_width = 0;
  TextWidth width;
};
std::optional<BoxTextMeasure> x11_box_text_measure();

}  // namespace qv::ui
