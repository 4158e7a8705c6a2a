#include "qv/testing/remove_tree.hpp"

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <system_error>
#include <thread>
#include <vector>
#endif

namespace qv::testing {
namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

// One pass over `path`: its entries first, then itself. Whatever is held
// open elsewhere stays for the next pass.
void remove_once(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return;
  if (fs::is_directory(status)) {
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    for (const auto& entry : entries) remove_once(entry);
    ::RemoveDirectoryW(path.c_str());
    return;
  }
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);  // a read-only file cannot be deleted
  if (!::DeleteFileW(path.c_str())) ::RemoveDirectoryW(path.c_str());  // a link to a folder
}

}  // namespace

void remove_tree(const fs::path& path) noexcept {
  // A file deleted while someone holds it open goes only when they close it.
  constexpr auto kPatience = std::chrono::seconds(10);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  std::error_code ec;
  for (;;) {
    try {
      remove_once(path);
    } catch (...) {  // a path's allocation: nothing a test's end can mend
    }
    if (!fs::exists(fs::symlink_status(path, ec)) || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

#else

void remove_tree(const fs::path& path) noexcept {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

#endif

}  // namespace qv::testing
