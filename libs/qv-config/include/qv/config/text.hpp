// Unicode text rules of the configuration code, shared with every reader
// of configuration values. Pure functions; any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace qv::config {

// True for the characters of the Unicode White_Space property.
bool is_white_space(std::uint32_t code_point);

// `text` without white space (Unicode sense) at both ends.
std::string trim_space(std::string_view text);

// `text` without white space (Unicode sense) at its start; its end is kept.
std::string trim_space_start(std::string_view text);

// True for a Unicode letter or number (categories L* and N*).
bool is_letter_or_digit(std::uint32_t code_point);

// One character of UTF-8 text: its bytes and its code point, or one byte
// that starts no valid character (no code point).
struct Utf8Char {
  std::string_view bytes;
  std::optional<std::uint32_t> code_point;
};

// The characters of UTF-8 text in order, for a range-for. The one rule for
// bad bytes: a byte that starts no valid sequence (overlong forms,
// surrogates and values above U+10FFFF included) is a step of its own
// without a code point, and the walk goes on with the next byte. The text
// must outlive the walk.
class Utf8Chars {
 public:
  class iterator {
   public:
    using value_type = Utf8Char;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(std::string_view text, std::size_t at) : text_(text), at_(at) { read(); }
    const Utf8Char& operator*() const { return current_; }
    const Utf8Char* operator->() const { return &current_; }
    iterator& operator++() {
      at_ += current_.bytes.size();
      read();
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    void read();
    std::string_view text_;
    std::size_t at_ = 0;
    Utf8Char current_;
  };

  explicit Utf8Chars(std::string_view text) : text_(text) {}
  iterator begin() const { return iterator(text_, 0); }
  iterator end() const { return iterator(text_, text_.size()); }

 private:
  std::string_view text_;
};

inline Utf8Chars utf8_chars(std::string_view text) { return Utf8Chars(text); }

// True when `text` holds no bad byte.
bool is_valid_utf8(std::string_view text);

// `text` with every bad byte replaced by U+FFFD.
std::string replace_bad_utf8(std::string_view text);

// The first `count` characters of `text`, never splitting one (a bad byte
// counts as one character).
std::string first_chars(std::string_view text, std::size_t count);

}  // namespace qv::config
