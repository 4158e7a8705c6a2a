#include "qv/codec/encoder.hpp"

namespace qv::codec {

Result<Bytes> encode_value(const PackValue& value) { return fail("not yet"); }
Result<void> write_value(const PackValue& value, Bytes& out) { return fail("not yet"); }

}  // namespace qv::codec
