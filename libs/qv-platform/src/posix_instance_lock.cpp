// POSIX backend of instance_lock.hpp: flock() on a file in the user's
// private lock folder. The lock belongs to the open file, so the system drops it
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

// A folder of ours that nobody else can write: a real folder (not a link),
// owned by us, with no access for group or others.
Result<void> check_private_folder(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return fail(errno_text(folder.string(), errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    return fail(fmt::format("{}: not a private folder of this user", folder.string()));
  }
  return {};
}

// The folder of our lock files: one fixed place per user, whatever the
// environment of this start says, so that two starts of one user always
// meet. (A folder taken from XDG_RUNTIME_DIR or TMPDIR let a start from a
// terminal and one from the desktop run side by side.) Tests keep parallel
// runs apart with kTestLockFolderVariable.
Result<fs::path> lock_folder() {
  if (auto test_folder = env(kTestLockFolderVariable)) {
    if (auto checked = check_private_folder(*test_folder); !checked) return fail(checked.error());
    return fs::path(*test_folder);
  }
  const fs::path folder = fmt::format("/tmp/quelvane-{}", ::getuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(folder.string(), errno));
  if (auto checked = check_private_folder(folder); !checked) return fail(checked.error());
  return folder;
}

}  // namespace

Result<std::optional<InstanceLock>> InstanceLock::acquire(const std::string& name) {
  auto folder = lock_folder();
  if (!folder) return fail(folder.error());
  const fs::path path = *folder / file_name_of(name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(errno_text(path.string(), errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
    ::close(fd);
    return fail(fmt::format("{}: not a lock file of this user", path.string()));
  }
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
