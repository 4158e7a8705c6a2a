// The settings map: the application's own object (config/config.json)
// with the suite's shared sections of settings.json merged in.
//
// Pure functions over values, except that the loaders read the disk on
// every call. Any thread.
#pragma once
#include <filesystem>
#include <vector>

#include "qv/config/json_values.hpp"
#include "qv/config/schema.hpp"

namespace qv::config {

// The sections config/config.json never holds.
inline constexpr const char* kSharedSectionKeys[] = {"browser", "login", "search", "alert", "muster"};

// A copy of `map` without the shared sections (other applications'
// sections stay).
Json strip_shared_sections(const Json& map);

// For each top-level object of `source`, its fields are set into the
// section of the same key in `target` (made an object first when absent or
// not one); non-object entries of `source` are skipped. Unknown sections
// and fields survive.
void merge_settings(Json& target, Json source);

// Every section's defaults, in schema order, overlaid with settings_file.
Json load_settings(const std::filesystem::path& settings_file, const std::vector<SettingsSection>& sections);

// merge_settings(target, load_settings(settings_file, sections)).
void reload_settings(Json& target, const std::filesystem::path& settings_file,
                     const std::vector<SettingsSection>& sections);

}  // namespace qv::config
