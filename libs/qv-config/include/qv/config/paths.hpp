// Where the suite's shared configuration lies under its root folder.
//
// Plain values; any thread.
#pragma once
#include <filesystem>

namespace qv::config {

// The suite's shared paths.
struct ConfigPaths {
  std::filesystem::path modules_dir;    // root/"modules"
  std::filesystem::path accounts_file;  // root/"config"/"accounts.json"
  std::filesystem::path settings_file;  // root/"config"/"settings.json"
};

// The ConfigPaths under `root`. Cannot fail.
ConfigPaths config_paths(const std::filesystem::path& root);

}  // namespace qv::config
