// Reading game values from their binary form.
//
// The format uses MessagePack's format bytes, but every multi-byte field
// after a format byte (counts, lengths, integers, floats) is little-endian.
// The decoder never reads outside its input, never reserves memory from a
// declared count, and stops at a nesting depth of 64. Errors are texts in
// the game codec's wording, ending with the byte position in decimal
// ("fim inesperado do buffer em 3"). A map key that is not a Str becomes
// its text rendering; one whose rendering is far longer than its bytes
// (nested container keys, which grow exponentially) fails with "chave
// grande demais em {}".
//
// Values decode into PackNodes in a NodeArena (pack_node.hpp). A container
// gets room for its declared elements only when the bytes left can hold
// them (each element takes at least one byte, and the places already
// promised to the containers around it are counted against the same
// bytes); a count beyond that cannot be honest, so the rest of the value is
// only walked for its error and nothing is built. Pure functions; safe from
// any thread.
#pragma once
#include <cstddef>

#include "qv/base/result.hpp"
#include "qv/codec/pack_node.hpp"

namespace qv::codec {

// Deepest nesting the decoder accepts: the outermost value is at depth 0,
// so 64 nested arrays around a scalar still decode and 65 do not.
inline constexpr unsigned kMaxDepth = 64;

// A read position over borrowed bytes. The bytes must outlive the reader.
// Positions in error texts are offsets from the start of `bytes`, so a
// reader over a whole payload reports positions within that payload.
struct PackReader {
  PackReader() = default;
  explicit PackReader(ByteView input, std::size_t start = 0) : bytes(input), pos(start) {}

  ByteView bytes;
  std::size_t pos = 0;  // May lie past the end after a short extension.

  std::size_t remaining() const { return pos < bytes.size() ? bytes.size() - pos : 0; }
};

// Decodes the value at reader.pos into a document of its own and advances
// past it. On failure returns the error text; the position is then not
// meaningful.
Result<PackDocument> decode_value(PackReader& reader);

// The same into `arena`, for callers that keep several values in one
// document: the node and everything it refers to live in `arena`. On
// failure the arena may hold unreachable leftovers, freed with it.
Result<PackNode> decode_value(PackReader& reader, NodeArena& arena);

}  // namespace qv::codec
