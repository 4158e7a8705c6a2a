// A fresh folder per test, removed afterwards.
//
// The folder gets a random name under the system's temporary folder and is
// created exclusively (create_directory reports an existing folder), so two
// tests never share one; it is owner-only, as mkdtemp makes it (on Windows
// through its DACL, see owner_only.hpp).
// make_unique_folder() is the same for folders kept by a stand-in.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "qv/testing/remove_tree.hpp"
#ifdef _WIN32
#include "qv/testing/owner_only.hpp"
#endif

namespace qv::testing {

// Creates a new folder "<prefix><random>" in `base` and gives its path;
// an error text when none could be made.
inline std::optional<std::filesystem::path> make_unique_folder(const std::filesystem::path& base,
                                                               const std::string& prefix, std::string* why = nullptr) {
  // random_device alone may be deterministic on some runtimes: mix in the
  // clock and a counter.
  static std::atomic<std::uint64_t> counter{0};
  std::random_device device;
  std::uint64_t seed = (std::uint64_t{device()} << 32) ^ device();
  seed ^= static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  seed += counter.fetch_add(0x9E3779B97F4A7C15ull);
  std::mt19937_64 random(seed);
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 12; ++i) name += kDigits[random() % 36];
    const std::filesystem::path folder = base / name;
    std::error_code ec;
#ifdef _WIN32
    if (create_owner_only_folder(folder)) return folder;
    if (!std::filesystem::exists(folder, ec)) ec = std::make_error_code(std::errc::permission_denied);
#else
    if (std::filesystem::create_directory(folder, ec)) {
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                   ec);
      return folder;
    }
#endif
    if (ec) {
      if (why != nullptr) *why = "cannot create a folder in " + base.string() + ": " + ec.message();
      return std::nullopt;
    }
  }
  if (why != nullptr) *why = "no free folder name in " + base.string();
  return std::nullopt;
}

class TempDir {
 public:
  TempDir() {
    std::string why;
    auto folder = make_unique_folder(std::filesystem::temp_directory_path(), "qv-test-", &why);
    if (!folder) throw std::runtime_error(why);
    path_ = std::move(*folder);
  }
  ~TempDir() { remove_tree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace qv::testing
