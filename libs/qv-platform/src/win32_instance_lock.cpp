// Windows backend of instance_lock.hpp: named mutexes.
#include <windows.h>

#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "qv/platform/folders.hpp"
#include "qv/platform/instance_lock.hpp"
#include "win32_text.hpp"

namespace qv::platform {
namespace {

// The mutex name a test run uses: the name with a digest of the test's
// folder, so runs side by side never meet.
std::string mutex_name(const std::string& name) {
  const auto test_folder = env(kTestLockFolderVariable);
  if (!test_folder) return name;
  std::uint64_t digest = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : *test_folder) {
    digest ^= c;
    digest *= 1099511628211ull;
  }
  return fmt::format("{}_test{:016x}", name, digest);
}

}  // namespace

Result<std::optional<InstanceLock>> InstanceLock::acquire(const std::string& name) {
  const std::string full = mutex_name(name);
  ::SetLastError(ERROR_SUCCESS);
  // Default security, not owned: the mutex is never waited on, only its
  // name matters.
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, win32::widen(full).c_str());
  const DWORD error = ::GetLastError();
  if (mutex == nullptr) return fail(win32::error_text(full, error));
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return std::optional<InstanceLock>();
  }
  return std::optional<InstanceLock>(InstanceLock(mutex));
}

InstanceLock::InstanceLock(void* mutex) : mutex_(mutex) {}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (mutex_ != nullptr) ::CloseHandle(mutex_);
    mutex_ = std::exchange(other.mutex_, nullptr);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (mutex_ != nullptr) ::CloseHandle(mutex_);
}

}  // namespace qv::platform
