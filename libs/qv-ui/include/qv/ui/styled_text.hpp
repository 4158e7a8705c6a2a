// One line of text in a panel's size, weight and colour, noted in the
// widget probe.
//
// GUI thread only, inside a window of the current toolkit context.
#pragma once
#include <string_view>

#include "qv/ui/colour.hpp"
#include "qv/ui/fonts.hpp"

namespace qv::ui {

// Draws `text` unwrapped in `style` and `colour` at the cursor and notes it
// in the probe under `label` (the text itself when `label` is empty).
void styled_text(std::string_view text, Rgba colour, TextStyle style = {}, std::string_view label = {});

// The width `text` takes in `style`.
float styled_text_width(std::string_view text, TextStyle style = {});

// Shows `text` as the hovered item's tooltip, wrapped at word boundaries
// so that it is never wider than the window.
void wrapped_tooltip(std::string_view text);

// Makes `style` the current font until the end of the scope.
class ScopedFont {
 public:
  explicit ScopedFont(const TextStyle& style);
  ~ScopedFont();
  ScopedFont(const ScopedFont&) = delete;
  ScopedFont& operator=(const ScopedFont&) = delete;
};

}  // namespace qv::ui
