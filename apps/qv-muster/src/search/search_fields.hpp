// The texts of the search side panel read as numbers, and numbers written
// back as text.
//
// The panel's boxes hold what the user typed; the searches read them only
// when they start. Pure functions: a field that does not read comes back as
// the refusal text, which the caller shows (the auto search in a box titled
// "Auto search").
#pragma once
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/base/result.hpp"
#include "qv/game/speed_preset.hpp"

namespace qv::muster {

// Map-chunk ids per request and the pause after each request, read from
// the pace text by game::speed_preset().
using game::SpeedPreset;
using game::speed_preset;

// Every maximal run of ASCII digits of `text`, in order, as a realm number;
// a run that does not fit in 64 bits, a 0 and a repeat are left out. Any
// separator works (spaces, commas, lines, a K in front).
std::vector<std::int64_t> parse_realm_numbers(std::string_view text);

// A whole value without decimals (5.0 gives "5"), any other value in the
// shortest decimal form that reads back the same (2.5 gives "2.5").
std::string format_count(double value);

// The numbers in decimal joined by ", ".
std::string join_comma(std::span<const std::int64_t> numbers);

// The text trimmed, one or more digits "0"-"9" and nothing else, at most
// `max`. Otherwise the refusal "'{label}' must be a whole number.".
Result<std::int64_t> parse_whole_field(std::string_view text, std::string_view label,
                                              std::int64_t max = std::numeric_limits<std::int64_t>::max());

// The text trimmed; empty is 0; "," reads as "."; it must be a finite
// number of at least zero. Otherwise the refusal "'{label}' must be a
// number greater than or equal to zero." (An infinite wait would be saved
// as null and shown as "inf", so it is refused too.)
Result<double> parse_decimal_field(std::string_view text, std::string_view label);

}  // namespace qv::muster
