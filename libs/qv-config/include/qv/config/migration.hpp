// The one-time migration from the per-application files of older versions
// of the suite to the shared accounts.json and settings.json.
//
// Runs at every start and only acts for a shared file that does not exist;
// older files are never changed. Run from the start-up thread.
#pragma once
#include "qv/base/result.hpp"
#include "qv/config/paths.hpp"

namespace qv::config {

// Builds the missing shared files from the older ones. Success, or the
// system error of a failed write (a failed accounts write skips the
// settings step).
Result<void> migrate_legacy_config(const ConfigPaths& paths);

}  // namespace qv::config
