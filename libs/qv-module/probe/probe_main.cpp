// qv-module-probe: the start-up runner with this application's real
// AppInfo and a small entry, for tests that start the built program.
//
// The entry prints "running root=<root> module=<module dir> cwd=<cwd>" and
// then waits (at most 60 s) until a file "stop" appears in the working
// directory (--once: returns at once). --print-args prints each argument
// after the program name as "arg=<text>" on a line of its own and returns.
// Arguments make it fail on purpose, so the crash log can be checked:
// --crash-segv, --crash-check, --crash-throw, --crash-thread.
#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <stdexcept>
#include <thread>

#include "qv/base/path_text.hpp"
#include "qv/base/thread.hpp"
#include "qv/module/runner.hpp"
#include "qv/platform/message_box.hpp"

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
  if (has_arg("--crash-segv")) {
#if defined(_WIN32)
    // A real fault: on Windows raise() only calls the C runtime's handler,
    // while a fault is the structured exception a crash is.
    // The pointer is volatile too, so the compiler cannot see it is null
    // and put a trap in place of the write.
    volatile int* volatile where = nullptr;
    *where = 1;
#else
    // The signal itself, not a null write: sanitizer builds would stop a
    // null write before it faults.
    std::raise(SIGSEGV);
#endif
  }
  if (has_arg("--crash-check")) std::abort();  // what a failed check does
  if (has_arg("--crash-throw")) throw std::runtime_error("probe failure on purpose");
  if (has_arg("--crash-thread")) {
    qv::start_thread("probe worker", [] { throw std::runtime_error("worker failure on purpose"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::puts("survived");
    return 0;
  }
  if (has_arg("--print-args")) {
    for (const auto& a : qv::module::program_args()) std::printf("arg=%s\n", a.c_str());
    return 0;
  }
  std::printf("running root=%s module=%s cwd=%s\n", qv::path_to_utf8(folders.root).c_str(),
              qv::path_to_utf8(folders.module_dir).c_str(), qv::path_to_utf8(std::filesystem::current_path()).c_str());
  std::fflush(stdout);
  if (has_arg("--once")) return 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists("stop") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Boxes are their standard-error lines only, as in a program without a
  // window layer: a box would wait for a person (on Windows the system's
  // own box is the default).
  qv::platform::set_message_box_backend({[](qv::platform::BoxKind, const std::string&, const std::string&) {},
                                         [](const std::string&, const std::string&) { return false; }});
  qv::module::run_module(kApp, probe_main, argc, argv);
}
