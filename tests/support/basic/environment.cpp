#include "qv/testing/environment.hpp"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>

#include "qv/base/path_text.hpp"
#else
#include <stdlib.h>
#endif

namespace qv::testing {

#ifdef _WIN32

std::optional<std::string> get_env(const std::string& name) {
  const std::wstring key = qv::wide_from_utf8(name);
  const DWORD size = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(key.c_str(), value.data(), size);
  value.resize(length);
  return qv::utf8_from_wide(value);
}

void set_env(const std::string& name, const std::string& value) {
  const std::wstring key = qv::wide_from_utf8(name);
  const std::wstring text = qv::wide_from_utf8(value);
  ::SetEnvironmentVariableW(key.c_str(), text.c_str());
  // The C runtime keeps a copy of its own (where an empty value removes
  // the variable).
  ::_wputenv_s(key.c_str(), text.c_str());
}

bool running_under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void unset_env(const std::string& name) {
  const std::wstring key = qv::wide_from_utf8(name);
  ::SetEnvironmentVariableW(key.c_str(), nullptr);
  ::_wputenv_s(key.c_str(), L"");
}

#else

std::optional<std::string> get_env(const std::string& name) {
  const char* value = ::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void set_env(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void unset_env(const std::string& name) { ::unsetenv(name.c_str()); }

bool running_under_wine() { return false; }

#endif

}  // namespace qv::testing
