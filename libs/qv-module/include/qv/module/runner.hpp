// The start-up runner every application of the suite goes through.
//
// run_module() answers "--manifest" before touching anything; otherwise it
// finds the folders, installs the crash log, migrates older per-application
// files, enters the module folder, makes sure only one instance runs and
// then calls the application entry, ending the process with its code.
// Call it once, from main(), before any other thread exists.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qv/module/app_info.hpp"

namespace qv::module {

// The application's own entry: gets the context and the folders, returns
// the process's exit code.
using AppMain = std::function<int(ModuleContext, ModuleFolders)>;

// Runs the steps above and ends the process; never returns. `argc`/`argv`
// are main()'s (on Windows the arguments are read from the system's UTF-16
// command line instead: main() gets them in the ANSI code page).
[[noreturn]] void run_module(const AppInfo& info, AppMain app_main, int argc, char** argv);

// The same, reading the command line from the system.
[[noreturn]] void run_module(const AppInfo& info, AppMain app_main);

// The command-line arguments after the program name as UTF-8, as
// run_module saw them (the application entry looks for "--check-engine" here). Before
// run_module, those of the running process.
const std::vector<std::string>& program_args();

}  // namespace qv::module
