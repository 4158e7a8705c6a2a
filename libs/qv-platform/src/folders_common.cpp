// The parts of folders.hpp that no system is in: the executable's path
// as a plain value, and the font search over whatever font_folders() the
// system names.
#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

#include "qv/base/path_text.hpp"
#include "qv/platform/folders.hpp"

namespace qv::platform {
namespace fs = std::filesystem;

namespace {

bool same_ascii_ci(std::string a, std::string b) {
  auto lower = [](std::string& s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  };
  lower(a);
  lower(b);
  return a == b;
}

// The first file in `folder` (searched recursively) named `name`, ignoring
// ASCII case, as font file names on Windows are.
std::optional<fs::path> find_in(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && same_ascii_ci(path_to_utf8(it->path().filename()), name)) return it->path();
  }
  return std::nullopt;
}

}  // namespace

fs::path executable_path() {
  auto path = find_executable_path();
  return path ? *path : fs::path();
}

std::optional<fs::path> find_font(const std::string& windows_name, const std::vector<std::string>& fallbacks) {
  const auto folders = font_folders();
  for (const auto& folder : folders) {
    if (auto hit = find_in(folder, windows_name)) return hit;
  }
  for (const auto& name : fallbacks) {
    for (const auto& folder : folders) {
      if (auto hit = find_in(folder, name)) return hit;
    }
  }
  return std::nullopt;
}

}  // namespace qv::platform
