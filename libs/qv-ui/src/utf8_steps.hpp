// How the suite's widgets step through UTF-8 text, the way the toolkit
// reads it: a character takes as many bytes as its lead byte announces (a
// byte that leads nothing is one of its own), cut at the end of the text.
// Valid text steps character by character; nothing here checks validity.
#pragma once
#include <algorithm>
#include <cstddef>
#include <string_view>

namespace qv::ui {

// The bytes of the character that starts at `at`, which lies inside `text`.
inline std::size_t utf8_step(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(length, text.size() - at);
}

// Calls `fn` with the bytes of each character of `text`, in order.
template <class Fn>
void each_utf8_step(std::string_view text, Fn fn) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_step(text, at);
    fn(text.substr(at, length));
    at += length;
  }
}

}  // namespace qv::ui
