// POSIX backend of instance_lock.hpp: flock() on a file in the user's
// runtime folder. The lock belongs to the open file, so the system drops it
// when the process ends however it ends, and O_CLOEXEC keeps it out of every
// program we start.
#include "qv/platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "qv/platform/files.hpp"
#include "qv/platform/folders.hpp"

namespace qv::platform {
namespace fs = std::filesystem;

namespace {

// "Local\QuelvaneTools_muster" -> "Local_QuelvaneTools_muster": only
// characters that are safe in a file name survive.
std::string file_name_of(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
    out += safe ? static_cast<char>(c) : '_';
  }
  if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
  return out + ".lock";
}

// The folder of our lock files. The runtime folder is already per user; a
// shared temporary folder gets a private subfolder, checked to be ours so
// another user cannot plant it.
Result<fs::path> lock_folder() {
  if (env("XDG_RUNTIME_DIR")) return known_folder(KnownFolder::Runtime);
  const fs::path folder = known_folder(KnownFolder::Temp) / fmt::format("quelvane-{}", ::getuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(folder.string(), errno));
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return fail(errno_text(folder.string(), errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    return fail(fmt::format("{}: not a private folder of this user", folder.string()));
  }
  return folder;
}

}  // namespace

Result<std::optional<InstanceLock>> InstanceLock::acquire(const std::string& name) {
  auto folder = lock_folder();
  if (!folder) return fail(folder.error());
  const fs::path path = *folder / file_name_of(name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(errno_text(path.string(), errno));
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::optional<InstanceLock>(InstanceLock(fd));
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::optional<InstanceLock>();
    return fail(errno_text(path.string(), error));
  }
}

InstanceLock::InstanceLock(int fd) : fd_(fd) {}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  // Closing the only descriptor of the open file releases the lock. The
  // file stays: removing it could let two processes lock different files.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qv::platform
