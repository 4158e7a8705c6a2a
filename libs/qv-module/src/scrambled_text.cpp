#include "qv/module/scrambled_text.hpp"

#include <algorithm>

#include <utf8proc.h>

namespace qv::module {
namespace {

// utf8proc_iterate rejects overlong forms, surrogates and values above
// U+10FFFF.
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

}  // namespace

std::string unscramble_string(const ScrambledText& record) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(record.length, record.bytes.size()));
  std::string plain(n, '\0');
  for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<char>(record.bytes[i] ^ scramble_mask(i));
  if (fnv1a(plain) != record.digest) return {};
  if (!valid_utf8(plain)) return {};
  return plain;
}

}  // namespace qv::module
