// POSIX backend of crash.hpp: the fatal signals, and backtrace() for the
// stack. The signal handler only makes async-signal-safe calls (open,
// write, mkdir, backtrace_symbols_fd) on paths prepared at install time,
// then re-raises the signal with the default action.
#include "qv/platform/crash.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "crash_common.hpp"

namespace qv::platform {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxFrames = 64;
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};

// Set once by install_fatal_handler(), read by the signal handler.
CrashPaths<4096> g_paths;

// "file(_ZN2qv...+0x3a) [0x...]" with the function name demangled.
std::string readable_frame(const char* symbol) {
  std::string line = symbol;
  const std::size_t open = line.find('(');
  const std::size_t plus = line.find('+', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return line;
  const std::string mangled = line.substr(open + 1, plus - open - 1);
  int status = 0;
  char* plain = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  if (status == 0 && plain != nullptr) line.replace(open + 1, mangled.size(), plain);
  std::free(plain);
  return line;
}

// --- async-signal-safe helpers ---

void put(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGABRT: return "SIGABRT (aborted)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGBUS: return "SIGBUS (bus error)";
    default: return "fatal signal";
  }
}

// `address` is the faulting address, or null when the signal was sent by a
// process rather than raised by a fault.
void write_signal_entry(int fd, int sig, void* address, void* const* frames, int count) {
  CrashLine head = crash_head("fatal signal ");
  head.add(signal_name(sig));
  if (address != nullptr) {
    head.add(" at address 0x");
    head.add_number(reinterpret_cast<unsigned long long>(address), 16);
  }
  head.add("\n");
  put(fd, head.text);
  ::backtrace_symbols_fd(frames, count, fd);
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
  void* frames[kMaxFrames];
  const int count = ::backtrace(frames, kMaxFrames);
  // si_code > 0: raised by the kernel for a fault, so si_addr is meaningful.
  void* address = info && info->si_code > 0 ? info->si_addr : nullptr;
  // The file first: a standard error that blocks (a full pipe nobody
  // reads) or is closed must not cost the entry.
  ::mkdir(g_paths.root, 0700);
  ::mkdir(g_paths.logs, 0700);
  const int fd = ::open(g_paths.log_file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    write_signal_entry(fd, sig, address, frames, count);
    ::close(fd);
  }
  write_signal_entry(STDERR_FILENO, sig, address, frames, count);
  put(STDERR_FILENO, "\n");
  // SA_RESETHAND restored the default action: end the way the signal
  // would have without us (core dump included).
  ::raise(sig);
}

// The main thread gets an alternate signal stack so that a stack overflow
// still reaches the handler.
void install_alternate_stack() {
  static char stack_memory[64 * 1024];
  stack_t stack{};
  stack.ss_sp = stack_memory;
  stack.ss_size = sizeof stack_memory;
  ::sigaltstack(&stack, nullptr);
}

}  // namespace

std::string stack_trace_text() {
  void* frames[kMaxFrames];
  const int count = ::backtrace(frames, kMaxFrames);
  char** symbols = ::backtrace_symbols(frames, count);
  std::string text = stack_text(static_cast<std::size_t>(count), [&](std::size_t i) {
    return symbols ? readable_frame(symbols[i]) : std::string("?");
  });
  std::free(symbols);
  return text;
}

void install_fatal_handler(const fs::path& log_file) {
  g_paths.set(log_file);

  // The first backtrace() loads its unwinder, which may allocate; do it now
  // rather than inside a signal handler.
  void* warm[1];
  ::backtrace(warm, 1);

  install_alternate_stack();
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kFatalSignals) ::sigaction(sig, &action, nullptr);
}

void abort_without_entry() {
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace qv::platform
