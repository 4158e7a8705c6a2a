// The permission bits that the POSIX tests of private files and folders
// check. POSIX only.
#pragma once
#ifndef _WIN32
#include <sys/stat.h>

#include <filesystem>

namespace qv::platform {

// The permission bits of `path` itself (a link is not followed), the
// set-id and sticky bits included; 0 when it cannot be read.
inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

}  // namespace qv::platform
#endif
