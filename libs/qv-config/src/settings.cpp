#include "qv/config/settings.hpp"

#include <cstring>

#include "qv/config/json_files.hpp"

namespace qv::config {

namespace {

bool is_shared_section(const std::string& key) {
  for (const char* shared : kSharedSectionKeys) {
    if (key == shared) return true;
  }
  return false;
}

}  // namespace

Json strip_shared_sections(const Json& map) {
  Json out = Json::object();
  if (!map.is_object()) return out;
  for (const auto& [key, value] : map.items()) {
    if (!is_shared_section(key)) out[key] = value;
  }
  return out;
}

void merge_settings(Json& target, Json source) {
  if (!target.is_object()) target = Json::object();
  if (!source.is_object()) return;
  for (auto& [key, value] : source.items()) {
    if (!value.is_object()) continue;
    Json& section = target[key];  // appended as null when absent
    if (!section.is_object()) section = Json::object();
    for (auto& [field, v] : value.items()) section[field] = std::move(v);
  }
}

Json load_settings(const std::filesystem::path& settings_file, const std::vector<SettingsSection>& sections) {
  Json settings = Json::object();
  for (const auto& section : sections) settings[section.key] = section_defaults(section.fields);
  merge_settings(settings, read_json_object(settings_file));
  return settings;
}

void reload_settings(Json& target, const std::filesystem::path& settings_file,
                     const std::vector<SettingsSection>& sections) {
  merge_settings(target, load_settings(settings_file, sections));
}

}  // namespace qv::config
