// What the chat page operations and the chat REST operations share: readers
// of the loosely typed JSON the page and the chat service answer, name
// matching and the socket post.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "qv/base/result.hpp"
#include "qv/config/json_values.hpp"

namespace qv::game {

// An integer that fits in 64 bits signed; none for anything else.
using config::json_int64;
// A non-negative integer that fits in 64 bits unsigned.
std::optional<std::uint64_t> json_uint64(const nlohmann::json& value);
// object[key] when it is a string, else `fallback`.
std::string json_string_or(const nlohmann::json& object, const char* key, std::string fallback);
// object[key], or null when `object` is not an object or has no such key.
const nlohmann::json& json_member(const nlohmann::json& object, const char* key);

// `text` without surrounding white space.
std::string_view trim(std::string_view text);
// Trimmed and in lower case: how chat names are compared.
std::string lower_trimmed(std::string_view text);

class TransportPage;
// Evaluates window.__qvChat.send with `frame` and `req_id` (the page waits
// 8 s for the server, the evaluation 11 s) and reads the answer text as
// JSON; the evaluation's or the reader's text on failure.
Result<nlohmann::json> send_on_page(TransportPage& page, const std::string& frame, std::uint64_t req_id);

}  // namespace qv::game
