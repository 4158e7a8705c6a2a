// Lowercase hexadecimal text of a byte string (digests are compared in this
// form). Pure: callable from any thread.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace qv::ui {

// Appends each byte of `bytes` to `out` as two lowercase hexadecimal digits,
// high digit first, in order.
void hex_text(std::span<const std::uint8_t> bytes, std::string& out);

}  // namespace qv::ui
