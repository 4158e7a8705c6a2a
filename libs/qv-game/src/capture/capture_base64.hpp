// Standard Base64 (with "=" padding) for the capture and the page transport.
//
// Decoding is strict: only the standard alphabet, canonical padding, no
// white space and no stray bits after the last byte. Pure functions.
#pragma once
#include <string>
#include <string_view>

#include "qv/base/result.hpp"
#include "qv/codec/pack_value.hpp"

namespace qv::game::detail {

std::string base64_encode(codec::ByteView bytes);

// The bytes of `text`, or a description of the first fault.
Result<codec::Bytes> base64_decode(std::string_view text);

}  // namespace qv::game::detail
