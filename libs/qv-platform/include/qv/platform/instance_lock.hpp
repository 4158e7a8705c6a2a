// A per-user, process-lifetime lock that marks one running instance.
//
// On Windows the lock is the named mutex itself ("Local\QuelvaneTools_<id>"
// and its "_ready" twin): the name is taken when CreateMutexW makes the
// mutex and taken already when the system answers ERROR_ALREADY_EXISTS.
// The mutex lives while a handle to it is open: the holder keeps the lock
// for the life of the process (the start-up runner never lets its locks
// go), and the system drops it when the process ends however it ends. The
// handle is not inheritable, so programs we start never hold it.
//
// Elsewhere it stands in for the named mutexes: the name is mapped to a lock
// file in one fixed folder per user, held with an advisory lock that the
// system drops when the process ends (even when it crashes). The folder is
// ".quelvane-locks" in the user's home folder as the password database names
// it (never the environment's HOME, TMPDIR or XDG_RUNTIME_DIR, which can
// differ between two starts), so no other user can create or replace it
// first: the home folder must be this user's and writable by nobody else,
// each folder above it writable by nobody else (or sticky, over a folder of
// this user or root), the lock folder a real folder of this user closed to
// everyone else, and the lock file a plain file of this user; otherwise the
// lock cannot be checked. The descriptor is close-on-exec, so browsers and
// installers started by the program never inherit it.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "qv/base/result.hpp"

namespace qv::platform {

// Set by tests only, so parallel test runs do not see each other's locks.
// Its value is a folder that the test made: elsewhere the lock folder to use
// instead (it must exist and pass the same checks); on Windows a digest of
// it is added to every mutex name.
inline constexpr const char* kTestLockFolderVariable = "QV_TEST_LOCK_DIR";

#ifndef _WIN32
// The lock folder under `home`, made (0700) when missing, after the checks
// above; the error says which folder failed them.
Result<std::filesystem::path> lock_folder_under(const std::filesystem::path& home);
#endif

class InstanceLock {
 public:
  // Takes the lock called `name`. Nothing when another process holds it;
  // an error text when the lock could not be checked at all.
  static Result<std::optional<InstanceLock>> acquire(const std::string& name);

  InstanceLock(InstanceLock&&) noexcept;
  InstanceLock& operator=(InstanceLock&&) noexcept;
  ~InstanceLock();  // releases the lock (closes the mutex's handle)

 private:
#ifdef _WIN32
  explicit InstanceLock(void* mutex);
  void* mutex_ = nullptr;  // the mutex's HANDLE
#else
  explicit InstanceLock(int fd);
  int fd_ = -1;
#endif
};

}  // namespace qv::platform
