// POSIX backend of folders.hpp: /proc/self/exe, the XDG folders and the
// usual font folders stand in for the Windows ones.
#include "qv/platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "qv/platform/files.hpp"

namespace qv::platform {
namespace fs = std::filesystem;

namespace {

fs::path home_folder() {
  if (auto home = env("HOME")) return *home;
  // No HOME (a service start): the password database knows the folder.
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return found->pw_dir;
  }
  return ".";
}

fs::path temp_folder() {
  if (auto tmp = env("TMPDIR")) return *tmp;
  return "/tmp";
}

}  // namespace

Result<fs::path> find_executable_path() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return path;
}

std::optional<std::string> env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

fs::path known_folder(KnownFolder which) {
  switch (which) {
    case KnownFolder::UserProfile:
      return home_folder();
    case KnownFolder::LocalAppData:
      if (auto data = env("XDG_DATA_HOME")) return *data;
      return home_folder() / ".local" / "share";
    case KnownFolder::ProgramFiles:
      return "/opt";
    case KnownFolder::ProgramFilesX86:
      return "/usr/lib";
    case KnownFolder::Windows:
      return "/usr/share";
    case KnownFolder::Temp:
      return temp_folder();
  }
  return temp_folder();
}

fs::path user_temp_folder() { return temp_folder() / ("quelvane-" + std::to_string(::getuid())); }

Result<void> set_working_dir(const fs::path& dir) {
  if (::chdir(dir.c_str()) != 0) return fail(errno_text(dir.string(), errno));
  return {};
}

std::optional<fs::path> old_install_config_folder() { return std::nullopt; }

std::vector<fs::path> font_folders() {
  const fs::path home = home_folder();
  std::vector<fs::path> candidates = {home / ".local" / "share" / "fonts", home / ".fonts",
                                      "/usr/local/share/fonts", "/usr/share/fonts"};
  if (auto data = env("XDG_DATA_HOME")) candidates.insert(candidates.begin(), fs::path(*data) / "fonts");
  std::vector<fs::path> found;
  for (const auto& folder : candidates) {
    std::error_code ec;
    if (fs::is_directory(folder, ec) && std::find(found.begin(), found.end(), folder) == found.end()) {
      found.push_back(folder);
    }
  }
  return found;
}

}  // namespace qv::platform
