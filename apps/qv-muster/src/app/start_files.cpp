#include "app/start_files.hpp"

#include <functional>
#include <optional>

#include "app/found_houses.hpp"
#include "app/start_settings.hpp"
#include "search/post_history.hpp"
#include "qv/config/accounts.hpp"
#include "qv/game/realm_hosts.hpp"
#include "search/blocked_realms.hpp"

namespace qv::muster {
namespace fs = std::filesystem;
using config::Json;

namespace {

// Why a file's value is none its reader takes; none when it is usable.
using ShapeCheck = std::function<std::optional<std::string>(const Json&)>;

std::optional<std::string> needs_object(const Json& value) {
  if (value.is_object()) return std::nullopt;
  return std::string("not a JSON object");
}

std::optional<std::string> needs_array(const Json& value) {
  if (value.is_array()) return std::nullopt;
  return std::string("not a JSON list");
}

std::optional<std::string> realm_hosts_shape(const Json& value) {
  if (!value.is_object()) return std::string("not a JSON object");
  const auto hosts = value.find("hosts");
  if (hosts == value.end() || !hosts->is_object()) return std::string("no \"hosts\" object");
  return std::nullopt;
}

std::optional<std::string> blocked_realms_shape(const Json& value) {
  if (!value.is_object()) return std::string("not a JSON object");
  const auto realms = value.find("reinos");
  if (realms != value.end() && !realms->is_array()) return std::string("\"reinos\" is not a list");
  return std::nullopt;
}

// One file looked at: where it is, its reader's size bound and what its
// reader takes.
struct JsonFile {
  fs::path file;
  std::uint64_t max_bytes;
  ShapeCheck shape;
};

// config/config.json, looked at both at start and when the settings are
// read again.
JsonFile settings_file() { return {kConfigFile, config::kMaxConfigFileBytes, settings_type_problem}; }

std::optional<config::FileDamage> json_file_damage(const JsonFile& file) {
  auto read = config::read_json_file(file.file, file.max_bytes);
  if (read.damage) return std::move(read.damage);
  if (!read.value) return std::nullopt;
  if (auto problem = file.shape(*read.value)) return config::file_damage(file.file, std::move(*problem));
  return std::nullopt;
}

// `damage`, its file kept aside first.
std::optional<config::FileDamage> kept_aside(std::optional<config::FileDamage> damage) {
  if (damage) config::keep_damaged_file(*damage);
  return damage;
}

}  // namespace

std::vector<std::string> StartFiles::log_lines() const {
  std::vector<std::string> lines;
  for (const auto& damage : damaged) lines.push_back(config::damaged_file_line(damage));
  return lines;
}

std::optional<config::FileDamage> check_settings_file() { return kept_aside(json_file_damage(settings_file())); }

StartFiles check_start_files(const config::ConfigPaths& paths) {
  const JsonFile json_files[] = {
      {paths.settings_file, config::kMaxConfigFileBytes, needs_object},
      settings_file(),
      {kCalibrationFile, config::kMaxConfigFileBytes, needs_object},
      {"config/realms.json", config::kMaxConfigFileBytes, realm_hosts_shape},
      {kBlockedRealmsFile, config::kMaxConfigFileBytes, blocked_realms_shape},
      {kPostHistoryFile, config::kMaxConfigFileBytes, needs_object},
      {kFoundHousesFile, kMaxFoundHousesFileBytes, needs_array},
      {fs::path("logs") / std::string(game::kRealmScanFileName), config::kMaxConfigFileBytes, needs_object},
  };
  StartFiles files;
  auto keep = [&files](std::optional<config::FileDamage> damage) {
    if (auto kept = kept_aside(std::move(damage))) files.damaged.push_back(std::move(*kept));
  };
  keep(config::read_accounts(paths.accounts_file).damage);
  for (const JsonFile& file : json_files) keep(json_file_damage(file));
  return files;
}

}  // namespace qv::muster
