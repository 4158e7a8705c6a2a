#include "qv/ui/updates/download.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "qv/platform/files.hpp"
#include "qv/ui/hex_text.hpp"

namespace qv::ui {
namespace fs = std::filesystem;

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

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
  const fs::path target = *folder / entry.file;
  const fs::path part = *folder / fmt::format("{}.part", entry.file);
  const std::string url = fmt::format("{}/{}", downloads_base_url(site), entry.file);
  if (sodium_init() < 0) return fail("SHA-256 is not available");

  std::unique_ptr<std::FILE, FileCloser> file;
  std::optional<std::string> open_error;
  std::optional<std::string> write_error;
  crypto_hash_sha256_state digest;
  crypto_hash_sha256_init(&digest);
  std::uint64_t allowed = entry.size + 1;  // one byte more tells a longer body
  std::uint64_t total = 0;
  const auto end = http_get(site, url, UpdateTimeouts::kInstaller, [&](std::span<const std::uint8_t> block) {
    if (!file) {
      // Opened with the first block, after the answer was known good, so a
      // refused download leaves no empty part file behind.
      file.reset(std::fopen(part.c_str(), "wb"));
      if (!file) {
        open_error = platform::errno_text(part.string(), errno);
        return false;
      }
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), allowed));
    crypto_hash_sha256_update(&digest, block.data(), n);
    if (std::fwrite(block.data(), 1, n, file.get()) != n) {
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
  if (!file) {
    // An empty body: the part file still is what was received.
    file.reset(std::fopen(part.c_str(), "wb"));
    if (!file) return fail(platform::errno_text(part.string(), errno));
  }
  if (std::fflush(file.get()) != 0) return fail(std::strerror(errno));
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
