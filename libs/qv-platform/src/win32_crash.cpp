// Windows backend of crash.hpp: the unhandled structured exceptions
// (SetUnhandledExceptionFilter) and abort() (the C runtime's SIGABRT), with
// CaptureStackBackTrace for the stack. Each frame is named by its module
// and the offset in it: the program carries no symbols to name functions.
//
// The filter runs on the failing thread, perhaps with a damaged heap or on
// what is left of an overflowed stack: it writes from fixed buffers on the
// paths prepared at install time and calls only the system.
#include "qv/platform/crash.hpp"

#include <windows.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "crash_common.hpp"

namespace qv::platform {
namespace fs = std::filesystem;

namespace {

constexpr USHORT kMaxFrames = 62;  // what CaptureStackBackTrace takes on every version

// Set once by install_fatal_handler(), read by the handlers.
CrashPaths<32768> g_paths;

// "qv-muster.exe+0x1a2b" for an address inside a loaded module, else the
// bare address.
void add_frame(CrashLine& line, void* address) {
  HMODULE module = nullptr;
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  wchar_t wide[MAX_PATH];
  // A null address would name the program itself.
  if (address != nullptr && ::GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &module) &&
      ::GetModuleFileNameW(module, wide, MAX_PATH) > 0) {
    const wchar_t* name = wide;
    for (const wchar_t* c = wide; *c != L'\0'; ++c) {
      if (*c == L'\\' || *c == L'/') name = c + 1;
    }
    char narrow[MAX_PATH * 3];
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, name, -1, narrow, sizeof narrow, nullptr, nullptr);
    line.add(n > 0 ? narrow : "?");
    line.add("+0x");
    line.add_number(reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module), 16);
    line.add(" ");
  }
  line.add("[0x");
  line.add_number(reinterpret_cast<std::uintptr_t>(address), 16);
  line.add("]");
}

void put(HANDLE out, const char* text, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(out, text, static_cast<DWORD>(size), &written, nullptr) || written == 0) return;
    text += written;
    size -= written;
  }
}

void put(HANDLE out, const CrashLine& line) { put(out, line.text, line.size); }

void write_entry(HANDLE out, const CrashLine& head, void* const* frames, USHORT count) {
  put(out, head);
  for (USHORT i = 0; i < count; ++i) {
    CrashLine frame;
    frame.add("  #");
    frame.add_number(i, 10);
    frame.add(" ");
    add_frame(frame, frames[i]);
    frame.add("\n");
    put(out, frame);
  }
}

// The file first: a standard error that blocks (a full pipe nobody reads)
// or is closed must not cost the entry.
void report(const CrashLine& head) {
  void* frames[kMaxFrames];
  const USHORT count = ::CaptureStackBackTrace(0, kMaxFrames, frames, nullptr);
  ::CreateDirectoryW(g_paths.root, nullptr);
  ::CreateDirectoryW(g_paths.logs, nullptr);
  const HANDLE file = ::CreateFileW(g_paths.log_file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    write_entry(file, head, frames, count);
    ::CloseHandle(file);
  }
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE) {
    write_entry(err, head, frames, count);
    put(err, "\n", 1);
  }
}

const char* exception_name(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION (invalid memory access)";
    case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR (memory that could not be read in)";
    case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW (stack overflow)";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION (illegal instruction)";
    case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION (privileged instruction)";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO (integer division by zero)";
    case EXCEPTION_INT_OVERFLOW: return "EXCEPTION_INT_OVERFLOW (integer overflow)";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK: return "floating-point exception (arithmetic error)";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT (misaligned access)";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED (array bounds exceeded)";
    default: return nullptr;
  }
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info != nullptr ? info->ExceptionRecord : nullptr;
  CrashLine head = crash_head("fatal exception ");
  if (record == nullptr) {
    head.add("of unknown kind\n");
  } else {
    if (const char* name = exception_name(record->ExceptionCode)) {
      head.add(name);
    } else {
      head.add("0x");
      head.add_number(record->ExceptionCode, 16);
    }
    // For an access violation the second parameter is the address that was
    // touched; otherwise the instruction's address is what is known.
    const bool touched = (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
                          record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
                         record->NumberParameters >= 2;
    head.add(touched ? " at address 0x" : " at instruction 0x");
    head.add_number(touched ? record->ExceptionInformation[1] : reinterpret_cast<std::uintptr_t>(record->ExceptionAddress),
                    16);
    head.add("\n");
  }
  report(head);
  // The process ends with the exception's code, as without us.
  return EXCEPTION_EXECUTE_HANDLER;
}

// abort() (a failed check) raises SIGABRT through the C runtime, which no
// structured exception follows.
void on_abort(int) {
  report(crash_head("fatal signal SIGABRT (aborted)\n"));
  std::_Exit(3);
}

}  // namespace

std::string stack_trace_text() {
  void* frames[kMaxFrames];
  const USHORT count = ::CaptureStackBackTrace(1, kMaxFrames, frames, nullptr);
  return stack_text(count, [&](std::size_t i) {
    CrashLine frame;
    add_frame(frame, frames[i]);
    return std::string(frame.text);
  });
}

void install_fatal_handler(const fs::path& log_file) {
  g_paths.set(log_file);
  // Room on the main thread's stack for the filter after an overflow.
  ULONG reserve = 64 * 1024;
  ::SetThreadStackGuarantee(&reserve);
  // No box of the system's error reporting: the entry is the report.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ::SetUnhandledExceptionFilter(on_unhandled_exception);
  std::signal(SIGABRT, on_abort);
}

void abort_without_entry() {
  // What abort() would end with, without its handler or its box.
  std::_Exit(3);
}

}  // namespace qv::platform
