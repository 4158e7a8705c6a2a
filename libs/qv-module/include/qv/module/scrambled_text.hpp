// Texts stored scrambled in the program (such as the key that checks the
// update catalog), so they do not show as plain strings in the binary.
//
// scramble_string() makes a record at compile time; unscramble_string()
// gives the text back, or the empty text when the record does not check
// out. Pure; any thread.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::module {

struct ScrambledText {
  std::array<std::uint8_t, 64> bytes{};  // scrambled bytes; only these are ever read
  std::uint64_t length = 0;              // length of the text (only 64 bytes are read)
  std::uint32_t digest = 0;              // FNV-1a of the plain bytes
};

// The mask of byte `i`: shared by both directions.
constexpr std::uint8_t scramble_mask(std::size_t i) {
  return static_cast<std::uint8_t>((i * 151u + 0x5bu) ^ (i >> 3) * 0x2du ^ 0xa7u);
}

constexpr std::uint32_t fnv1a(std::string_view bytes) {
  std::uint32_t h = 2166136261u;
  for (char c : bytes) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

// Requires: plain.size() <= 64.
constexpr ScrambledText scramble_string(std::string_view plain) {
  ScrambledText record;
  record.length = plain.size();
  for (std::size_t i = 0; i < plain.size() && i < record.bytes.size(); ++i) {
    record.bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(plain[i]) ^ scramble_mask(i));
  }
  record.digest = fnv1a(plain.substr(0, plain.size() < 64 ? plain.size() : 64));
  return record;
}

// The plain text; empty when the digest does not match or the text is not
// UTF-8.
std::string unscramble_string(const ScrambledText& record);

}  // namespace qv::module
