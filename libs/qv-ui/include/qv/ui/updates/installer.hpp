// Starting a verified installer.
//
// The installer gets its switches as an argument list and is started
// without a shell, so a root folder holding spaces, quotes or "$(...)"
// stays one argument. Nothing of ours ever stops it: it outlives the
// window and starts the application again.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::ui {

struct InstallerConstants {
  // How long run_installer waits for the installer to fail at once.
  static constexpr std::chrono::seconds kStartWait{2};
};

// "/SILENT", "/RELAUNCH=1" (or "/VERYSILENT" without relaunch), then
// "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-", "/NOCANCEL",
// "/DIR=<folder without trailing separators>", "/LOG=<log file>".
std::vector<std::string> installer_arguments(const std::filesystem::path& folder, const std::filesystem::path& log_file,
                                             bool relaunch);

// Makes the installer executable by this user only (0700) and starts it
// with the root folder and "<root>/logs/install-<id>.log" on a thread of
// its own, waiting at most `wait` for an early end. Nothing when the
// installer is taken to have started (still running, or ended with 0);
// otherwise the start error ("Could not start <path>: <why>") or "the
// installer ended with code <n>". GUI thread; blocks for up to `wait`.
std::optional<std::string> run_installer(const std::filesystem::path& installer, const std::filesystem::path& root,
                                         const std::string& app_id,
                                         std::chrono::milliseconds wait = InstallerConstants::kStartWait);

}  // namespace qv::ui
