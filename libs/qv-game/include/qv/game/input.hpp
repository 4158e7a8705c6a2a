// Values of page input and screenshots (DevToolsBrowser's input members).
//
// Plain values and pure functions; callable from any thread.
#pragma once
#include <cstdint>
#include <string>

namespace qv::game {

// A page element's box in CSS pixels of the viewport.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The viewport's inner size in CSS pixels; 0 where it could not be read.
struct ViewportSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// What one typed character sends as "code" and as its virtual key code.
struct KeyCode {
  std::string code;
  int virtual_key = 0;
};

// The key code of typing the character `c` (one UTF-8 character): digits
// "Digit<c>", letters "Key<C>" with the upper-case letter's code, space,
// comma, hyphen and full stop their own keys. Any other character goes as
// itself with virtual key code 0, so that the page gets it as text and not
// as the key whose code happens to equal its code point ("#" is End).
KeyCode key_code_for_char(const std::string& c);

// The virtual key code of a named key of key_event(): Tab, Enter, Escape,
// Backspace; 0 for any other name.
int virtual_key_for_name(const std::string& key);

}  // namespace qv::game
