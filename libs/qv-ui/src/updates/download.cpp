#include "qv/ui/updates/download.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include "qv/base/path_text.hpp"
#include "qv/platform/files.hpp"
#include "qv/ui/hex_text.hpp"

namespace qv::ui {
namespace fs = std::filesystem;

Result<fs::path> update_download_folder(const fs::path& temp_root) {
  if (auto made = platform::make_own_folder(temp_root); !made) return fail(made.error());
  const fs::path folder = temp_root / "QuelvaneTools";
  if (auto made = platform::make_own_folder(folder); !made) return fail(made.error());
  return folder;
}

Result<fs::path> download_update(const UpdateSite& site, const Entry& entry, const DownloadProgress& progress,
                                 const fs::path& temp_root) {
  const auto folder = update_download_folder(temp_root);
  if (!folder) return fail(folder.error());
  const fs::path target = *folder / path_from_utf8(entry.file);
  const fs::path part = *folder / path_from_utf8(fmt::format("{}.part", entry.file));
  const std::string url = fmt::format("{}/{}", downloads_base_url(site), entry.file);
  if (sodium_init() < 0) return fail("SHA-256 is not available");

  // A stream rather than fopen(): it takes the path as the system names it
  // (UTF-16 on Windows).
  std::optional<std::ofstream> file;
  // Opens the part file unless it is open; why it could not be opened.
  const auto open_part = [&]() -> std::optional<std::string> {
    if (file) return std::nullopt;
    file.emplace(part, std::ios::binary | std::ios::trunc);
    if (*file) return std::nullopt;
    return platform::errno_text(path_to_utf8(part), errno);
  };
  std::optional<std::string> open_error;
  std::optional<std::string> write_error;
  crypto_hash_sha256_state digest;
  crypto_hash_sha256_init(&digest);
  std::uint64_t allowed = entry.size + 1;  // one byte more tells a longer body
  std::uint64_t total = 0;
  const auto end = http_get(site, url, UpdateTimeouts::kInstaller, [&](std::span<const std::uint8_t> block) {
    // Opened with the first block, after the answer was known good, so a
    // refused download leaves no empty part file behind.
    if (auto error = open_part()) {
      open_error = std::move(error);
      return false;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), allowed));
    crypto_hash_sha256_update(&digest, block.data(), n);
    if (!file->write(reinterpret_cast<const char*>(block.data()), std::streamsize(n))) {
      write_error = std::strerror(errno);
      return false;
    }
    total += n;
    allowed -= n;
    progress(total);
    return allowed > 0;
  });
  if (end.error) return fail(*end.error);
  if (open_error) return fail(*open_error);
  if (write_error) return fail(*write_error);
  if (end.body_error) return fail(fmt::format("Download interrupted: {}", *end.body_error));
  // An empty body: the part file still is what was received.
  if (auto error = open_part()) return fail(*error);
  if (!file->flush()) return fail(std::strerror(errno));
  file.reset();

  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&digest, hash);
  std::string hex;
  hex_text(std::span<const std::uint8_t>(hash, sizeof hash), hex);
  std::error_code ec;
  if (total != entry.size || hex != entry.sha256) {
    fs::remove(part, ec);
    return fail(kDownloadMismatch);
  }
  fs::remove(target, ec);
  fs::rename(part, target, ec);
  if (ec) return fail(ec.message());
  return target;
}

}  // namespace qv::ui
