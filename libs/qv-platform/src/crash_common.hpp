// What both backends of crash.hpp share: the entry's head and the paths it
// is written to, and the stack's text.
//
// CrashLine and crash_head() run inside the fatal handler (a signal handler
// on POSIX; on Windows a filter that may find the heap damaged): they work
// in fixed buffers on the caller's stack, allocate nothing, take no lock
// and call nothing but time().
// CrashPaths is filled at install time and only read by the handler.
#pragma once
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace qv::platform {

// A line of an entry assembled in a fixed buffer, cut at its end.
struct CrashLine {
  char text[1024];
  std::size_t size = 0;

  void add(const char* piece);
  // Decimal (base 10) or lower-case hexadecimal (base 16) digits of `value`.
  void add_number(unsigned long long value, unsigned base);
};

// "[<unix seconds>] <what>", the head of an entry.
CrashLine crash_head(const char* what);

// Where an entry goes: the log file, its folder and the folder above it
// (both made when the failure happens), in the system's path characters,
// each cut at `Chars` - 1.
template <std::size_t Chars>
struct CrashPaths {
  using Char = std::filesystem::path::value_type;
  Char root[Chars];
  Char logs[Chars];
  Char log_file[Chars];

  void set(const std::filesystem::path& file) {
    copy(root, file.parent_path().parent_path());
    copy(logs, file.parent_path());
    copy(log_file, file);
  }

 private:
  static void copy(Char* out, const std::filesystem::path& path) {
    const auto& text = path.native();
    const std::size_t n = text.size() < Chars - 1 ? text.size() : Chars - 1;
    std::memcpy(out, text.data(), n * sizeof(Char));
    out[n] = Char{};
  }
};

// The stack as stack_trace_text() gives it: `frame(i)` for each of `count`
// frames, one a line ("  #<i> <frame>"), without a final line break. Not
// for the fatal handler: it allocates.
std::string stack_text(std::size_t count, const std::function<std::string(std::size_t)>& frame);

}  // namespace qv::platform
