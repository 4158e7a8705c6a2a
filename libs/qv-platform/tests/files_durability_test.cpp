// A power cut keeps only what was flushed to disk. This program stands
// between write_file_atomic() and the C library's fsync() and rename()
// (defined here, they take precedence over the library's), notes which
// files were flushed at which size, and checks that every rename puts a
// fully flushed file in place: otherwise a crash after the rename could
// leave an empty or partial target. On Windows the write reports its
// flushes and moves to an observer instead.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qv/platform/files.hpp"
#include "qv/testing/temp_dir.hpp"
#include "win32_file_steps.hpp"
#include "win32_text.hpp"

namespace qv::platform {
namespace {

TEST(WriteFileAtomicDurability, EveryMovedFileWasFlushedWhole) {
  qv::testing::TempDir dir;
  std::mutex mutex;
  std::map<std::filesystem::path, std::uint64_t> flushed;  // temporary file -> size at its flush
  std::vector<std::string> unflushed;
  int moves = 0;
  win32::set_file_step_observer([&](win32::FileStep step, const std::filesystem::path& temp, std::uint64_t size) {
    std::lock_guard lock(mutex);
    if (step == win32::FileStep::Flushed) {
      flushed[temp] = size;
      return;
    }
    ++moves;
    auto it = flushed.find(temp);
    if (it == flushed.end() || it->second != size) unflushed.push_back(win32::path_text(temp));
  });
  ASSERT_TRUE(write_file_atomic(dir / "a.json", std::string(1 << 20, 'x')));
  ASSERT_TRUE(write_file_atomic(dir / "a.json", "short"));
  ASSERT_TRUE(write_file_atomic(dir / "b" / "c.json", "", {.mode = 0600}));
  win32::set_file_step_observer({});
  EXPECT_EQ(moves, 3);
  EXPECT_TRUE(unflushed.empty()) << "moved before flushing: " << unflushed.front();
  EXPECT_EQ(*read_file(dir / "a.json"), "short");
}

}  // namespace
}  // namespace qv::platform
#else
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qv/platform/files.hpp"
#include "qv/testing/temp_dir.hpp"

namespace {

struct Seam {
  std::mutex mutex;
  bool recording = false;
  std::map<ino_t, off_t> flushed_size;  // inode -> size at its last fsync
  std::vector<std::string> unflushed_renames;
  int renames = 0;
};

Seam& seam() {
  static Seam s;
  return s;
}

}  // namespace

extern "C" int fsync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  const int result = real(fd);
  struct stat info {};
  if (result == 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::lock_guard lock(seam().mutex);
    if (seam().recording) seam().flushed_size[info.st_ino] = info.st_size;
  }
  return result;
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
  struct stat info {};
  if (::stat(from, &info) == 0) {
    std::lock_guard lock(seam().mutex);
    if (seam().recording) {
      ++seam().renames;
      auto it = seam().flushed_size.find(info.st_ino);
      if (it == seam().flushed_size.end() || it->second != info.st_size) seam().unflushed_renames.push_back(to);
    }
  }
  return real(from, to);
}

namespace qv::platform {
namespace {

TEST(WriteFileAtomicDurability, EveryRenamedFileWasFlushedWhole) {
  qv::testing::TempDir dir;
  {
    std::lock_guard lock(seam().mutex);
    seam().recording = true;
  }
  ASSERT_TRUE(write_file_atomic(dir / "a.json", std::string(1 << 20, 'x')));
  ASSERT_TRUE(write_file_atomic(dir / "a.json", "short"));
  ASSERT_TRUE(write_file_atomic(dir / "b" / "c.json", "", {.mode = 0600}));
  std::lock_guard lock(seam().mutex);
  seam().recording = false;
  EXPECT_EQ(seam().renames, 3);
  EXPECT_TRUE(seam().unflushed_renames.empty()) << "renamed before flushing: " << seam().unflushed_renames.front();
}

}  // namespace
}  // namespace qv::platform
#endif  // _WIN32
