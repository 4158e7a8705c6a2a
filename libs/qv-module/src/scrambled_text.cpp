#include "qv/module/scrambled_text.hpp"

#include <algorithm>

#include "qv/config/text.hpp"

namespace qv::module {

std::string unscramble_string(const ScrambledText& record) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(record.length, record.bytes.size()));
  std::string plain(n, '\0');
  for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<char>(record.bytes[i] ^ scramble_mask(i));
  if (fnv1a(plain) != record.digest) return {};
  if (!config::is_valid_utf8(plain)) return {};
  return plain;
}

}  // namespace qv::module
