// The download of an accepted update: the installer streamed into this
// user's own download folder, its size and SHA-256 checked on the way.
//
// The folder is "QuelvaneTools" in the user's own temporary folder
// (platform::user_temp_folder()), both made 0700 and refused when they are
// a link, another user's or open to others: the shared temporary folder
// would otherwise let another user plant the file that is run. While
// downloading only "<file>.part" exists; the installer's own name appears
// only once it matched. Blocks its worker thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>

#include "qv/base/result.hpp"
#include "qv/ui/updates/catalog.hpp"

namespace qv::ui {

inline constexpr const char* kDownloadMismatch =
    "The downloaded file does not match the one published on the site. Nothing was installed.";

// Called after every block with the running byte total.
using DownloadProgress = std::function<void(std::uint64_t)>;

// "<temp_root>/QuelvaneTools", made and checked as above; "<folder>: <why>".
Result<std::filesystem::path> update_download_folder(const std::filesystem::path& temp_root);

// Downloads "<downloads>/<file>" (600 s in all) through one 64 KiB buffer,
// reading at most size + 1 bytes, and gives the verified installer's path,
// or the error text: the GET's own, "<path>: <why>" for the folders and
// the part file, "Download interrupted: <why>", a write or rename failure's
// text, or kDownloadMismatch (size or digest differ; no part file left).
Result<std::filesystem::path> download_update(const UpdateSite& site, const Entry& entry,
                                              const DownloadProgress& progress,
                                              const std::filesystem::path& temp_root);

}  // namespace qv::ui
