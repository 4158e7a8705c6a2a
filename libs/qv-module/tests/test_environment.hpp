// Setting a variable of this process's environment, which the programs it
// starts inherit. Tests only: not thread-safe.
#pragma once
#include <cstdlib>
#include <string>

namespace qv::module::testing {

inline void set_environment(const char* name, const std::string& value) {
#if defined(_WIN32)
  ::_putenv_s(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

}  // namespace qv::module::testing
