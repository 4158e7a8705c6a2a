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

// Long fixed waits of this library.
struct ShellConstants {
  // An installer that has not ended after this long is stopped.
  static constexpr std::chrono::hours kProgramLimit{2};
};

// Writes "<caption>: <text>" to standard error, then shows the native box
// (error or information icon) when the window layer installed one.
void message_box(const std::string& caption, const std::string& text, bool is_error);

// Opens a secure web address in the desktop's browser. Anything not
// starting with "https://" fails with "Not a web address: <address>".
Result<void> open_web_address(const std::string& address);

// Starts `program` with `args` (no shell) in the program's own folder and
// waits for it to end. Its exit code, or "Could not start <path>: <why>",
// or the reason no exit code exists (ended by a signal, stopped at `limit`).
Result<std::uint32_t> run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   std::chrono::milliseconds limit = ShellConstants::kProgramLimit);

}  // namespace qv::module
