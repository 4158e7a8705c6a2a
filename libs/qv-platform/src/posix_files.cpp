// POSIX backend of files.hpp.
//
// The atomic write creates its temporary file with mkostemp() beside the
// target, so two writers (threads or processes) never share one temporary
// name, and calls fsync() on the file before the rename and on the folder
// after it, so a power cut leaves the old or the new content.
#include "qv/platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

namespace qv::platform {
namespace fs = std::filesystem;

namespace {

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the close's own failure (errno is set).
  bool close_checked() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The system's text for an errno value.
std::string system_text(int errno_value) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in buffer.
  return ::strerror_r(errno_value, buffer, sizeof buffer);
}

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

Result<void> make_parent_dirs(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return {};
  return make_private_folders(parent);
}

// "<name>.tmp-" followed by the six characters mkostemp() chose.
bool is_temporary_of(const std::string& entry, const std::string& prefix) {
  return entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0;
}

// Removes the temporary files that interrupted writes of `path` left (ours:
// plain files of this user, named after the target, older than
// kStaleTemporaryAge). Errors are ignored: the write goes on either way.
void remove_stale_temporaries(const fs::path& path) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const std::string prefix = path.filename().string() + ".tmp-";
  const std::time_t oldest = std::time(nullptr) - std::chrono::seconds(kStaleTemporaryAge).count();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_temporary_of(name, prefix)) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::getuid() || info.st_mtime >= oldest) continue;
    ::unlink(it->path().c_str());
  }
}

// Makes a finished rename durable; a folder that cannot be synced (some
// file systems refuse) does not undo the write.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string errno_text(const std::string& context, int errno_value) {
  return fmt::format("{}: {}", context, system_text(errno_value));
}

tl::expected<std::string, ReadFailure> read_regular_file(const fs::path& path, std::uint64_t max_bytes) {
  const auto failure = [](ReadFault fault, std::string why) {
    return tl::unexpected(ReadFailure{fault, std::move(why)});
  };
  const auto system_failure = [&](int error) {
    const ReadFault fault = error == ENOENT || error == ENOTDIR ? ReadFault::Missing : ReadFault::Failed;
    return failure(fault, system_text(error));
  };
  const auto too_large = [&] { return failure(ReadFault::TooLarge, "larger than " + size_text(max_bytes)); };
  const auto not_regular = [&] { return failure(ReadFault::NotRegular, "not a regular file"); };
  // Looked at before it is opened: opening a FIFO waits for a writer, and
  // opening a device may do something of its own.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return system_failure(errno);
  if (!S_ISREG(info.st_mode)) return not_regular();
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return too_large();
  // O_NONBLOCK: should the name have become a FIFO since, the open does not
  // wait; the fstat below then refuses it.
  const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (raw < 0) return system_failure(errno);
  Fd fd(raw);
  if (::fstat(fd.get(), &info) != 0) return system_failure(errno);
  if (!S_ISREG(info.st_mode)) return not_regular();
  std::string content;
  content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), max_bytes)));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno);
    }
    if (n == 0) break;
    if (content.size() + static_cast<std::size_t>(n) > max_bytes) return too_large();  // it grew meanwhile
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes, const WriteOptions& options) {
  if (path.filename().empty()) return fail(fmt::format("{}: not a file name", path.string()));
  if (options.create_dirs) {
    if (auto made = make_parent_dirs(path); !made) return made;
  }
  // "<name>.tmp-XXXXXX": unique per writer, and still recognisable as ours
  // when a crash leaves one behind.
  remove_stale_temporaries(path);
  std::string temp = (path.parent_path() / path.filename()).string() + ".tmp-XXXXXX";
  const int raw = ::mkostemp(temp.data(), O_CLOEXEC);
  if (raw < 0) return fail(errno_text(temp, errno));
  Fd fd(raw);
  auto give_up = [&](int error) {
    ::unlink(temp.c_str());
    return fail(errno_text(temp, error));
  };
  // mkostemp() creates 0600; a wider mode is set only once the file is ours.
  if (::fchmod(fd.get(), static_cast<mode_t>(options.mode & 07777)) != 0) return give_up(errno);
  if (!write_all(fd.get(), bytes)) return give_up(errno);
  if (::fsync(fd.get()) != 0) return give_up(errno);
  if (!fd.close_checked()) return give_up(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return fail(errno_text(path.string(), error));
  }
  sync_folder(path.parent_path());
  return {};
}

Result<void> make_private_folders(const fs::path& folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return {};
  // Parents first, then this one; a folder that another writer made in
  // between is fine.
  const fs::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto made = make_private_folders(parent); !made) return made;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(folder.string(), errno));
  if (!fs::is_directory(folder, ec)) return fail(fmt::format("{}: not a folder", folder.string()));
  return {};
}

Result<void> make_own_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(folder.string(), errno));
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return fail(errno_text(folder.string(), errno));
  if (S_ISLNK(info.st_mode)) return fail(fmt::format("{}: is a link, not a folder", folder.string()));
  if (!S_ISDIR(info.st_mode)) return fail(fmt::format("{}: not a folder", folder.string()));
  if (info.st_uid != ::getuid()) return fail(fmt::format("{}: belongs to another user", folder.string()));
  if ((info.st_mode & 077) != 0) return fail(fmt::format("{}: other users can reach it", folder.string()));
  return {};
}

bool restrict_folder(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return true;
  if ((info.st_mode & 077) == 0) return true;
  return ::chmod(folder.c_str(), info.st_mode & 07700) == 0;
}

Result<fs::path> create_private_file(const fs::path& folder, const std::string& prefix) {
  std::string name = (folder / (prefix + "XXXXXX")).string();
  // mkostemp() creates the file 0600 with O_EXCL: an existing name, a link
  // included, is never opened.
  const int raw = ::mkostemp(name.data(), O_CLOEXEC);
  if (raw < 0) return fail(errno_text(name, errno));
  ::close(raw);
  return fs::path(name);
}

Result<void> append_file(const fs::path& path, std::string_view bytes, unsigned mode) {
  const int raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, static_cast<mode_t>(mode & 07777));
  if (raw < 0) return fail(errno_text(path.string(), errno));
  Fd fd(raw);
  if (!write_all(fd.get(), bytes)) return fail(errno_text(path.string(), errno));
  if (!fd.close_checked()) return fail(errno_text(path.string(), errno));
  return {};
}

namespace {

// Copies everything of `from` to `to`; false with errno set on failure.
bool copy_all(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (!write_all(to, std::string_view(buffer, static_cast<std::size_t>(n)))) return false;
  }
}

// True when the two open files hold the same bytes (both read from where
// they stand to their ends).
bool same_bytes(int a, int b) {
  char left[64 * 1024];
  char right[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(a, left, sizeof left);
    if (n < 0) return false;
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(n)) {
      const ssize_t m = ::read(b, right + got, static_cast<std::size_t>(n) - got);
      if (m <= 0) return false;
      got += static_cast<std::size_t>(m);
    }
    if (std::memcmp(left, right, got) != 0) return false;
    if (n == 0) {
      char extra = 0;
      return ::read(b, &extra, 1) == 0;
    }
  }
}

// An earlier copy of what `source` holds: "<name>.bad-..." in the same
// folder, a regular file of ours of the same size and bytes.
std::optional<fs::path> earlier_copy(const fs::path& path, int source, const struct stat& original) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const std::string prefix = path.filename().string() + ".bad-";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(prefix)) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) continue;
    if (info.st_size != original.st_size) continue;
    const int raw = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (raw < 0) continue;
    Fd copy(raw);
    const bool same = ::lseek(source, 0, SEEK_SET) == 0 && same_bytes(source, copy.get());
    if (same) return path.parent_path().empty() ? it->path().filename() : it->path();
  }
  ::lseek(source, 0, SEEK_SET);
  return std::nullopt;
}

}  // namespace

Result<fs::path> keep_damaged_copy(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(errno_text(path.string(), errno));
  if (!S_ISREG(info.st_mode)) return fail(fmt::format("{}: not a regular file", path.string()));
  const int raw_source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (raw_source < 0) return fail(errno_text(path.string(), errno));
  Fd source(raw_source);
  if (::fstat(source.get(), &info) != 0) return fail(errno_text(path.string(), errno));
  if (!S_ISREG(info.st_mode)) return fail(fmt::format("{}: not a regular file", path.string()));
  if (auto earlier = earlier_copy(path, source.get(), info)) return *earlier;
  // The copy keeps the original's permission bits: a damaged accounts file
  // still holds passwords.
  const mode_t mode = info.st_mode & 0777;

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = path.string() + ".bad-" + stamp;

  for (int n = 1; n < 1000; ++n) {
    const std::string candidate = n == 1 ? base : fmt::format("{}-{}", base, n);
    const int raw = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (raw < 0) {
      if (errno == EEXIST) continue;
      return fail(errno_text(candidate, errno));
    }
    Fd fd(raw);
    ::fchmod(fd.get(), mode);  // the umask may have narrowed it; never widen past the original
    if (!copy_all(source.get(), fd.get()) || ::fsync(fd.get()) != 0) {
      const int error = errno;
      ::unlink(candidate.c_str());
      return fail(errno_text(candidate, error));
    }
    if (!fd.close_checked()) return fail(errno_text(candidate, errno));
    return fs::path(candidate);
  }
  return fail(fmt::format("{}: too many damaged copies", path.string()));
}

}  // namespace qv::platform
