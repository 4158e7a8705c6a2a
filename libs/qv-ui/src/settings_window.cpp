// Opening and saving the Settings window: the files, not the drawing.
#include "qv/ui/settings_window.hpp"

#include <fmt/format.h>

#include "qv/config/accounts.hpp"
#include "qv/config/json_files.hpp"
#include "qv/config/settings.hpp"
#include "qv/platform/files.hpp"
#include "qv/ui/dialogs.hpp"

namespace qv::ui {
using config::Json;

namespace {

// The accounts of the file in either shape the accounts store reads (the
// object {"accounts": [...]} or a bare list), so that the grid shows the
// accounts the program runs. Anything else holds none.
std::vector<Json> accounts_of_file(const std::filesystem::path& path) {
  const auto text = platform::read_file(path, config::kMaxAccountsFileBytes);
  if (!text) return {};
  const auto value = config::parse_json_file_text(*text);
  if (!value) return {};
  const Json* list = &*value;
  if (value->is_object()) {
    const auto it = value->find("accounts");
    if (it == value->end()) return {};
    list = &*it;
  }
  if (!list->is_array()) return {};
  return list->get<std::vector<Json>>();
}

SettingValue editable_value(const config::SettingField& field, const Json* stored) {
  const Json& value = stored ? *stored : field.default_value;
  if (field.kind == config::FieldKind::Toggle) return value.is_boolean() && value.get<bool>();
  return settings_value_text(value);
}

Json stored_value(const SettingValue& value) {
  if (const bool* on = std::get_if<bool>(&value)) return *on;
  return std::get<std::string>(value);
}

void set_status(SettingsWindow& window, std::string text, Rgba colour) {
  window.status = std::move(text);
  window.status_colour = colour;
}

}  // namespace

SettingsWindow open_settings_window(const config::ConfigPaths& paths, bool has_app_tab) {
  SettingsWindow window;
  window.paths = paths;
  window.accounts_stamp = config::file_stamp(paths.accounts_file);
  window.settings_stamp = config::file_stamp(paths.settings_file);

  const auto schema = config::settings_schema();
  const Json settings = config::load_settings(paths.settings_file, schema);
  for (const auto& section : schema) {
    const Json* stored_section = settings.contains(section.key) ? &settings[section.key] : nullptr;
    for (const auto& field : section.fields) {
      const Json* stored = stored_section && stored_section->is_object() && stored_section->contains(field.key)
                               ? &(*stored_section)[field.key]
                               : nullptr;
      window.values[{section.key, field.key}] = editable_value(field, stored);
    }
  }

  window.rows = account_grid_from_json(accounts_of_file(paths.accounts_file));
  window.status = settings_status::kOpened;
  window.status_colour = settings_status::kGrey;
  window.has_app_tab = has_app_tab;
  return window;
}

Json section_object_from_values(const config::SettingsSection& section, const SettingValues& values,
                                const Json& present) {
  Json object = Json::object();
  for (const auto& field : section.fields) {
    const auto it = values.find({section.key, field.key});
    const Json value = it != values.end() ? stored_value(it->second) : field.default_value;
    object[field.key] = config::coerce_setting(value, field);
  }
  if (present.is_object()) {
    for (const auto& [key, value] : present.items()) {
      if (!object.contains(key)) object[key] = value;
    }
  }
  return object;
}

Json settings_object_from_values(const SettingValues& values, const Json& present) {
  Json object = present.is_object() ? present : Json::object();
  for (const auto& section : config::settings_schema()) {
    const Json kept = object.contains(section.key) ? object[section.key] : Json();
    object[section.key] = section_object_from_values(section, values, kept);
  }
  return object;
}

void save_settings(SettingsWindow& window) {
  // 1. Another application may have written either file since we read it.
  const auto accounts_now = config::file_stamp(window.paths.accounts_file);
  const auto settings_now = config::file_stamp(window.paths.settings_file);
  if (accounts_now != window.accounts_stamp || settings_now != window.settings_stamp) {
    if (!confirm_yes_no(kConflictCaption, kConflictText)) {
      set_status(window, settings_status::kNotSaved, settings_status::kGrey);
      return;
    }
  }

  // 2, 3. The accounts, with the posting ticks turned into names.
  auto accounts = config::rows_to_accounts(account_rows(window.rows));
  if (!accounts) {
    set_status(window, accounts.error(), settings_status::kRed);
    return;
  }
  const PostingChoice posting = posting_choice(window.rows);
  config::mark_publishers(*accounts, posting.names);
  config::apply_post_methods(*accounts, posting.socket_by_name);

  // 4.
  Json accounts_file = Json::object();
  accounts_file["accounts"] = *accounts;
  if (auto written = config::write_json_atomic(window.paths.accounts_file, accounts_file,
                                               config::usable_accounts_content, config::kMaxAccountsFileBytes);
      !written) {
    set_status(window, fmt::format(settings_status::kCouldNotSave, written.error()), settings_status::kRed);
    return;
  }

  // 5, 6. The file as it is now, so that what other applications keep in it
  // stays.
  const Json present = config::read_json_object(window.paths.settings_file);
  if (auto written = config::write_json_atomic(window.paths.settings_file,
                                               settings_object_from_values(window.values, present));
      !written) {
    set_status(window, fmt::format(settings_status::kCouldNotSave, written.error()), settings_status::kRed);
    return;
  }

  // 7.
  window.accounts_stamp = config::file_stamp(window.paths.accounts_file);
  window.settings_stamp = config::file_stamp(window.paths.settings_file);
  set_status(window, settings_status::kSaved, settings_status::kGreen);
}

}  // namespace qv::ui
