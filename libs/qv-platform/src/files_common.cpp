// The parts of files.hpp that no system is in.
#include <fmt/format.h>

#include "qv/platform/files.hpp"
#include "qv/base/path_text.hpp"

namespace qv::platform {

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024, kMiB = 1024 * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  if (bytes >= kKiB && bytes % kKiB == 0) return fmt::format("{} KiB", bytes / kKiB);
  return fmt::format("{} bytes", bytes);
}

Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto content = read_regular_file(path, max_bytes);
  if (!content) return fail(fmt::format("{}: {}", path_to_utf8(path), content.error().why));
  return std::move(*content);
}

}  // namespace qv::platform
