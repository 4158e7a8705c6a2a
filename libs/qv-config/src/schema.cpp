// The shared settings sections and the coercion of typed values.
#include "qv/config/schema.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "qv/config/text.hpp"

namespace qv::config {

namespace {

SettingField make_field(FieldKind kind, const char* key, const char* label, Json value, const char* help) {
  SettingField f;
  f.default_value = std::move(value);
  f.key = key;
  f.label = label;
  f.help = help;
  f.kind = kind;
  return f;
}

SettingField text_field(const char* key, const char* label, FieldKind kind, const char* value, const char* help) {
  return make_field(kind, key, label, value, help);
}

SettingField toggle_field(const char* key, const char* label, bool value, const char* help) {
  return make_field(FieldKind::Toggle, key, label, value, help);
}

SettingField ranged_field(FieldKind kind, const char* key, const char* label, double min, double max, Json value,
                          const char* help) {
  SettingField f = make_field(kind, key, label, std::move(value), help);
  f.min = min;
  f.max = max;
  return f;
}

SettingField integer_field(const char* key, const char* label, double min, double max, std::int64_t value,
                           const char* help) {
  return ranged_field(FieldKind::Integer, key, label, min, max, value, help);
}

SettingField choice_field(const char* key, const char* label, std::vector<std::string> choices, const char* value,
                          const char* help) {
  SettingField f = make_field(FieldKind::Choice, key, label, value, help);
  f.choices = std::move(choices);
  return f;
}

SettingsSection browser_section() {
  return SettingsSection{
      .fields =
          {
              text_field("game_url", "Game address", FieldKind::Text, kDefaultGameUrl, "Page opened in each new window."),
              text_field("game_url_filter", "Game tab filter", FieldKind::Text, kDefaultGameUrlFilter,
                         "Part of the address used to find the game tab among the open tabs."),
              text_field("custom_executable_path", "Chrome executable", FieldKind::Path, "",
                         "Empty = look for Chrome, Edge and Brave in the default Windows locations."),
              toggle_field("start_maximized", "Open maximised", true, "Off = use the size below."),
              integer_field("window_width", "Window width", 800, 7680, 1920, "Only used with 'Open maximised' off."),
              integer_field("window_height", "Window height", 600, 4320, 1080, "Only used with 'Open maximised' off."),
              toggle_field("close_on_exit", "Close the windows on exit", false,
                           "Closes each account's Chrome when the application is closed. The session stays saved in "
                           "the profile folder."),
          },
      .key = "browser",
      .label = "Browser",
      .help = "Each account opens its own Chrome window, controlled through the CDP (Chrome DevTools Protocol).",
  };
}

SettingsSection login_section() {
  return SettingsSection{
      .fields =
          {
              toggle_field("enabled", "Automatic login", true,
                           "Turn off if you prefer to log in by hand in each window: the app uses whatever session is "
                           "in the profile."),
              ranged_field(FieldKind::Number, "wait_after_submit", "Wait after submitting (s)", 5, 300, 45.0,
                           "How long to wait for the game to load after sending username and password."),
              integer_field("max_attempts", "Login attempts", 1, 5, 2,
                            "How many times to try before giving up on the account."),
          },
      .key = "login",
      .label = "Login",
      .help = "Logging in through the site's own form. The fields are found automatically on the page.",
  };
}

SettingsSection search_section() {
  return SettingsSection{
      .fields =
          {
              choice_field("pace", "Default speed", {"Careful", "Normal", "Fast"}, "Normal",
                           "Careful asks for fewer chunks at a time and waits longer between requests."),
              integer_field("profile_batch", "Profiles per request", 4, 100, 50,
                            "The game itself asks for up to ~57 at once. A refused batch is split in half."),
              integer_field("parallel", "Parallel requests per account", 1, 16, 4,
                            "How many requests each account keeps in flight at once on the realm it is reading. "
                            "Higher is faster but more traffic; 1 = one request at a time."),
              integer_field("cache_minutes", "Keep realms read (min)", 0, 1440, 30,
                            "For how long the player list of a realm already read can serve other searches without "
                            "asking the server for anything. 0 = always read again."),
              toggle_field("discover_servers", "Discover the server of a new realm", true,
                           "Each realm lives on its own server. When a realm has never been seen, tries the known "
                           "servers until one answers (and saves it in config/realms.json)."),
              toggle_field("share_realms", "Several accounts on the same realm", true,
                           "An account with no new realm in the queue helps read another account's realm: the map "
                           "chunks and the profiles are shared out. With 3 accounts, 1 realm is ~3x faster."),
          },
      .key = "search",
      .label = "Search",
      .help = "How Rollcall and Warden read each realm: first the 2500 map chunks (cities and owners), then the "
              "owners' profiles (names).",
  };
}

SettingsSection alert_section() {
  return SettingsSection{
      .fields =
          {
              text_field("sound_file", "Sound file (.wav)", FieldKind::Path, "", "Empty = Windows beeps."),
              integer_field("beeps", "Number of beeps", 1, 10, 3, "Used when there is no sound file."),
          },
      .key = "alert",
      .label = "Monitor alert",
      .help = "The sound the monitors play: a tracked player acting or moving (Rollcall), a shield changing "
              "(Warden).",
  };
}

// The decimal number of a form value: JSON numbers as they are; texts with
// "," read as "." and trimmed, in the usual syntax with an optional sign
// and exponent, "inf", "infinity" and "nan" included.
std::optional<double> number_of(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return std::nullopt;
  std::string text = value.get<std::string>();
  std::replace(text.begin(), text.end(), ',', '.');
  text = trim_space(text);
  std::string_view digits = text;
  // from_chars takes no "+"; one is allowed before the number.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) return std::nullopt;
  }
  if (digits.empty()) return std::nullopt;
  double number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars reports a value too large for a double as out of range;
  // that reads as infinity, as in the usual decimal syntax.
  if (error == std::errc::result_out_of_range && end == digits.data() + digits.size()) {
    const bool negative = !digits.empty() && digits.front() == '-';
    const bool tiny = digits.find("e-") != std::string_view::npos || digits.find("E-") != std::string_view::npos;
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

std::int64_t truncate_saturating(double x) {
  constexpr double kTop = 9223372036854775808.0;  // 2^63
  if (x >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (x <= -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(x));
}

}  // namespace

std::vector<SettingsSection> general_settings_schema() {
  return {browser_section(), login_section(), search_section(), alert_section()};
}

SettingsSection app_settings_section() {
  return SettingsSection{
      .fields = {toggle_field("record_traffic", "Record traffic log", false,
                              "Saves each window's traffic to logs/capture_*.jsonl. It passes 1 GB per hour per "
                              "window; takes effect from the next connection.")},
      .key = "muster",
      .label = "Debug",
      .help = "Only useful for debugging the game protocol.",
  };
}

std::vector<SettingsSection> settings_schema() {
  auto sections = general_settings_schema();
  sections.push_back(app_settings_section());
  return sections;
}

Json section_defaults(const std::vector<SettingField>& fields) {
  Json out = Json::object();
  for (const auto& field : fields) out[field.key] = field.default_value;
  return out;
}

Json coerce_setting(const Json& value, const SettingField& field) {
  switch (field.kind) {
    case FieldKind::Integer:
    case FieldKind::Number: {
      auto number = number_of(value);
      if (!number || std::isnan(*number)) return field.default_value;
      double x = *number;
      if (field.min) x = std::max(x, *field.min);
      if (field.max) x = std::min(x, *field.max);
      if (!std::isfinite(x)) return field.default_value;
      if (field.kind == FieldKind::Integer) return truncate_saturating(x);
      return x;
    }
    case FieldKind::Toggle:
      return json_truthy(value);
    case FieldKind::Choice:
      if (value.is_string() &&
          std::find(field.choices.begin(), field.choices.end(), value.get<std::string>()) != field.choices.end()) {
        return value;
      }
      return field.default_value;
    case FieldKind::Text:
    case FieldKind::Path:
      break;
  }
  return trim_space(json_text(value));
}

}  // namespace qv::config
