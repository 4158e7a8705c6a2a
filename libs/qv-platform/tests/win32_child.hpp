// Windows tests that need a second process start this test program again
// with QV_PLATFORM_TEST_CHILD set: before any test runs, it then does the
// one thing asked and ends.
//   "echo-args": writes each argument it was given (as the system's parser
//                reads its command line) to standard output, each followed
//                by a zero byte;
//   "sleep":     waits 30 s;
//   "exit:<n>":  ends with exit code n;
//   "write-loop:<path>": writes two large contents to <path> in turn,
//                without end.
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "qv/platform/files.hpp"
#include "qv/platform/folders.hpp"
#include "win32_text.hpp"

namespace qv::platform::testing_child {

inline constexpr const char* kVariable = "QV_PLATFORM_TEST_CHILD";

inline void set_mode(const std::string& mode) {
  ::SetEnvironmentVariableW(win32::widen(kVariable).c_str(), mode.empty() ? nullptr : win32::widen(mode).c_str());
}

inline std::string large(char c) { return std::string(4 << 20, c); }

inline bool run_if_asked() {
  const auto mode = env(kVariable);
  if (!mode) return false;
  if (*mode == "echo-args") {
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::string out;
    for (int i = 1; i < count; ++i) out += win32::narrow(words[i]) + '\0';
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  } else if (mode->starts_with("exit:")) {
    ::ExitProcess(static_cast<UINT>(std::stoi(mode->substr(5))));
  } else if (*mode == "sleep") {
    ::Sleep(30000);
  } else if (mode->starts_with("write-loop:")) {
    const auto target = win32::path_of(mode->substr(11));
    const std::string a = large('n'), b = large('o');
    for (;;) {
      (void)write_file_atomic(target, a);
      (void)write_file_atomic(target, b);
    }
  }
  ::ExitProcess(0);
}

// Runs before main(): a child never reaches the tests.
inline const bool kChildDone = run_if_asked();

}  // namespace qv::platform::testing_child
#endif
