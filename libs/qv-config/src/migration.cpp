#include "qv/config/migration.hpp"

#include <array>
#include <system_error>
#include <utility>

#include "qv/config/accounts.hpp"
#include "qv/config/json_files.hpp"

namespace qv::config {
namespace fs = std::filesystem;

namespace {

// A path that cannot be looked at counts as missing, as it would for the
// reader.
bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

struct SectionPair {
  const char* older;
  const char* shared;
};

struct LegacySettings {
  const char* id;
  std::array<SectionPair, 4> pairs;
};

constexpr const char* kAccountSources[] = {"muster", "rollcall", "warden", "beaconer"};

constexpr LegacySettings kSettingSources[] = {
    {"rollcall", {{{"browser", "browser"}, {"login", "login"}, {"search", "search"}, {"alert", "alert"}}}},
    {"warden", {{{"browser", "browser"}, {"login", "login"}, {"scan", "search"}, {"alert", "alert"}}}},
};

Result<void> migrate_accounts(const ConfigPaths& paths) {
  for (const char* id : kAccountSources) {
    Json older = read_app_config(paths.modules_dir, id, "accounts.json");
    auto it = older.find("accounts");
    if (it == older.end() || !json_truthy(*it)) continue;
    Json shared = Json::object();
    shared["accounts"] = std::move(*it);
    return write_json_atomic(paths.accounts_file, shared, usable_accounts_content, kMaxAccountsFileBytes);
  }
  return {};
}

Result<void> migrate_settings(const ConfigPaths& paths) {
  Json merged = Json::object();
  for (const auto& source : kSettingSources) {
    const Json older = read_app_config(paths.modules_dir, source.id, "config.json");
    for (const auto& pair : source.pairs) {
      if (merged.contains(pair.shared)) continue;
      auto it = older.find(pair.older);
      if (it != older.end() && it->is_object()) merged[pair.shared] = *it;
    }
  }
  const Json own = read_app_config(paths.modules_dir, "muster", "config.json");
  auto logging = own.find("logging");
  if (logging != own.end() && logging->is_object()) {
    auto record = logging->find("gravar_captura");
    if (record != logging->end() && !record->is_null()) {
      merged["muster"] = Json{{"record_traffic", json_truthy(*record)}};
    }
  }
  if (merged.empty()) return {};
  return write_json_atomic(paths.settings_file, merged);
}

}  // namespace

Result<void> migrate_legacy_config(const ConfigPaths& paths) {
  if (!present(paths.accounts_file)) {
    if (auto r = migrate_accounts(paths); !r) return r;
  }
  if (!present(paths.settings_file)) {
    if (auto r = migrate_settings(paths); !r) return r;
  }
  return {};
}

}  // namespace qv::config
