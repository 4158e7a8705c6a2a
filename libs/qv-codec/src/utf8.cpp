#include "utf8.hpp"

#include <cstring>

namespace qv::codec::detail {

namespace {

constexpr char kReplacement[] = "\xef\xbf\xbd";

// Bytes up to `n` from `p` that are all ASCII.
std::size_t ascii_prefix(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

}  // namespace

void append_utf8_replacing(ByteView bytes, std::string& out) {
  const std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = ascii_prefix(p, n);
  if (i == n) {
    out.append(reinterpret_cast<const char*>(p), n);
    return;
  }
  out.reserve(out.size() + n + 8);
  out.append(reinterpret_cast<const char*>(p), i);
  while (i < n) {
    const std::uint8_t lead = p[i];
    if (lead < 0x80) {
      const std::size_t run = ascii_prefix(p + i, n - i);
      out.append(reinterpret_cast<const char*>(p + i), run);
      i += run;
      continue;
    }
    // Length of the sequence and the allowed range of its second byte,
    // which rules out overlong forms, surrogates and values past U+10FFFF.
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) low = 0xa0;
      if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) low = 0x90;
      if (lead == 0xf4) high = 0x8f;
    }
    if (length == 0) {
      out.append(kReplacement, 3);
      ++i;
      continue;
    }
    std::size_t good = 1;
    while (good < length && i + good < n) {
      const std::uint8_t c = p[i + good];
      const bool ok = good == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xbf);
      if (!ok) break;
      ++good;
    }
    if (good == length) {
      out.append(reinterpret_cast<const char*>(p + i), length);
    } else {
      out.append(kReplacement, 3);
    }
    i += good;
  }
}

}  // namespace qv::codec::detail
