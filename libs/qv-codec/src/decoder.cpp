#include "qv/codec/decoder.hpp"

namespace qv::codec {

Result<PackValue> decode_value(PackReader& reader) { return fail("not yet"); }

}  // namespace qv::codec
