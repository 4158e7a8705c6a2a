// Byte strings written as hexadecimal text in tests: hex("cd 34 12").
#pragma once
#include <string>
#include <string_view>

#include <optional>
#include <vector>

#include "qv/codec/pack_node.hpp"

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
void PrintTo(const PackNode& value, std::ostream* os);
void PrintTo(const PackDocument& document, std::ostream* os);

// An owning copy of a decoded value, if any, for comparing it with an
// expected one.
std::optional<PackValue> to_value(const PackNode* node);

// A document holding `values` as one array, the way the decoder hands
// values to their readers; list_of gives that array's elements.
PackDocument document_of(const std::vector<PackValue>& values);
NodeList list_of(const PackDocument& document);

}  // namespace qv::codec
