// Writing game values in their binary form, always in the smallest form,
// every multi-byte field little-endian.
//
// Extensions are never written: a decoded extension (the map {"__ext__",
// "data"}) goes back out as that map. Pure functions; safe from any thread.
#pragma once
#include "qv/base/result.hpp"
#include "qv/codec/pack_node.hpp"

namespace qv::codec {

// The bytes of `value`, or the first failure: "inteiro {} nao cabe no
// formato" for an Int outside -2^63..2^64-1, "tamanho {} nao cabe no
// formato" for a length or count of 2^32 or more. No bytes on failure.
Result<Bytes> encode_value(const PackValue& value);

// Appends the bytes of `value` to `out`. On failure `out` holds a partial
// encoding that the caller must drop.
Result<void> write_value(const PackValue& value, Bytes& out);

// The same for decoded values.
Result<Bytes> encode_value(const PackNode& value);
Result<void> write_value(const PackNode& value, Bytes& out);

}  // namespace qv::codec
