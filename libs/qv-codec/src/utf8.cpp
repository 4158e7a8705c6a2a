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

// Length of the valid sequence that starts with the non-ASCII byte at p[0]
// (n bytes available), or 0 when it is not valid. The allowed range of the
// second byte rules out overlong forms, surrogates and values past U+10FFFF.
std::size_t valid_sequence(const std::uint8_t* p, std::size_t n, std::size_t& good) {
  const std::uint8_t lead = p[0];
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
  good = 1;
  if (length == 0) return 0;
  while (good < length && good < n) {
    const std::uint8_t c = p[good];
    const bool ok = good == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xbf);
    if (!ok) break;
    ++good;
  }
  return good == length ? length : 0;
}

}  // namespace

bool is_valid_utf8(ByteView bytes) {
  const std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = ascii_prefix(p, n);
  while (i < n) {
    if (p[i] < 0x80) {
      i += ascii_prefix(p + i, n - i);
      continue;
    }
    std::size_t good;
    const std::size_t length = valid_sequence(p + i, n - i, good);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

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
    std::size_t good;
    if (const std::size_t length = valid_sequence(p + i, n - i, good); length != 0) {
      out.append(reinterpret_cast<const char*>(p + i), length);
    } else {
      out.append(kReplacement, 3);
    }
    i += good;
  }
}

}  // namespace qv::codec::detail
