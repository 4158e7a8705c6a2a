// Setting the process's environment from a test, the same on POSIX and
// Windows (where the system's variables and the C runtime's copy are both
// changed, so getenv() and the platform layer agree). Values are UTF-8.
// From the test's thread, while no other thread reads the environment.
#pragma once
#include <optional>
#include <string>

namespace qv::testing {

std::optional<std::string> get_env(const std::string& name);
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// True in a Windows program that Wine runs (its ntdll names itself).
bool running_under_wine();

// Sets (or, with nothing, removes) a variable for the scope's life and
// puts the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)), old_(get_env(name_)) {
    if (value) {
      set_env(name_, *value);
    } else {
      unset_env(name_);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      set_env(name_, *old_);
    } else {
      unset_env(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace qv::testing
