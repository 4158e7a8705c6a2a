// Starting other programs and opening web addresses.
//
// Every call takes an argument vector and never goes through a shell, so no
// text reaches a command interpreter. On Windows a program receives one
// command line, which the calls build with quote_argument(); the program's
// own parser (CommandLineToArgvW or the C runtime's) gives back exactly the
// arguments passed. Thread-safe.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qv/base/result.hpp"

namespace qv::platform {

struct StartOptions {
  // Working directory of the new process; empty keeps ours.
  std::filesystem::path working_dir;
  // Where the child's standard output and error go (appended to, created
  // 0644 when missing, never through a link); empty means /dev/null (NUL).
  std::filesystem::path output_file;
};

// Starts `program` with `args` (not including the program itself) without
// waiting. Returns the process id. The child inherits nothing of ours but
// its standard streams.
Result<int> start_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const StartOptions& options = {});

// Starts `program` in its own folder, waits up to `timeout` (without one:
// until it ends) and returns its exit code. A program still running at the
// time-out is killed and reported. On Windows it starts through the shell
// (ShellExecuteExW), as an installer that asks for elevation needs;
// otherwise "Could not start <program>: <the system's text>".
Result<int> run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args,
                         std::optional<std::chrono::milliseconds> timeout);

// Opens `url` in the desktop's default handler (xdg-open; the shell's
// "open" on Windows, whose failure reads "Shell error <code>"). Only
// "https://" addresses; anything else is "Not a web address: <url>".
Result<void> open_url(const std::string& url);

// True while the process `pid` exists (started by us or not).
bool process_alive(int pid);

// Ends process `pid`: a polite signal (on Windows WM_CLOSE to its windows),
// then a forced end after `grace`.
void kill_process(int pid, std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

// A write to a pipe or socket whose reader has gone fails with an error
// instead of ending the process (the system's default for SIGPIPE). Call
// once at start; programs we start get the default back. Nothing to do on
// Windows, where no such signal exists.
void ignore_broken_pipe();

// True when the process runs as root. Browsers refuse their sandbox then,
// so callers add the switch only in that case. Always false on Windows,
// where the browser keeps its sandbox even for an administrator.
bool running_as_root();

// The first file called `name` in the folders of PATH that is executable
// (on Windows: `name` itself, or with each ending of PATHEXT when it has
// none, in the folders of PATH).
std::optional<std::filesystem::path> find_on_path(const std::string& name);

// One argument as it goes on a Windows command line, so that
// CommandLineToArgvW reads it back unchanged: as it is when it is not empty
// and holds no space, tab, line break or double quote; otherwise in double
// quotes, each double quote inside preceded by a backslash, and the
// backslashes just before a double quote or the closing quote doubled (a
// folder "C:\My Profile\" would otherwise swallow the closing quote and
// every argument after it). On every system, for the tests and callers that
// build a command line.
std::string quote_argument(const std::string& argument);

// The arguments through quote_argument(), joined with single spaces.
std::string join_arguments(const std::vector<std::string>& args);

}  // namespace qv::platform
