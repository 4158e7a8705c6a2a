#include "qv/config/paths.hpp"

namespace qv::config {

ConfigPaths config_paths(const std::filesystem::path& root) {
  return ConfigPaths{
      .modules_dir = root / "modules",
      .accounts_file = root / "config" / "accounts.json",
      .settings_file = root / "config" / "settings.json",
  };
}

}  // namespace qv::config
