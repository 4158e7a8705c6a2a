// Windows backend of files.hpp.
//
// The atomic write creates its temporary file beside the target with
// CREATE_NEW under a random name (so two writers never share one), flushes
// it with FlushFileBuffers and moves it over the target with
// MoveFileExW(REPLACE_EXISTING | WRITE_THROUGH). A reader or a virus scanner
// that holds the target open for a moment makes the move fail with a
// sharing violation: it is tried again for a bounded time. Readers open
// with FILE_SHARE_DELETE so that they never stand in a writer's way.
// Files written 0600 and the private folders get an owner-only protected
// DACL (win32_security.hpp); other modes keep the folder's inherited
// security.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "qv/platform/files.hpp"
#include "qv/platform/random.hpp"
#include "win32_file_steps.hpp"
#include "win32_security.hpp"
#include "win32_text.hpp"

namespace qv::platform {
namespace fs = std::filesystem;
using win32::error_text;
using win32::Handle;
using win32::narrow;
using win32::path_text;

namespace {

// How long a move waits for a target that someone holds open, in pauses of
// kMoveRetryPause. Bounded by time, not tries: on a busy machine a reader
// may hold the file far longer than it takes to read it.
constexpr auto kMoveWait = std::chrono::seconds(5);
constexpr auto kMoveRetryPause = std::chrono::milliseconds(20);

bool is_private_mode(unsigned mode) { return (mode & 077) == 0; }

std::mutex& observer_mutex() {
  static std::mutex m;
  return m;
}

win32::FileStepObserver& observer() {
  static win32::FileStepObserver o;
  return o;
}

void observe(win32::FileStep step, const fs::path& temporary, HANDLE file) {
  std::lock_guard lock(observer_mutex());
  if (!observer()) return;
  LARGE_INTEGER size{};
  if (file != nullptr) {
    ::GetFileSizeEx(file, &size);
  } else {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExW(temporary.c_str(), GetFileExInfoStandard, &data)) {
      size.LowPart = data.nFileSizeLow;
      size.HighPart = static_cast<LONG>(data.nFileSizeHigh);
    }
  }
  observer()(step, temporary, static_cast<std::uint64_t>(size.QuadPart));
}

// Six random characters for a unique file name.
std::string unique_ending() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint8_t bytes[6] = {};
  if (!fill_system_random(bytes)) {
    // The name only has to be free, and CREATE_NEW checks that; the clock
    // and a counter keep tries apart without the system source.
    static std::atomic<unsigned> counter{0};
    auto value = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (static_cast<std::uint64_t>(++counter) << 40) ^ ::GetCurrentProcessId();
    for (auto& b : bytes) {
      b = static_cast<std::uint8_t>(value);
      value = value * 6364136223846793005ull + 1442695040888963407ull;
      b ^= static_cast<std::uint8_t>(value >> 56);
    }
  }
  std::string out;
  for (auto b : bytes) out += kChars[b % (sizeof kChars - 1)];
  return out;
}

bool write_all(HANDLE file, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, p, chunk, &written, nullptr)) return false;
    if (written == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    p += written;
    left -= written;
  }
  return true;
}

// The attributes and write time of `path` itself (links not followed).
struct Entry {
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  FILETIME written{};
  std::uint64_t size = 0;
  bool exists() const { return attributes != INVALID_FILE_ATTRIBUTES; }
  bool is_link() const { return exists() && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
  bool is_folder() const { return exists() && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  bool is_plain_file() const { return exists() && !is_link() && !is_folder() && (attributes & FILE_ATTRIBUTE_DEVICE) == 0; }
};

Entry entry_of(const fs::path& path) {
  Entry e;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return e;
  e.attributes = data.dwFileAttributes;
  e.written = data.ftLastWriteTime;
  e.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return e;
}

std::uint64_t ticks(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

bool is_missing_error(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
         error == ERROR_BAD_NETPATH || error == ERROR_INVALID_DRIVE;
}

// Creates `path` only when no entry has that name (a link included),
// owner-only when `private_file`.
Handle create_new(const fs::path& path, bool private_file, DWORD access) {
  win32::OwnerOnly security(false);
  return Handle(::CreateFileW(path.c_str(), access, 0, private_file ? security.attributes() : nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

// "<name>.tmp-" followed by the six characters of unique_ending().
bool is_temporary_of(const std::string& entry, const std::string& prefix) {
  return entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0;
}

void remove_stale_temporaries(const fs::path& path) {
  const fs::path folder = path.parent_path().empty() ? fs::path(L".") : path.parent_path();
  const std::string prefix = narrow(path.filename().native()) + ".tmp-";
  FILETIME now_time{};
  ::GetSystemTimeAsFileTime(&now_time);
  const std::uint64_t age = static_cast<std::uint64_t>(std::chrono::seconds(kStaleTemporaryAge).count()) * 10000000ull;
  const std::uint64_t now = ticks(now_time);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_temporary_of(narrow(it->path().filename().native()), prefix)) continue;
    const Entry e = entry_of(it->path());
    if (!e.is_plain_file() || now < age || ticks(e.written) >= now - age) continue;
    if (!win32::owned_by_us(it->path())) continue;
    ::DeleteFileW(it->path().c_str());
  }
}

// Moves `from` over `to`, retrying while someone holds `to` open.
bool move_over(const fs::path& from, const fs::path& to, DWORD& error) {
  const auto deadline = std::chrono::steady_clock::now() + kMoveWait;
  for (;;) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    error = ::GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                      (error == ERROR_ACCESS_DENIED && !entry_of(to).is_folder());
    if (!held || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kMoveRetryPause);
  }
}

Result<void> make_parent_dirs(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return {};
  return make_private_folders(parent);
}

}  // namespace

void win32::set_file_step_observer(FileStepObserver o) {
  std::lock_guard lock(observer_mutex());
  observer() = std::move(o);
}

std::string errno_text(const std::string& context, int errno_value) {
  return fmt::format("{}: {}", context, std::generic_category().message(errno_value));
}

tl::expected<std::string, ReadFailure> read_regular_file(const fs::path& path, std::uint64_t max_bytes) {
  const auto failure = [](ReadFault fault, std::string why) {
    return tl::unexpected(ReadFailure{fault, std::move(why)});
  };
  const auto system_failure = [&](DWORD error) {
    return failure(is_missing_error(error) ? ReadFault::Missing : ReadFault::Failed, error_text(error));
  };
  const auto too_large = [&] { return failure(ReadFault::TooLarge, "larger than " + size_text(max_bytes)); };
  const auto not_regular = [&] { return failure(ReadFault::NotRegular, "not a regular file"); };
  // Looked at before it is opened: a folder or a device is never opened.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    // Devices such as NUL or a pipe have no attributes to read on some
    // systems: they are refused below once opened.
    if (is_missing_error(error)) return system_failure(error);
  } else if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return not_regular();
  }
  Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return system_failure(::GetLastError());
  // A link is followed: what counts is what it points at.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return not_regular();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return system_failure(::GetLastError());
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) return not_regular();
  const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > max_bytes) return too_large();
  std::string content;
  content.reserve(static_cast<std::size_t>(std::min(size, max_bytes)));
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return system_failure(::GetLastError());
    }
    if (got == 0) break;
    if (content.size() + got > max_bytes) return too_large();  // it grew meanwhile
    content.append(buffer.data(), got);
  }
  return content;
}

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes, const WriteOptions& options) {
  if (path.filename().empty()) return fail(fmt::format("{}: not a file name", path_text(path)));
  if (options.create_dirs) {
    if (auto made = make_parent_dirs(path); !made) return made;
  }
  remove_stale_temporaries(path);
  const bool private_file = is_private_mode(options.mode);
  fs::path temp;
  Handle file;
  for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
    temp = path;
    temp += win32::widen(".tmp-" + unique_ending());
    file = create_new(temp, private_file, GENERIC_WRITE | DELETE);
    if (!file.valid() && ::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (!file.valid()) return fail(error_text(path_text(temp), ::GetLastError()));
  auto give_up = [&](DWORD error) {
    file.reset();
    ::DeleteFileW(temp.c_str());
    return fail(error_text(path_text(temp), error));
  };
  if (!write_all(file.get(), bytes)) return give_up(::GetLastError());
  if (!::FlushFileBuffers(file.get())) return give_up(::GetLastError());
  observe(win32::FileStep::Flushed, temp, file.get());
  if (!::CloseHandle(file.release())) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    return fail(error_text(path_text(temp), error));
  }
  DWORD error = 0;
  observe(win32::FileStep::Moved, temp, nullptr);
  if (!move_over(temp, path, error)) {
    ::DeleteFileW(temp.c_str());
    return fail(error_text(path_text(path), error));
  }
  return {};
}

Result<void> make_private_folders(const fs::path& folder) {
  if (folder.empty()) return {};
  if (entry_of(folder).is_folder()) return {};
  const fs::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder && parent != folder.root_path()) {
    if (auto made = make_private_folders(parent); !made) return made;
  }
  win32::OwnerOnly security(true);
  if (!::CreateDirectoryW(folder.c_str(), security.attributes())) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return fail(error_text(path_text(folder), error));
  }
  if (!entry_of(folder).is_folder()) return fail(fmt::format("{}: not a folder", path_text(folder)));
  return {};
}

Result<void> make_own_folder(const fs::path& folder) {
  win32::OwnerOnly security(true);
  if (!::CreateDirectoryW(folder.c_str(), security.attributes())) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return fail(error_text(path_text(folder), error));
  }
  const Entry e = entry_of(folder);
  if (!e.exists()) return fail(error_text(path_text(folder), ::GetLastError()));
  if (e.is_link()) return fail(fmt::format("{}: is a link, not a folder", path_text(folder)));
  if (!e.is_folder()) return fail(fmt::format("{}: not a folder", path_text(folder)));
  if (!win32::owned_by_us(folder)) return fail(fmt::format("{}: belongs to another user", path_text(folder)));
  if (!win32::only_we_can_reach(folder)) return fail(fmt::format("{}: other users can reach it", path_text(folder)));
  return {};
}

bool restrict_folder(const fs::path& folder) {
  const Entry e = entry_of(folder);
  if (!e.is_folder() || e.is_link() || !win32::owned_by_us(folder)) return true;
  if (win32::only_we_can_reach(folder)) return true;
  return win32::restrict_to_owner(folder, true) == ERROR_SUCCESS;
}

Result<fs::path> create_private_file(const fs::path& folder, const std::string& prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path name = folder / win32::widen(prefix + unique_ending());
    Handle file = create_new(name, true, GENERIC_WRITE);
    if (file.valid()) return name;
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return fail(error_text(path_text(name), error));
  }
  return fail(fmt::format("{}: no free file name", path_text(folder)));
}

Result<void> append_file(const fs::path& path, std::string_view bytes, unsigned mode) {
  win32::OwnerOnly security(false);
  Handle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            is_private_mode(mode) ? security.attributes() : nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return fail(error_text(path_text(path), ::GetLastError()));
  if (!write_all(file.get(), bytes)) return fail(error_text(path_text(path), ::GetLastError()));
  if (!::CloseHandle(file.release())) return fail(error_text(path_text(path), ::GetLastError()));
  return {};
}

namespace {

bool read_some(HANDLE file, char* buffer, DWORD size, DWORD& got) { return ::ReadFile(file, buffer, size, &got, nullptr) != 0; }

bool copy_all(HANDLE from, HANDLE to) {
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    DWORD got = 0;
    if (!read_some(from, buffer.data(), static_cast<DWORD>(buffer.size()), got)) return false;
    if (got == 0) return true;
    if (!write_all(to, std::string_view(buffer.data(), got))) return false;
  }
}

bool rewind(HANDLE file) {
  LARGE_INTEGER zero{};
  return ::SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) != 0;
}

// True when the two open files hold the same bytes from where they stand.
bool same_bytes(HANDLE a, HANDLE b) {
  std::string left(64 * 1024, '\0'), right(64 * 1024, '\0');
  for (;;) {
    DWORD n = 0;
    if (!read_some(a, left.data(), static_cast<DWORD>(left.size()), n)) return false;
    DWORD got = 0;
    while (got < n) {
      DWORD m = 0;
      if (!read_some(b, right.data() + got, n - got, m) || m == 0) return false;
      got += m;
    }
    if (std::memcmp(left.data(), right.data(), got) != 0) return false;
    if (n == 0) {
      char extra = 0;
      DWORD m = 0;
      return read_some(b, &extra, 1, m) && m == 0;
    }
  }
}

Handle open_for_reading(const fs::path& path) {
  return Handle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::optional<fs::path> earlier_copy(const fs::path& path, HANDLE source, std::uint64_t size) {
  const fs::path folder = path.parent_path().empty() ? fs::path(L".") : path.parent_path();
  const std::string prefix = narrow(path.filename().native()) + ".bad-";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!narrow(it->path().filename().native()).starts_with(prefix)) continue;
    const Entry e = entry_of(it->path());
    if (!e.is_plain_file() || e.size != size || !win32::owned_by_us(it->path())) continue;
    Handle copy = open_for_reading(it->path());
    if (!copy.valid() || ::GetFileType(copy.get()) != FILE_TYPE_DISK) continue;
    if (rewind(source) && same_bytes(source, copy.get())) {
      // Named as the caller named the file, its ".bad-..." added (a path
      // joined here would take '\\' where the caller wrote '/').
      return fs::path(path.native() + it->path().filename().native().substr(path.filename().native().size()));
    }
  }
  rewind(source);
  return std::nullopt;
}

}  // namespace

Result<fs::path> keep_damaged_copy(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(error_text(path_text(path), ::GetLastError()));
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return fail(fmt::format("{}: not a regular file", path_text(path)));
  }
  Handle source = open_for_reading(path);
  if (!source.valid()) return fail(error_text(path_text(path), ::GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(source.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(source.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return fail(fmt::format("{}: not a regular file", path_text(path)));
  }
  const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (auto earlier = earlier_copy(path, source.get(), size)) return *earlier;

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_s(&local, &now);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = path_text(path) + ".bad-" + stamp;

  for (int n = 1; n < 1000; ++n) {
    const std::string candidate = n == 1 ? base : fmt::format("{}-{}", base, n);
    // Owner-only whatever the original allowed: a damaged accounts file
    // still holds passwords.
    Handle copy = create_new(win32::path_of(candidate), true, GENERIC_WRITE | DELETE);
    if (!copy.valid()) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return fail(error_text(candidate, error));
    }
    if (!copy_all(source.get(), copy.get()) || !::FlushFileBuffers(copy.get())) {
      const DWORD error = ::GetLastError();
      copy.reset();
      ::DeleteFileW(win32::path_of(candidate).c_str());
      return fail(error_text(candidate, error));
    }
    if (!::CloseHandle(copy.release())) return fail(error_text(candidate, ::GetLastError()));
    return win32::path_of(candidate);
  }
  return fail(fmt::format("{}: too many damaged copies", path_text(path)));
}

}  // namespace qv::platform
