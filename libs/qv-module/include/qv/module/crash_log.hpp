// The suite's crash log: root/"logs"/"toolkit.log", shared by every
// application, appended to and never truncated.
//
// install_panic_log() routes every fatal failure there: an exception that
// escapes a thread body (qv::set_crash_reporter), std::terminate (an
// uncaught exception, a failed check) and the failures the system reports
// (qv/platform/crash.hpp: the fatal signals on POSIX, unhandled structured
// exceptions on Windows). Each entry is "[<unix seconds>]
// <description>\n<stack>\n", also written to standard error. Any thread.
#pragma once
#include <filesystem>
#include <string>

namespace qv::module {

// The crash log's path under `root`.
std::filesystem::path crash_log_path(const std::filesystem::path& root);

// Installs the handlers for root/"logs"/"toolkit.log". Call once at start.
void install_panic_log(const std::filesystem::path& root);

// Writes one entry for `failure` (its location and message) with the
// calling thread's stack to standard error and appends it to `log_path`,
// creating its folder. Every error is ignored.
void write_panic_entry(const std::filesystem::path& log_path, const std::string& failure);

}  // namespace qv::module
