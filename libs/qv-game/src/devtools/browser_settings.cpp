#include "qv/game/browser_settings.hpp"

#include <utf8proc.h>

#include "qv/config/text.hpp"

namespace qv::game {
namespace {

using nlohmann::json;

// Lower-cases every code point; bytes that are not valid UTF-8 are kept.
std::string lower_unicode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const config::Utf8Char& c : config::utf8_chars(text)) {
    if (!c.code_point) {
      out.append(c.bytes);
      continue;
    }
    utf8proc_uint8_t buf[4];
    const auto len = utf8proc_encode_char(utf8proc_tolower(static_cast<utf8proc_int32_t>(*c.code_point)), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
  }
  return out;
}

void read_text(const json& section, const char* key, std::string& field) {
  const auto it = section.find(key);
  if (it != section.end() && it->is_string()) field = it->get<std::string>();
}

// An integer that fits a signed 64-bit number and is not 0; anything else
// (0, fractions, unsigned values above the range, other types) keeps the default.
void read_size(const json& section, const char* key, std::int64_t& field) {
  const auto it = section.find(key);
  if (it == section.end()) return;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value != 0 && value <= static_cast<std::uint64_t>(INT64_MAX)) field = static_cast<std::int64_t>(value);
  } else if (it->is_number_integer()) {
    const auto value = it->get<std::int64_t>();
    if (value != 0) field = value;
  }
}

}  // namespace

BrowserSettings BrowserSettings::from_section(const json& section) {
  BrowserSettings settings;
  if (section.is_object()) {
    read_text(section, "cdp_host", settings.cdp_host);
    read_text(section, "game_url_filter", settings.game_url_filter);
    read_text(section, "game_url", settings.game_url);
    read_text(section, "realm_host_pattern", settings.realm_host_pattern);
    read_text(section, "custom_executable_path", settings.custom_executable_path);
    read_size(section, "window_width", settings.window_width);
    read_size(section, "window_height", settings.window_height);
    const auto it = section.find("start_maximized");
    if (it != section.end() && it->is_boolean()) settings.start_maximized = it->get<bool>();
  }
  settings.game_url_filter = lower_unicode(settings.game_url_filter);
  return settings;
}

}  // namespace qv::game
