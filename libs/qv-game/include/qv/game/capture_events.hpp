// The pieces of the capture's event handling that need no browser: joining
// the hook's multi-part reports, reading bridge calls, request bodies as the
// browser returns them, and telling a crash alert from any other dialog.
//
// ReportAssembler is used by one thread at a time (the capture's event
// worker); the free functions are pure.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "qv/codec/pack_value.hpp"

namespace qv::game {

// One whole report of the capture hook: the first part to arrive (its
// fields describe the report) and the Base64 of all parts joined in order.
struct HookReport {
  nlohmann::json meta;
  std::string b64;
};

// Where a binding call came from: the session (empty for the tab itself)
// and the execution context. Reports of different frames never merge, even
// though each frame numbers its reports from 1.
struct ReportSource {
  std::string session;
  std::int64_t context = 0;
  auto operator<=>(const ReportSource&) const = default;
};

class ReportAssembler {
 public:
  // Takes one binding call; the whole report once its last part is in.
  // Text that is not a JSON object is dropped. Parts are keyed by the
  // source and the report's "id" (absent: the empty key); "parts" (default
  // 1) and "part" (default 0) place the Base64 slice.
  std::optional<HookReport> add(const ReportSource& source, std::string_view text);

  // Reports still waiting for parts.
  std::size_t pending() const { return assemblies_.size(); }

 private:
  struct Assembly {
    nlohmann::json meta;
    std::map<std::uint64_t, std::string> slices;
  };
  std::map<std::tuple<std::string, std::int64_t, std::string>, Assembly> assemblies_;
};

// A bridge call of the game engine: the method ("?" when the text is not a
// JSON object or its "method" is not a text) and its params (the empty text
// when absent; the whole text when it is not a JSON object).
struct BridgeCall {
  std::string method;
  nlohmann::json params;
};
BridgeCall parse_bridge(const std::string& text);

// The bytes of a request body from "Network.getRequestPostData". With the
// browser's base64Encoded flag the text is decoded (nothing when it does
// not decode); without it the text is the body's UTF-8. When the flag is
// absent: valid Base64 is decoded, text of code points up to U+00FF gives
// one byte each, anything else its UTF-8.
std::optional<codec::Bytes> post_data_bytes(const std::string& text, std::optional<bool> base64_encoded);

// A dialog message shortened for a message: before " at wasm://", white
// space collapsed, at most 300 characters.
std::string dialog_short_text(std::string_view message);

// True for an alert whose message reads like a crash of the game engine
// ("unity", "runtimeerror", "wasm", "out of memory", "memory access",
// "an error occurred", any case).
bool is_crash_alert(std::string_view type, std::string_view message);

}  // namespace qv::game
