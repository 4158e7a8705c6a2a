// What is known of a shared file at one moment: whether its metadata could
// be read, and then its last modification time.
//
// The Settings window keeps the stamps of the files it opened to notice at
// Save that another application wrote them meanwhile; the application's
// live reload compares them once a second. Only equality matters. Plain
// values; any thread.
#pragma once
#include <filesystem>
#include <optional>

namespace qv::config {

struct FileStamp {
  std::optional<std::filesystem::file_time_type> modified;  // none: missing or unreadable

  // Equal when both are absent, or both present with the same time.
  bool operator==(const FileStamp&) const = default;
};

// The stamp of `path` now; never fails (an error gives the absent stamp).
FileStamp file_stamp(const std::filesystem::path& path);

}  // namespace qv::config
