// The JSON value rules every configuration reader uses.
//
// Json keeps the insertion order of object keys: replacing a value keeps
// its place, a new key goes to the end. Pure functions; any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::config {

using Json = nlohmann::ordered_json;

// null -> false; a boolean -> itself; a number -> not zero; a text, array
// or object -> not empty.
bool json_truthy(const Json& value);

// The default when `key` is absent from `object` (or `object` is no
// object), else json_truthy of its value.
bool json_flag(const Json& object, const char* key, bool default_value);

// null -> ""; a text -> itself; anything else -> its compact JSON text.
std::string json_text(const Json& value);

// "+9300", "-1", "42": an optional sign and decimal digits only, within
// signed 64 bits (so "-9223372036854775808" fits); nothing for anything else.
std::optional<std::int64_t> parse_decimal_integer(std::string_view text);

// A JSON integer within signed 64 bits; nothing for any other value,
// fractions (even 12.0) included. The library keeps non-negative numbers
// unsigned, so 2^63 and above are ruled out here. For either JSON type.
template <class AnyJson>
std::optional<std::int64_t> json_int64(const AnyJson& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.template get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.template get<std::int64_t>();
  return std::nullopt;
}

// Compact JSON text; invalid UTF-8 is replaced, never thrown.
std::string dump_compact(const Json& value);

}  // namespace qv::config
