// Byte strings written as hexadecimal text in tests: hex("cd 34 12").
#pragma once
#include <string>
#include <string_view>

#include "qv/codec/pack_value.hpp"

namespace qv::codec {

// Spaces are ignored; anything else must be hexadecimal digits in pairs.
Bytes hex(std::string_view text);
// Lowercase pairs separated by spaces, for readable failure messages.
std::string to_hex(ByteView bytes);

}  // namespace qv::codec

#include <ostream>

namespace qv::codec {

// Lets GoogleTest show values in their text rendering.
void PrintTo(const PackValue& value, std::ostream* os);

}  // namespace qv::codec
