// The runner's small shell services: message boxes, web addresses and
// running a program until it ends.
//
// Called on the GUI thread; each blocks until the box closes, the address
// was handed on or the program ended.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "qv/base/result.hpp"

namespace qv::module {

// Writes "<caption>: <text>" to standard error, then shows the native box
// (error or information icon) when the window layer installed one.
void message_box(const std::string& caption, const std::string& text, bool is_error);

// Opens a secure web address in the desktop's browser. Anything not
// starting with "https://" fails with "Not a web address: <address>".
Result<void> open_web_address(const std::string& address);

// Starts `program` with `args` (no shell) in the program's own folder and
// waits, without a time limit, for it to end: an installer may take as long
// as it needs, and stopping one halfway would leave a broken install. Its
// exit code, or "Could not start <path>: <why>", or the reason no exit code
// exists (ended by a signal).
Result<std::uint32_t> run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace qv::module
