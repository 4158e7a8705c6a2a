// qv-module-probe: the start-up runner with this application's real
// AppInfo and a small entry, for tests that start the built program.
//
// The entry prints "running root=<root> module=<module dir> cwd=<cwd>" and
// then waits (at most 60 s) until a file "stop" appears in the working
// directory (--once: returns at once). Arguments make it fail on purpose, so the crash log can be
// checked: --crash-segv, --crash-check, --crash-throw, --crash-thread.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "qv/base/thread.hpp"
#include "qv/module/runner.hpp"

namespace {

constexpr qv::module::AppInfo kApp{"muster", "Quelvane Mustergate",
                                   "Scan realms for Mercenary Houses and publish the ones found in the chat.",
                                   "qv-mustergate", "1.5.3"};

bool has_arg(const char* wanted) {
  for (const auto& a : qv::module::program_args()) {
    if (a == wanted) return true;
  }
  return false;
}

int probe_main(qv::module::ModuleContext, qv::module::ModuleFolders folders) {
  // The signal itself, not a null write: sanitizer builds would stop a
  // null write before it faults.
  if (has_arg("--crash-segv")) ::raise(SIGSEGV);
  if (has_arg("--crash-check")) std::abort();  // what a failed check does
  if (has_arg("--crash-throw")) throw std::runtime_error("probe failure on purpose");
  if (has_arg("--crash-thread")) {
    qv::start_thread("probe worker", [] { throw std::runtime_error("worker failure on purpose"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::puts("survived");
    return 0;
  }
  std::printf("running root=%s module=%s cwd=%s\n", folders.root.c_str(), folders.module_dir.c_str(),
              std::filesystem::current_path().c_str());
  std::fflush(stdout);
  if (has_arg("--once")) return 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists("stop") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { qv::module::run_module(kApp, probe_main, argc, argv); }
