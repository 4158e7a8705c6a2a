#include "qv/config/text.hpp"

#include <algorithm>

#include <utf8proc.h>

namespace qv::config {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

bool is_letter_or_digit(std::uint32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

void Utf8Chars::iterator::read() {
  if (at_ >= text_.size()) {
    current_ = {};
    return;
  }
  utf8proc_int32_t cp = 0;
  const auto used = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text_.data() + at_),
                                     static_cast<utf8proc_ssize_t>(text_.size() - at_), &cp);
  if (used <= 0) {
    current_ = {text_.substr(at_, 1), std::nullopt};
  } else {
    current_ = {text_.substr(at_, static_cast<std::size_t>(used)), static_cast<std::uint32_t>(cp)};
  }
}

bool is_valid_utf8(std::string_view text) {
  for (const Utf8Char& c : utf8_chars(text)) {
    if (!c.code_point) return false;
  }
  return true;
}

std::string replace_bad_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const Utf8Char& c : utf8_chars(text)) out.append(c.code_point ? c.bytes : "\xEF\xBF\xBD");
  return out;
}

std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (const Utf8Char& c : utf8_chars(text)) {
    if (count-- == 0) break;
    end += c.bytes.size();
  }
  return std::string(text.substr(0, end));
}

namespace {

// The byte range of `text` between its leading and trailing white space
// (empty when it is all white space); an undecodable byte counts as text.
std::string_view text_between_spaces(std::string_view text) {
  std::size_t begin = text.size(), end = 0, at = 0;
  for (const Utf8Char& c : utf8_chars(text)) {
    const bool space = c.code_point && is_white_space(*c.code_point);
    if (!space) {
      begin = std::min(begin, at);
      end = at + c.bytes.size();
    }
    at += c.bytes.size();
  }
  if (begin >= end) return {};
  return text.substr(begin, end - begin);
}

}  // namespace

std::string trim_space(std::string_view text) { return std::string(text_between_spaces(text)); }

std::string trim_space_start(std::string_view text) {
  const std::string_view inner = text_between_spaces(text);
  if (inner.empty()) return {};
  return std::string(text.substr(static_cast<std::size_t>(inner.data() - text.data())));
}

}  // namespace qv::config
