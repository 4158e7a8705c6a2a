// The texts of the search side panel read as numbers, and numbers written
// back as text.
//
// The panel's boxes hold what the user typed; the searches read them only
// when they start. The parsers that refuse a field show the refusal as an
// information box titled "Auto search" (GUI thread); the others are pure.
#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/base/clock.hpp"

namespace qv::muster {

// Map-chunk ids per request and the pause after each request.
struct SpeedPreset {
  std::uint64_t ids = 25;
  Millis pause{400};

  bool operator==(const SpeedPreset&) const = default;
};

// The preset of a pace text, compared exactly: "Fast" 40 ids / 150 ms,
// "Careful" 15 / 900 ms, anything else (the choice "Normal" included)
// 25 / 400 ms.
SpeedPreset speed_preset(std::string_view pace);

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
// `max`. Otherwise the box "'{label}' must be a whole number." and none.
std::optional<std::int64_t> parse_whole_field(std::string_view text, std::string_view label,
                                              std::int64_t max = std::numeric_limits<std::int64_t>::max());

// The text trimmed; empty is 0; "," reads as "."; it must be a finite
// number of at least zero. Otherwise the box "'{label}' must be a number
// greater than or equal to zero." and none. (An infinite wait would be
// saved as null and shown as "inf", so it is refused too.)
std::optional<double> parse_decimal_field(std::string_view text, std::string_view label);

}  // namespace qv::muster
