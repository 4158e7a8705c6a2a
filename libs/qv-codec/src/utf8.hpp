// Turning received text bytes into valid UTF-8.
#pragma once
#include <string>

#include "qv/codec/pack_value.hpp"

namespace qv::codec::detail {

// Appends `bytes` to `out`, each invalid UTF-8 sequence (its maximal valid
// prefix, or one stray byte) replaced by U+FFFD.
void append_utf8_replacing(ByteView bytes, std::string& out);

// True when `bytes` are valid UTF-8 as they are, so that
// append_utf8_replacing would copy them unchanged.
bool is_valid_utf8(ByteView bytes);

}  // namespace qv::codec::detail
