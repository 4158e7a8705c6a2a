// Unicode text rules of the configuration code, shared with every reader
// of configuration values. Pure functions; any thread.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::config {

// True for the characters of the Unicode White_Space property.
bool is_white_space(std::uint32_t code_point);

// `text` without white space (Unicode sense) at both ends.
std::string trim_space(std::string_view text);

// `text` without white space (Unicode sense) at its start; its end is kept.
std::string trim_space_start(std::string_view text);

// True for a Unicode letter or number (categories L* and N*).
bool is_letter_or_digit(std::uint32_t code_point);

}  // namespace qv::config
