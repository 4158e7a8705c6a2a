// A path as UTF-8 text for messages, on every system (path::string() reads
// the ANSI code page on Windows).
#pragma once
#include <filesystem>
#include <string>

#ifdef _WIN32
#include "win32_text.hpp"
#endif

namespace qv::platform {

inline std::string text_of(const std::filesystem::path& path) {
#ifdef _WIN32
  return win32::path_text(path);
#else
  return path.string();
#endif
}

}  // namespace qv::platform
