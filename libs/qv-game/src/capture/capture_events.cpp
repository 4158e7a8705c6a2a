#include "qv/game/capture_events.hpp"

#include <re2/re2.h>

#include "qv/config/text.hpp"
#include "capture/capture_base64.hpp"

namespace qv::game {
namespace {

std::optional<std::uint64_t> non_negative(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

// Decodes UTF-8 into code points; false at the first invalid sequence.
bool latin1_bytes(const std::string& text, codec::Bytes& out) {
  out.clear();
  for (const config::Utf8Char& c : config::utf8_chars(text)) {
    if (!c.code_point || *c.code_point > 0xFF) return false;  // above U+00FF, or not UTF-8
    out.push_back(static_cast<std::uint8_t>(*c.code_point));
  }
  return true;
}

codec::Bytes utf8_bytes(const std::string& text) { return codec::Bytes(text.begin(), text.end()); }

}  // namespace

std::optional<HookReport> ReportAssembler::add(const ReportSource& source, std::string_view text) {
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("id");
  std::string id_key = id == message.end() ? std::string() : id->dump();
  const std::uint64_t parts = non_negative(message, "parts").value_or(1);
  const std::uint64_t part = non_negative(message, "part").value_or(0);
  const auto b64 = message.find("b64");
  std::string slice = b64 != message.end() && b64->is_string() ? b64->get<std::string>() : std::string();

  auto key = std::make_tuple(source.session, source.context, std::move(id_key));
  auto it = assemblies_.find(key);
  if (it == assemblies_.end()) it = assemblies_.emplace(std::move(key), Assembly{message, {}}).first;
  it->second.slices[part] = std::move(slice);
  if (it->second.slices.size() < parts) return std::nullopt;

  HookReport report;
  report.meta = std::move(it->second.meta);
  for (auto& [index, piece] : it->second.slices) report.b64 += piece;
  assemblies_.erase(it);
  return report;
}

BridgeCall parse_bridge(const std::string& text) {
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_object()) return {"?", nlohmann::json(text)};
  BridgeCall call;
  const auto method = parsed.find("method");
  call.method = method != parsed.end() && method->is_string() ? method->get<std::string>() : "?";
  const auto params = parsed.find("params");
  call.params = params != parsed.end() ? *params : nlohmann::json("");
  return call;
}

std::optional<codec::Bytes> post_data_bytes(const std::string& text, std::optional<bool> base64_encoded) {
  if (text.empty()) return codec::Bytes{};
  if (base64_encoded) {
    if (!*base64_encoded) return utf8_bytes(text);
    auto decoded = detail::base64_decode(text);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
  }
  if (auto decoded = detail::base64_decode(text)) return std::move(*decoded);
  codec::Bytes bytes;
  if (latin1_bytes(text, bytes)) return bytes;
  return utf8_bytes(text);
}

std::string dialog_short_text(std::string_view message) {
  const auto cut = message.find(" at wasm://");
  const std::string_view head = message.substr(0, cut);
  std::string out;
  bool space = false;
  for (char c : head) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  // At most 300 characters, not bytes: never cut inside a UTF-8 sequence.
  return config::first_chars(out, 300);
}

bool is_crash_alert(std::string_view type, std::string_view message) {
  static const RE2 crash_text("(?i)unity|runtimeerror|wasm|out of memory|memory access|an error occurred");
  return type == "alert" && RE2::PartialMatch(re2::StringPiece(message.data(), message.size()), crash_text);
}

}  // namespace qv::game
