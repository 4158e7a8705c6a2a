#include "qv/module/instance.hpp"

#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "qv/platform/instance_lock.hpp"

namespace qv::module {
namespace {

using qv::platform::InstanceLock;

// Locks held until the process ends. Guarded by held_mutex().
std::vector<InstanceLock>& held() {
  static auto* locks = new std::vector<InstanceLock>();  // never destroyed: held to the very end
  return *locks;
}

std::mutex& held_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::string instance_mutex_name(std::string_view id, std::string_view suffix) {
  return fmt::format("Local\\QuelvaneTools_{}{}", id, suffix);
}

bool is_first_instance(std::string_view id) {
  auto lock = InstanceLock::acquire(instance_mutex_name(id));
  if (!lock) {
    // Cannot be checked (say another user took the lock folder): do not
    // keep the user out, but leave the reason.
    std::fprintf(stderr, "instance lock: %s\n", lock.error().c_str());
    return true;
  }
  if (!lock->has_value()) return false;
  std::lock_guard guard(held_mutex());
  held().push_back(std::move(**lock));
  return true;
}

void signal_ready(std::string_view id) {
  auto lock = InstanceLock::acquire(instance_mutex_name(id, "_ready"));
  if (!lock || !lock->has_value()) return;
  std::lock_guard guard(held_mutex());
  held().push_back(std::move(**lock));
}

bool is_ready(std::string_view id) {
  auto lock = InstanceLock::acquire(instance_mutex_name(id, "_ready"));
  return lock && !lock->has_value();
}

}  // namespace qv::module
