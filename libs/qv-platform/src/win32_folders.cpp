// Windows backend of folders.hpp: the module's own path, the environment
// and the folders that the system names through it.
#include <windows.h>

#include <string>
#include <system_error>

#include "qv/platform/folders.hpp"
#include "win32_text.hpp"

namespace qv::platform {
namespace fs = std::filesystem;
using win32::narrow;
using win32::widen;

namespace {

// The value of a variable as the system holds it (UTF-16); nothing when
// unset or empty.
std::optional<std::wstring> env_wide(const std::wstring& name) {
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(0);
    const DWORD length = ::GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return std::nullopt;  // unset, or set to nothing
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // too small: `length` counts the terminating zero
  }
}

fs::path env_folder(const wchar_t* name, const fs::path& otherwise) {
  if (auto value = env_wide(name)) return fs::path(*value);
  return otherwise;
}

fs::path user_profile() { return env_folder(L"USERPROFILE", fs::path()); }

fs::path windows_folder() { return env_folder(L"WINDIR", fs::path(L"C:\\Windows")); }

fs::path temp_folder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(std::size(buffer)), buffer);
  if (length == 0 || length >= std::size(buffer)) return fs::path(L"C:\\Windows\\Temp");
  fs::path path(std::wstring(buffer, length));
  // "C:\Users\me\AppData\Local\Temp\": the same folder without the last separator.
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
  return path;
}

}  // namespace

Result<fs::path> find_executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    const DWORD error = ::GetLastError();
    if (length == 0) return fail(win32::error_text(error));
    if (length < buffer.size() && error != ERROR_INSUFFICIENT_BUFFER) {
      buffer.resize(length);
      return fs::path(buffer);
    }
    if (buffer.size() >= 32768) return fail(win32::error_text(ERROR_INSUFFICIENT_BUFFER));
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> env(const std::string& name) {
  auto value = env_wide(widen(name));
  if (!value) return std::nullopt;
  return narrow(*value);
}

fs::path known_folder(KnownFolder which) {
  switch (which) {
    case KnownFolder::UserProfile:
      return user_profile();
    case KnownFolder::LocalAppData: {
      const fs::path profile = user_profile();
      return env_folder(L"LocalAppData", profile.empty() ? temp_folder() : profile / L"AppData" / L"Local");
    }
    case KnownFolder::ProgramFiles:
      return env_folder(L"ProgramFiles", fs::path(L"C:\\Program Files"));
    case KnownFolder::ProgramFilesX86:
      return env_folder(L"ProgramFiles(x86)", fs::path(L"C:\\Program Files (x86)"));
    case KnownFolder::Windows:
      return windows_folder();
    case KnownFolder::Temp:
      return temp_folder();
  }
  return temp_folder();
}

fs::path user_temp_folder() { return temp_folder() / L"quelvane"; }

Result<void> set_working_dir(const fs::path& dir) {
  if (!::SetCurrentDirectoryW(dir.c_str())) return fail(win32::error_text(win32::path_text(dir), ::GetLastError()));
  return {};
}

std::optional<fs::path> old_install_config_folder() { return std::nullopt; }

std::vector<fs::path> font_folders() {
  std::vector<fs::path> found;
  const fs::path fonts = windows_folder() / L"Fonts";
  std::error_code ec;
  if (fs::is_directory(fonts, ec)) found.push_back(fonts);
  return found;
}

}  // namespace qv::platform
