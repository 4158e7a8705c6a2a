// The system's open-file dialog.
//
// Modal to the calling thread: it returns when the user has picked a file
// or cancelled. Windows: the common item dialog (IFileOpenDialog), COM
// initialised on the calling thread for the call when it was not already.
// Elsewhere: the desktop's dialog program (zenity, else kdialog), started
// without a shell; its answer goes through a file of ours that nobody
// else can read.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace qv::platform {

// Shows the dialog titled `title` (UTF-8), without file-type filters,
// starting in the system's default folder. The chosen file, or nothing
// when the user cancels or the system has no such dialog.
std::optional<std::filesystem::path> pick_open_file(const std::string& title);

}  // namespace qv::platform
