// Reading and writing whole files safely.
//
// write_file_atomic() is the one way configuration and state files are
// written: a unique temporary file beside the target, written, flushed to
// disk and renamed over it, so the target is always the old or the new
// content, never a mix. Thread-safe; two writers of one target each leave a
// whole file, the later rename wins.
#pragma once
#include <filesystem>
#include <string>

#include "qv/base/result.hpp"

namespace qv::platform {

struct WriteOptions {
  // Permission bits of a newly created file (0600 for passwords, tokens and
  // session data). An existing target takes these bits too.
  unsigned mode = 0644;
  // Creates the parent folders first.
  bool create_dirs = true;
};

// The whole content of `path`, or an error text naming the file.
Result<std::string> read_file(const std::filesystem::path& path);

// Replaces `path` with `bytes` atomically (see above).
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               const WriteOptions& options = {});

// Appends `bytes` to `path`, creating it with `mode`.
Result<void> append_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

// Copies a damaged `path` aside as "<name>.bad-<YYYYmmdd-HHMMSS>" (a number
// is added when that name is taken) and returns the copy's path.
Result<std::filesystem::path> keep_damaged_copy(const std::filesystem::path& path);

// "<context>: <system's text for errno_value>".
std::string errno_text(const std::string& context, int errno_value);

}  // namespace qv::platform
