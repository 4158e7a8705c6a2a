// The crash log: three ways into one entry format.
//
// - qv::set_crash_reporter: an exception escaped a guarded thread body; the
//   thread ends, the process goes on.
// - std::set_terminate: an exception nobody caught (GCC does not unwind
//   before calling terminate, so the stack still shows the throw) or a
//   failed check; the process aborts after the entry.
// - failures the system reports (fatal signals, unhandled structured
//   exceptions): qv/platform's fatal handler writes those entries itself.
#include "qv/module/crash_log.hpp"

#include <cstdio>
#include <ctime>
#include <exception>

#include <fmt/format.h>

#include "qv/base/thread.hpp"
#include "qv/platform/crash.hpp"
#include "qv/platform/files.hpp"

namespace qv::module {
namespace fs = std::filesystem;

namespace {

// Set once by install_panic_log().
fs::path g_log_path;

long long unix_seconds() {
  const std::time_t now = std::time(nullptr);
  return now > 0 ? static_cast<long long>(now) : 0;
}

void on_terminate() {
  std::string failure = "terminate called without an active exception";
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      failure = fmt::format("uncaught exception: {}", e.what());
    } catch (...) {
      failure = "uncaught exception of unknown type";
    }
  }
  write_panic_entry(g_log_path, failure);
  // The entry is written; abort() must not add a second one.
  qv::platform::abort_without_entry();
}

}  // namespace

fs::path crash_log_path(const fs::path& root) { return root / "logs" / "toolkit.log"; }

void write_panic_entry(const fs::path& log_path, const std::string& failure) {
  const std::string entry =
      fmt::format("[{}] {}\n{}\n", unix_seconds(), failure, qv::platform::stack_trace_text());
  // The file first: a standard error that blocks or is closed must not
  // cost the entry.
  if (log_path.has_parent_path()) (void)qv::platform::make_private_folders(log_path.parent_path());
  (void)qv::platform::append_file(log_path, entry, 0600);
  std::fputs((entry + "\n").c_str(), stderr);
  std::fflush(stderr);
}

void install_panic_log(const fs::path& root) {
  g_log_path = crash_log_path(root);
  qv::set_crash_reporter([](const std::string& thread_name, const std::string& what) {
    write_panic_entry(g_log_path, fmt::format("thread '{}' failed: {}", thread_name, what));
  });
  std::set_terminate(on_terminate);
  qv::platform::install_fatal_handler(g_log_path);
}

}  // namespace qv::module
