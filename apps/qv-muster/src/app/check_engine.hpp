// The silent engine self-test run by "--check-engine": it loads the shared
// realm hosts and accounts under the suite's root and builds the account
// window set once, so that an installer or a support check can tell that
// the program and its shared files load. It prints nothing, writes no file,
// opens no window, starts no browser and touches no network; missing or
// damaged files are read as empty.
#pragma once
#include <string>

#include "qv/module/app_info.hpp"
#include "qv/players/scan_progress.hpp"

namespace qv::muster {

void run_check_engine(const module::ModuleFolders& folders);

// The self-test's progress formatter: the phase ("Map", "Profiles", "Done").
std::string check_engine_label(const players::ScanProgress& progress);

}  // namespace qv::muster
