// The system's side of the crash log: failures that end the process
// before any of our code could catch them, and the stack of a thread.
//
// install_fatal_handler() makes such a failure append one entry to a log
// file and write it to standard error, the file first (a standard error
// that blocks must not cost the entry), then lets the process end the way
// it would have without us. The entry is "[<unix seconds>] <what
// happened>\n<stack>\n". On POSIX the failures are the fatal signals
// SIGSEGV, SIGABRT, SIGFPE, SIGILL and SIGBUS (the handler makes only
// async-signal-safe calls, on paths prepared at install time, on a stack
// of its own so that an overflow still reaches it); on Windows they are
// the structured exceptions nobody handles (an access violation, a stack
// overflow, a division by zero...) and abort(). Thread-safe once
// installed; any thread may fail.
#pragma once
#include <filesystem>
#include <string>

namespace qv::platform {

// Routes the failures above to `log_file`, whose folder and the folder
// above it are created (owner-only) when the failure happens. Call once, at
// start, on the main thread.
void install_fatal_handler(const std::filesystem::path& log_file);

// The calling thread's stack, one frame a line ("  #<n> <frame>"), without
// a final line break: function names where the system can tell them,
// else the module and the offset in it. Best effort; never fails.
std::string stack_trace_text();

// Ends the process as abort() does, without the fatal handler's entry: for
// a caller that has written its own entry already.
[[noreturn]] void abort_without_entry();

}  // namespace qv::platform
