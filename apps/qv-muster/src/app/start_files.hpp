// The files the application reads at start, looked at once before any of
// them is read for use or written.
//
// Each file is read through its reader's bounds (regular files only, a
// size bound per file, the JSON nesting bound) and judged by what its
// reader takes. A file that is there but unusable is kept aside at once
// ("<name>.bad-<time>", a copy of the same bytes made before is reused),
// before a later write could replace it, and gives one line for the
// application log naming the file, why, and where its copy is. Reading
// never fails. Relative paths lie in the module folder (the working
// directory). GUI thread, at start.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "qv/config/json_files.hpp"
#include "qv/config/paths.hpp"

namespace qv::muster {

struct StartFiles {
  std::vector<config::FileDamage> damaged;  // in the order the files are looked at, each kept aside

  // One log line per damaged file.
  std::vector<std::string> log_lines() const;
};

// Looks at the shared settings and accounts files of `paths` and at the
// application's own files: config/config.json, config/calibration.json,
// config/realms.json, config/reinos_bloqueados.json, logs/publicadas.json,
// logs/casas_mercenarios.json and logs/_realms_scan.json.
StartFiles check_start_files(const config::ConfigPaths& paths);

// The same for config/config.json alone, when the settings are read again:
// its damage, kept aside, or none.
std::optional<config::FileDamage> check_settings_file();

}  // namespace qv::muster
