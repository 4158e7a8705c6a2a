// A fresh folder per test, removed afterwards.
//
// The folder gets a random name under the system's temporary folder and is
// created exclusively (create_directory reports an existing folder), so two
// tests never share one; on POSIX it is made owner-only, as mkdtemp would.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qv::testing {

class TempDir {
 public:
  TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::mt19937_64 random(seed());
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = "qv-test-";
      for (int i = 0; i < 12; ++i) name += kDigits[random() % 36];
      std::error_code ec;
      if (std::filesystem::create_directory(base / name, ec)) {
        path_ = base / name;
#ifndef _WIN32
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
#endif
        return;
      }
      if (ec) throw std::runtime_error("cannot create a folder in " + base.string() + ": " + ec.message());
    }
    throw std::runtime_error("no free temporary folder name in " + base.string());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  // random_device alone may be deterministic on some runtimes: mix in the
  // clock and this object's address.
  std::uint64_t seed() const {
    std::random_device device;
    std::uint64_t value = (std::uint64_t{device()} << 32) ^ device();
    value ^= static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    value ^= reinterpret_cast<std::uintptr_t>(this);
    return value;
  }

  std::filesystem::path path_;
};

}  // namespace qv::testing
