// Hostile bytes into the value decoder. A value that decodes must encode,
// its owning copy must encode to the same bytes, and its encoding must
// decode to a value with the very same encoding (bytes are compared, not
// values, so NaN floats do not count as changes).
#include <cstdint>
#include <cstdlib>

#include "qv/codec/decoder.hpp"
#include "qv/codec/encoder.hpp"
#include "qv/codec/value_text.hpp"

using namespace qv::codec;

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
  if (!back || again.pos != encoded->size()) std::abort();
  auto re_encoded = encode_value(back->root());
  if (!re_encoded || *re_encoded != *encoded) std::abort();
  return 0;
}
