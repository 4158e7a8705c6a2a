#include "qv/config/file_stamp.hpp"

#include <system_error>

namespace qv::config {

FileStamp file_stamp(const std::filesystem::path& path) {
  std::error_code error;
  const auto modified = std::filesystem::last_write_time(path, error);
  if (error) return {};
  return {modified};
}

}  // namespace qv::config
