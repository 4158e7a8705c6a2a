#include "qv/config/text.hpp"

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

namespace {

// The byte range of `text` between its leading and trailing white space
// (empty when it is all white space); an undecodable byte counts as text.
std::string_view text_between_spaces(std::string_view text) {
  const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_ssize_t begin = -1, end = 0, pos = 0;
  while (pos < size) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(data + pos, size - pos, &cp);
    const bool space = n > 0 && is_white_space(static_cast<std::uint32_t>(cp));
    if (n <= 0) n = 1;
    if (!space) {
      if (begin < 0) begin = pos;
      end = pos + n;
    }
    pos += n;
  }
  if (begin < 0) return {};
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

std::string trim_space(std::string_view text) { return std::string(text_between_spaces(text)); }

std::string trim_space_start(std::string_view text) {
  const std::string_view inner = text_between_spaces(text);
  if (inner.empty()) return {};
  return std::string(text.substr(static_cast<std::size_t>(inner.data() - text.data())));
}

}  // namespace qv::config
