// The schema of the suite's shared settings: sections, their fields, the
// defaults and how a typed value becomes a stored one.
//
// Built in code on each call; there is no schema file. Pure; any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/config/json_values.hpp"

namespace qv::config {

enum class FieldKind : std::uint8_t { Text = 0, Path = 1, Integer = 2, Number = 3, Toggle = 4, Choice = 5 };

// One setting of the schema.
struct SettingField {
  std::optional<double> min;         // Integer and Number: lowest value kept
  std::optional<double> max;         // Integer and Number: highest value kept
  Json default_value;                // of the field's kind
  std::string key;                   // its key inside the section
  std::string label;                 // shown in the Settings window
  std::string help;                  // hover text
  std::vector<std::string> choices;  // Choice only, in display order
  FieldKind kind = FieldKind::Text;
};

// One section of settings.json.
struct SettingsSection {
  std::vector<SettingField> fields;  // display order
  std::string key;
  std::string label;
  std::string help;
};

// The defaults of the game's addresses.
inline constexpr const char* kDefaultGameUrl = "https://quelvane.com/en/";
inline constexpr const char* kDefaultGameUrlFilter = "quelvane.com";

// "browser", "login", "search", "alert", in that order.
std::vector<SettingsSection> general_settings_schema();

// This application's section "muster" ("Debug").
SettingsSection app_settings_section();

// The general sections followed by the application's.
std::vector<SettingsSection> settings_schema();

// Field key -> copy of its default, in field order.
Json section_defaults(const std::vector<SettingField>& fields);

// The value to store for `field` when the form holds `value`: numbers read
// from JSON numbers or texts (a comma counts as the decimal point), clamped
// and truncated for Integer; Toggle by json_truthy; Choice kept only when it
// is one of the choices; Text and Path as trimmed plain text. Any value
// that does not fit gives the field's default. Never fails.
Json coerce_setting(const Json& value, const SettingField& field);

}  // namespace qv::config
