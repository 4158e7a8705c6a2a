// The executable's location, the environment and the known folders.
//
// The program names its folders after the Windows ones: on Windows they come
// from the environment as the system sets it; elsewhere each maps to its
// usual counterpart (known_folder()). Paths are the system's own (UTF-16 on
// Windows); texts are UTF-8. Thread-safe.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qv/base/result.hpp"

namespace qv::platform {

// The full path of the running executable; empty when the system cannot
// tell it.
std::filesystem::path executable_path();

// The same, or the system's text of why it is unknown.
Result<std::filesystem::path> find_executable_path();

// The value of environment variable `name`; nothing when unset or empty.
std::optional<std::string> env(const std::string& name);

// Windows: the variable named first (a fall-back when it is unset).
// Elsewhere: the folder after the colon.
enum class KnownFolder {
  UserProfile,     // USERPROFILE (none: empty, so paths under it are relative
                   // to the working directory): $HOME
  LocalAppData,    // LocalAppData (USERPROFILE\AppData\Local): $XDG_DATA_HOME or ~/.local/share
  ProgramFiles,    // ProgramFiles (C:\Program Files): /opt
  ProgramFilesX86, // ProgramFiles(x86) (C:\Program Files (x86)): /usr/lib
  Windows,         // WINDIR (C:\Windows; its "Fonts" child is font_folders()): /usr/share
  Temp,            // the user's temporary folder (GetTempPathW): $TMPDIR or /tmp
};

// The folder standing in for `which`. Never empty, but for UserProfile on
// Windows when USERPROFILE is unset.
std::filesystem::path known_folder(KnownFolder which);

// This user's own folder inside the temporary folder: "quelvane-<uid>" in
// known_folder(Temp) ("quelvane" on Windows, whose temporary folder is the
// user's own already). Only the path; make_own_folder() makes it.
std::filesystem::path user_temp_folder();

// Changes the process's working directory; otherwise "<dir>: <the system's
// text>".
Result<void> set_working_dir(const std::filesystem::path& dir);

// The configuration folder of the program's old stand-alone install, whose
// calibration can be imported; none where no such install can exist (on
// this system there is none).
std::optional<std::filesystem::path> old_install_config_folder();

// The system's font folders, most specific first, those that exist.
std::vector<std::filesystem::path> font_folders();

// Finds a font file by its Windows file name ("segoeui.ttf") or, failing
// that, the first of `fallbacks` (file names) found in font_folders().
std::optional<std::filesystem::path> find_font(const std::string& windows_name,
                                               const std::vector<std::string>& fallbacks);

}  // namespace qv::platform
