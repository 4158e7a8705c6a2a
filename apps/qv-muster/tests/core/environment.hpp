// Setting and clearing the test process's environment variables, the same
// way on every system: what the program's own lookups (platform::env) and
// the C library's read.
#pragma once
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#else
#include <stdlib.h>
#endif

namespace qv::muster::testing {

#ifdef _WIN32
inline std::wstring wide_of(const std::string& utf8) {
  if (utf8.empty()) return {};
  std::wstring out(std::size_t(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), int(out.size()));
  return out;
}
#endif

// Both the system's block (GetEnvironmentVariableW) and the C library's copy
// (getenv, tzset) change: each is read by someone.
inline void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
  SetEnvironmentVariableW(wide_of(name).c_str(), wide_of(value).c_str());
  _wputenv_s(wide_of(name).c_str(), wide_of(value).c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unset_env(const std::string& name) {
#ifdef _WIN32
  SetEnvironmentVariableW(wide_of(name).c_str(), nullptr);
  _wputenv_s(wide_of(name).c_str(), L"");  // an empty value removes it
#else
  ::unsetenv(name.c_str());
#endif
}

}  // namespace qv::muster::testing
