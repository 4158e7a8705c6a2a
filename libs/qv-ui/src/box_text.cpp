#include "box_text.hpp"

#include <vector>

#include "utf8_steps.hpp"

namespace qv::ui {
namespace {

// Bytes of the UTF-8 character that starts at `at`, kept together when a
// word is broken: a sequence that breaks off early ends where it breaks, so
// the character after a stray lead byte is a piece of its own.
std::size_t char_length(std::string_view text, std::size_t at) {
  const std::size_t length = utf8_step(text, at);
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return i;
  }
  return length;
}

// Appends `word` to `out` in pieces no wider than `max_width` (at least one
// character each), each piece but the last ending a line. Returns the last
// piece, the start of the current line.
std::string break_word(std::string_view word, float max_width, const TextWidth& width, std::string& out) {
  std::string piece;
  for (std::size_t at = 0; at < word.size();) {
    const std::size_t length = char_length(word, at);
    const std::string_view next = word.substr(at, length);
    if (!piece.empty() && width(piece + std::string(next)) > max_width) {
      out += piece;
      out += '\n';
      piece.clear();
    }
    piece += next;
    at += length;
  }
  return piece;
}

void wrap_line(std::string_view line, float max_width, const TextWidth& width, std::string& out) {
  if (width(line) <= max_width) {
    out += line;
    return;
  }
  std::string current;
  std::size_t at = 0;
  while (at <= line.size()) {
    const std::size_t space = line.find(' ', at);
    const std::size_t end = space == std::string_view::npos ? line.size() : space;
    const std::string_view word = line.substr(at, end - at);
    const std::string joined = current.empty() ? std::string(word) : current + " " + std::string(word);
    if (width(joined) <= max_width) {
      current = joined;
    } else {
      if (!current.empty()) {
        out += current;
        out += '\n';
      }
      current = width(word) <= max_width ? std::string(word) : break_word(word, max_width, width, out);
    }
    if (space == std::string_view::npos) break;
    at = space + 1;
  }
  out += current;
}

}  // namespace

std::string wrap_box_text(std::string_view text, float max_width, const TextWidth& width) {
  if (max_width <= 0) return std::string(text);
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t newline = text.find('\n', at);
    wrap_line(text.substr(at, newline == std::string_view::npos ? std::string_view::npos : newline - at), max_width,
              width, out);
    if (newline == std::string_view::npos) break;
    out += '\n';
    at = newline + 1;
  }
  return out;
}

}  // namespace qv::ui
