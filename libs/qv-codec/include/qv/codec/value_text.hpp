// Text renderings of game values, for logs, map keys and player names.
//
// value_repr renders any value: None, True/False, decimal integers, floats
// in their shortest round-trip form (2.0, 1e16, 1.5e-5, NaN, inf, -0.0),
// texts in single quotes, bytes as b'...', [a, b] and {'k': v}. value_text
// is a text unchanged and anything else as value_repr. Neither can fail.
// Pure functions; safe from any thread.
#pragma once
#include <string>

#include "qv/codec/pack_node.hpp"

namespace qv::codec {

std::string value_repr(const PackValue& value);
std::string value_text(const PackValue& value);
// The same renderings of decoded values.
std::string value_repr(const PackNode& value);
std::string value_text(const PackNode& value);

// The rendering of one float, as value_repr writes it.
std::string float_repr(double value);

}  // namespace qv::codec
