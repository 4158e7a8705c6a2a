// POSIX backend of instance_lock.hpp: flock() on a file in the user's
// private lock folder. The lock belongs to the open file, so the system drops it
// when the process ends however it ends, and O_CLOEXEC keeps it out of every
// program we start.
#include "qv/platform/instance_lock.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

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

// The user's home folder as the password database names it.
Result<fs::path> home_folder() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size < 1024) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
  if (error != 0) return fail(errno_text("the password database", error));
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return fail(fmt::format("user {} has no home folder in the password database", ::getuid()));
  }
  return fs::path(found->pw_dir);
}

bool owned_by_us_or_root(const struct stat& info) { return info.st_uid == ::getuid() || info.st_uid == 0; }

// Nobody but this user (and root) can create, rename or remove anything
// in `home`, nor replace `home` itself: it is ours and closed to writes
// of others, and so is every folder above it, but for sticky ones (such
// as /tmp) whose entry on the way is ours or root's.
Result<void> check_home_chain(const fs::path& home) {
  char resolved[PATH_MAX];
  if (::realpath(home.c_str(), resolved) == nullptr) return fail(errno_text(home.string(), errno));
  fs::path folder = resolved;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return fail(errno_text(folder.string(), errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 022) != 0) {
    return fail(fmt::format("{}: a home folder that others can change", folder.string()));
  }
  for (;;) {
    const struct stat child = info;
    const fs::path parent = folder.parent_path();
    if (parent == folder || parent.empty()) return {};
    if (::lstat(parent.c_str(), &info) != 0) return fail(errno_text(parent.string(), errno));
    const bool closed = (info.st_mode & 022) == 0;
    const bool sticky_over_ours = (info.st_mode & S_ISVTX) != 0 && owned_by_us_or_root(child);
    if (!S_ISDIR(info.st_mode) || !owned_by_us_or_root(info) || !(closed || sticky_over_ours)) {
      return fail(fmt::format("{}: a folder above the home folder that others can change", parent.string()));
    }
    folder = parent;
  }
}

// The folder of our lock files: one fixed place per user, whatever the
// environment of this start says, so that two starts of one user always
// meet. (A folder taken from XDG_RUNTIME_DIR or TMPDIR let a start from a
// terminal and one from the desktop run side by side; one in /tmp could be
// made first by another user.) Tests keep parallel runs apart with
// kTestLockFolderVariable.
Result<fs::path> lock_folder() {
  if (auto test_folder = env(kTestLockFolderVariable)) {
    if (auto checked = check_private_folder(*test_folder); !checked) return fail(checked.error());
    return fs::path(*test_folder);
  }
  auto home = home_folder();
  if (!home) return fail(home.error());
  return lock_folder_under(*home);
}

}  // namespace

Result<fs::path> lock_folder_under(const fs::path& home) {
  if (auto checked = check_home_chain(home); !checked) return fail(checked.error());
  const fs::path folder = home / ".quelvane-locks";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(folder.string(), errno));
  if (auto checked = check_private_folder(folder); !checked) return fail(checked.error());
  return folder;
}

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
