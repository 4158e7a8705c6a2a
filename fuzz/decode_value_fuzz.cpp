// Hostile bytes into the value decoder. A value that decodes must encode,
// its owning copy must encode to the same bytes, and its encoding must
// decode to a value with the very same encoding (bytes are compared, not
// values, so NaN floats do not count as changes). The one exception: an
// extension decodes to a map of its type and data, a level deeper than
// it was sent, so a value whose extension lies at the deepest level
// encodes to a map one level too deep to decode again.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "qv/codec/decoder.hpp"
#include "qv/codec/encoder.hpp"
#include "qv/codec/value_text.hpp"

using namespace qv::codec;

namespace {

// The depth of the deepest scalar in `node` (a scalar at the top is 0).
unsigned depth_of(const PackNode& node) {
  unsigned deepest = 0;
  if (const auto items = node.if_array()) {
    for (const PackNode& item : *items) deepest = std::max(deepest, depth_of(item) + 1);
  } else if (const auto entries = node.if_map()) {
    for (const NodeEntry& entry : *entries) deepest = std::max(deepest, depth_of(entry.value) + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  PackReader reader(input);
  auto value = decode_value(reader);
  if (!value) {
    if (value.error().empty()) std::abort();
    return 0;
  }
  (void)value_repr(value->root());

  auto encoded = encode_value(value->root());
  if (!encoded) std::abort();
  auto copied = encode_value(value->root().to_value());
  if (!copied || *copied != *encoded) std::abort();
  PackReader again(*encoded);
  auto back = decode_value(again);
  if (!back && depth_of(value->root()) > kMaxDepth) return 0;
  if (!back || again.pos != encoded->size()) std::abort();
  auto re_encoded = encode_value(back->root());
  if (!re_encoded || *re_encoded != *encoded) std::abort();
  return 0;
}
