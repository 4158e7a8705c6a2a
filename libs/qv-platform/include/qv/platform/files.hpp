// Reading and writing whole files safely.
//
// write_file_atomic() is the one way configuration and state files are
// written: a unique temporary file beside the target, written, flushed to
// disk and renamed over it, so the target is always the old or the new
// content, never a mix. Temporary files that interrupted writes of the same
// target left behind are removed once they are older than
// kStaleTemporaryAge. Thread-safe; two writers of one target each leave a
// whole file, the later rename wins.
//
// On Windows a mode without group or other bits (0600, 0700) is an
// owner-only protected DACL: one entry, this user's, inherited by what is
// made inside a folder; any other mode leaves the folder's inherited
// access. The rename is MoveFileExW(REPLACE_EXISTING | WRITE_THROUGH),
// tried again for a moment while another program holds the target open.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "qv/base/result.hpp"

namespace qv::platform {

struct WriteOptions {
  // Permission bits of a newly created file (0600 for passwords, tokens and
  // session data). An existing target takes these bits too.
  unsigned mode = 0644;
  // Creates the parent folders first (make_private_folders).
  bool create_dirs = true;
};

// How old a temporary file of an interrupted write must be before the next
// write of the same target removes it. Another process of the suite may be
// writing that target right now; no write takes anywhere near this long.
inline constexpr std::chrono::minutes kStaleTemporaryAge{10};

// What no reader of ours takes in one piece unless it says otherwise.
inline constexpr std::uint64_t kDefaultMaxReadBytes = 64ull << 20;

// Why a file was not read.
enum class ReadFault {
  Missing,     // nothing by that name
  NotRegular,  // a folder, device, FIFO or socket, or a link to one: never opened for reading
  TooLarge,    // more bytes than the reader's bound
  Failed,      // the system refused; `why` gives its text
};

struct ReadFailure {
  ReadFault fault = ReadFault::Failed;
  std::string why;  // "not a regular file", "larger than 1 MiB", the system's text
};

// The whole content of `path` when it is a regular file (a link to one
// included) of at most `max_bytes`. Anything else is refused without being
// read: a FIFO or a device is never opened, so neither hangs nor floods
// the caller, and memory stays within the bound even for a file that grows
// while it is read.
tl::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path,
                                                         std::uint64_t max_bytes = kDefaultMaxReadBytes);

// read_regular_file with the failure as one text naming the file.
Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes = kDefaultMaxReadBytes);

// "1 MiB", "64 KiB", "300 bytes": a read bound as the user reads it.
std::string size_text(std::uint64_t bytes);

// Replaces `path` with `bytes` atomically (see above).
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               const WriteOptions& options = {});

// Creates `folder` and its missing parents, each 0700: configuration and
// log folders are nobody else's business. Folders that exist already are
// left as they are.
Result<void> make_private_folders(const std::filesystem::path& folder);

// Creates `folder` 0700 when it is missing (its parent must exist); one
// that exists must be a real folder, not a link, of this user, that nobody
// else can reach. Otherwise "<folder>: <why>". For folders in a place that
// other users can write, such as the temporary folder.
Result<void> make_own_folder(const std::filesystem::path& folder);

// Takes group and other access away from `folder` when it is a real folder
// (not a link) owned by us; anything else is left alone. False only when
// the change was refused.
bool restrict_folder(const std::filesystem::path& folder);

// Creates a new empty file "<prefix>XXXXXX" (a unique ending) in `folder`,
// mode 0600, never through a link, and gives its path. The caller removes
// it.
Result<std::filesystem::path> create_private_file(const std::filesystem::path& folder, const std::string& prefix);

// Appends `bytes` to `path`, creating it with `mode`.
Result<void> append_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

// Copies a damaged `path` aside as "<name>.bad-<YYYYmmdd-HHMMSS>" (a number
// is added when that name is taken) and returns the copy's path. The copy
// streams (any size, little memory) and keeps the original's permission
// bits (owner-only on Windows). An earlier copy of the same bytes is
// returned instead of a new one, so a file that stays damaged over many
// starts is kept once. Only a regular file is copied; anything else is an
// error and is never opened.
Result<std::filesystem::path> keep_damaged_copy(const std::filesystem::path& path);

// "<context>: <system's text for errno_value>".
std::string errno_text(const std::string& context, int errno_value);

}  // namespace qv::platform
