// Starting other programs and opening web addresses.
//
// Every call takes an argument vector and never goes through a shell, so no
// text reaches a command interpreter. Thread-safe.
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
  // 0644 when missing, never through a link); empty means /dev/null.
  std::filesystem::path output_file;
};

// Starts `program` with `args` (not including the program itself) without
// waiting. Returns the process id.
Result<int> start_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const StartOptions& options = {});

// Starts `program`, waits up to `timeout` (without one: until it ends) and
// returns its exit code. A program still running at the time-out is killed
// and reported.
Result<int> run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args,
                         std::optional<std::chrono::milliseconds> timeout);

// Opens `url` in the desktop's default handler (xdg-open here).
Result<void> open_url(const std::string& url);

// True while the process `pid` exists (started by us or not).
bool process_alive(int pid);

// Ends process `pid`: a polite signal, then a forced one after `grace`.
void kill_process(int pid, std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

// A write to a pipe or socket whose reader has gone fails with an error
// instead of ending the process (the system's default for SIGPIPE). Call
// once at start; programs we start get the default back.
void ignore_broken_pipe();

// True when the process runs with the administrator's rights (root here).
// Browsers refuse their sandbox then, so callers add the switch only in that case.
bool running_as_root();

// The first file called `name` in the folders of PATH that is executable.
std::optional<std::filesystem::path> find_on_path(const std::string& name);

}  // namespace qv::platform
