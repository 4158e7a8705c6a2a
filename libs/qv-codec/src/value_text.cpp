#include "qv/codec/value_text.hpp"

namespace qv::codec {

std::string value_repr(const PackValue& value) { return {}; }
std::string value_text(const PackValue& value) { return {}; }
std::string float_repr(double value) { return {}; }

}  // namespace qv::codec
