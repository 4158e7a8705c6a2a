#include "qv/platform/files.hpp"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>

#include "qv/platform/process.hpp"
#include "win32_child.hpp"
#include "win32_security.hpp"
#else
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <thread>

#include "qv/base/path_text.hpp"
#include "qv/testing/environment.hpp"
#include "qv/testing/temp_dir.hpp"
#include "file_mode.hpp"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;
using qv::testing::TempDir;

#ifndef _WIN32
// Makes `p` itself (a link is not followed) `age` old.
void set_age(const fs::path& p, std::chrono::minutes age) {
  const auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - age);
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}
#endif

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileAtomic, ReplacesContentAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto target = dir / "sub" / "settings.json";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  ASSERT_TRUE(write_file_atomic(target, "new content"));
  EXPECT_EQ(*read_file(target), "new content");
  EXPECT_EQ(names_in(dir / "sub"), std::vector<std::string>{"settings.json"});
}

TEST(WriteFileAtomic, FailureLeavesTargetUntouched) {
  TempDir dir;
  const auto target = dir / "x.json";
  ASSERT_TRUE(write_file_atomic(target, "kept"));
  // Without create_dirs a missing folder fails.
  EXPECT_FALSE(write_file_atomic(dir / "missing" / "y.json", "z", {.create_dirs = false}));
  // Failures that root meets too: a parent that is a file (no temporary
  // file can be made beside the target), a target that is a folder (the
  // rename fails once the temporary file is written).
  const auto folder_target = dir / "folder.json";
  fs::create_directory(folder_target);
  std::ofstream(folder_target / "inside") << "kept";
  struct Case {
    const char* what;
    fs::path path;
  } cases[] = {{"a parent that is a file", target / "y.json"}, {"a target that is a folder", folder_target}};
  for (const auto& c : cases) {
    auto r = write_file_atomic(c.path, "lost");
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().find(c.path.parent_path().string()), std::string::npos) << c.what << ": " << r.error();
  }
  EXPECT_EQ(*read_file(target), "kept");
  EXPECT_EQ(*read_file(folder_target / "inside"), "kept");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2u) << "a temporary file was left behind";
}

// Two writers of one target never meet in one temporary file: every read
// sees one writer's whole content.
TEST(WriteFileAtomic, ConcurrentWritersEachLeaveAWholeFile) {
  TempDir dir;
  const auto target = dir / "shared.json";
  const std::string a(200000, 'a'), b(150000, 'b');
  std::atomic<bool> bad{false};
  auto writer = [&](const std::string& content) {
    for (int i = 0; i < 30; ++i) {
      if (!write_file_atomic(target, content)) bad = true;
    }
  };
  std::thread t1(writer, a), t2(writer, b);
  for (int i = 0; i < 50; ++i) {
    auto now = read_file(target);
    if (now && *now != a && *now != b) bad = true;
  }
  t1.join();
  t2.join();
  EXPECT_FALSE(bad);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"shared.json"});
}

#ifndef _WIN32
// A writer process killed at any moment leaves the old or the new content.
TEST(WriteFileAtomic, WriterKilledMidWriteLeavesOldOrNew) {
  TempDir dir;
  const auto target = dir / "accounts.json";
  const std::string old_content(4 << 20, 'o');
  const std::string new_content(4 << 20, 'n');
  for (int round = 0; round < 8; ++round) {
    ASSERT_TRUE(write_file_atomic(target, old_content));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        write_file_atomic(target, new_content);
        write_file_atomic(target, old_content);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    auto content = read_file(target);
    ASSERT_TRUE(content);
    EXPECT_TRUE(*content == old_content || *content == new_content) << "round " << round << ": mixed content";
  }
}

TEST(MakePrivateFolders, NewFoldersAreTheUsersOnlyAndExistingOnesStay) {
  TempDir dir;
  fs::create_directory(dir / "shared");
  fs::permissions(dir / "shared", fs::perms(0755));
  ASSERT_TRUE(make_private_folders(dir / "shared" / "config" / "deep"));
  EXPECT_EQ(mode_of(dir / "shared"), 0755u);
  EXPECT_EQ(mode_of(dir / "shared" / "config"), 0700u);
  EXPECT_EQ(mode_of(dir / "shared" / "config" / "deep"), 0700u);
  // The folders of an atomic write's target are made the same way.
  ASSERT_TRUE(write_file_atomic(dir / "logs" / "x.json", "{}"));
  EXPECT_EQ(mode_of(dir / "logs"), 0700u);
  // A file in the way is an error naming the path.
  ASSERT_TRUE(write_file_atomic(dir / "file", ""));
  auto blocked = make_private_folders(dir / "file" / "sub");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find((dir / "file").string()), std::string::npos) << blocked.error();

  // restrict_folder closes a folder of ours and leaves links alone.
  fs::create_directory_symlink(dir / "shared", dir / "link");
  EXPECT_TRUE(restrict_folder(dir / "link"));
  EXPECT_EQ(mode_of(dir / "shared"), 0755u);
  EXPECT_TRUE(restrict_folder(dir / "shared"));
  EXPECT_EQ(mode_of(dir / "shared"), 0700u);
  EXPECT_TRUE(restrict_folder(dir / "missing"));
}

// Only a regular file of at most the bound is read; a FIFO or a device is
// refused before it is opened, so nothing waits for a writer or reads
// without end, and neither is ever copied aside.
TEST(ReadRegularFile, RefusesWhatIsNoRegularFileWithinTheBound) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink(dir / "fifo", dir / "fifo-link");
  fs::create_directory(dir / "folder");
  ASSERT_TRUE(write_file_atomic(dir / "small", "12345"));
  ASSERT_TRUE(write_file_atomic(dir / "large", std::string(2000, 'x')));
  fs::create_symlink(dir / "small", dir / "small-link");
  struct Case {
    const char* name;
    ReadFault fault;  // Failed: read fine
    const char* why;
  } cases[] = {
      {"missing", ReadFault::Missing, "No such file or directory"},
      {"fifo", ReadFault::NotRegular, "not a regular file"},
      {"fifo-link", ReadFault::NotRegular, "not a regular file"},
      {"zero", ReadFault::NotRegular, "not a regular file"},
      {"folder", ReadFault::NotRegular, "not a regular file"},
      {"large", ReadFault::TooLarge, "larger than 1 KiB"},
      {"small", ReadFault::Failed, ""},
      {"small-link", ReadFault::Failed, ""},
  };
  for (const auto& c : cases) {
    const auto read = read_regular_file(dir / c.name, 1024);
    if (c.fault == ReadFault::Failed) {
      ASSERT_TRUE(read) << c.name << ": " << read.error().why;
      EXPECT_EQ(*read, "12345");
      continue;
    }
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().fault, c.fault) << c.name;
    EXPECT_EQ(read.error().why, c.why) << c.name;
    if (c.fault == ReadFault::NotRegular) {
      EXPECT_FALSE(keep_damaged_copy(dir / c.name)) << c.name;
    }
  }
  // What is over the bound is copied aside whole, in pieces.
  auto copy = keep_damaged_copy(dir / "large");
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(read_file(*copy)->size(), 2000u);
  EXPECT_EQ(size_text(8u << 20), "8 MiB");
  EXPECT_EQ(size_text(300), "300 bytes");
}

#endif  // !_WIN32

#ifdef _WIN32
// Wine keeps no access list of its own: it derives one from the file's
// mode when the file is made, and neither inherits entries nor takes a
// DACL set later.
using qv::testing::running_under_wine;

// Owner-only, as 0600 files and 0700 folders are elsewhere.
bool private_to_us(const fs::path& p) { return win32::owned_by_us(p) && win32::only_we_can_reach(p); }

void set_age(const fs::path& p, std::chrono::minutes age) {
  HANDLE h = ::CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t{};
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart -= static_cast<std::uint64_t>(std::chrono::seconds(age).count()) * 10000000ull;
  const FILETIME when{t.LowPart, t.HighPart};
  EXPECT_TRUE(::SetFileTime(h, nullptr, &when, &when));
  ::CloseHandle(h);
}

// A writer process killed at any moment leaves the old or the new content.
TEST(WriteFileAtomic, WriterKilledMidWriteLeavesOldOrNew) {
  TempDir dir;
  const auto target = dir / "accounts.json";
  const std::string old_content = testing_child::large('o');
  const std::string new_content = testing_child::large('n');
  testing_child::set_mode("write-loop:" + win32::path_text(target));
  for (int round = 0; round < 6; ++round) {
    ASSERT_TRUE(write_file_atomic(target, old_content));
    auto child = start_process(executable_path(), {});
    ASSERT_TRUE(child) << child.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + 40 * round));
    kill_process(*child, std::chrono::milliseconds(0));
    ASSERT_FALSE(process_alive(*child));
    auto content = read_file(target);
    ASSERT_TRUE(content) << content.error();
    EXPECT_TRUE(*content == old_content || *content == new_content) << "round " << round << ": mixed content";
  }
  testing_child::set_mode("");
}

TEST(MakePrivateFolders, NewFoldersAreTheUsersOnlyAndExistingOnesStay) {
  TempDir dir;
  fs::create_directory(dir / "shared");
  ASSERT_TRUE(make_private_folders(dir / "shared" / "config" / "deep"));
  EXPECT_FALSE(private_to_us(dir / "shared"));
  EXPECT_TRUE(private_to_us(dir / "shared" / "config"));
  EXPECT_TRUE(private_to_us(dir / "shared" / "config" / "deep"));
  // What is made inside a private folder is private too.
  ASSERT_TRUE(write_file_atomic(dir / "shared" / "config" / "plain.json", "{}"));
  if (!running_under_wine()) {
    EXPECT_TRUE(private_to_us(dir / "shared" / "config" / "plain.json"));
  }
  ASSERT_TRUE(write_file_atomic(dir / "logs" / "x.json", "{}"));
  EXPECT_TRUE(private_to_us(dir / "logs"));
  ASSERT_TRUE(write_file_atomic(dir / "file", ""));
  auto blocked = make_private_folders(dir / "file" / "sub");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find(win32::path_text(dir / "file")), std::string::npos) << blocked.error();

  // restrict_folder closes a folder of ours; make_own_folder accepts only
  // a folder closed to others.
  EXPECT_FALSE(make_own_folder(dir / "shared"));
  EXPECT_TRUE(restrict_folder(dir / "shared"));
  if (!running_under_wine()) {
    EXPECT_TRUE(private_to_us(dir / "shared"));
    EXPECT_TRUE(make_own_folder(dir / "shared"));
  }
  EXPECT_TRUE(make_own_folder(dir / "own"));
  EXPECT_TRUE(private_to_us(dir / "own"));
  EXPECT_TRUE(restrict_folder(dir / "missing"));
  auto file_in_the_way = make_own_folder(dir / "file");
  ASSERT_FALSE(file_in_the_way);
  EXPECT_NE(file_in_the_way.error().find("not a folder"), std::string::npos) << file_in_the_way.error();
}

// Only a regular file of at most the bound is read: a folder, a device or
// a pipe is refused without being read, so nothing waits or floods.
TEST(ReadRegularFile, RefusesWhatIsNoRegularFileWithinTheBound) {
  TempDir dir;
  const std::wstring pipe_name = L"\\\\.\\pipe\\qv-platform-test-" + std::to_wstring(::GetCurrentProcessId());
  HANDLE pipe = ::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  fs::create_directory(dir / "folder");
  ASSERT_TRUE(write_file_atomic(dir / "small", "12345"));
  ASSERT_TRUE(write_file_atomic(dir / "large", std::string(2000, 'x')));
  struct Case {
    fs::path path;
    ReadFault fault;  // Failed: read fine
  } cases[] = {
      {dir / "missing", ReadFault::Missing},   {dir / "missing" / "below", ReadFault::Missing},
      {fs::path(pipe_name), ReadFault::NotRegular}, {fs::path(L"NUL"), ReadFault::NotRegular},
      {dir / "folder", ReadFault::NotRegular}, {dir / "large", ReadFault::TooLarge},
      {dir / "small", ReadFault::Failed},
  };
  for (const auto& c : cases) {
    const auto read = read_regular_file(c.path, 1024);
    const std::string name = win32::path_text(c.path);
    if (c.fault == ReadFault::Failed) {
      ASSERT_TRUE(read) << name << ": " << read.error().why;
      EXPECT_EQ(*read, "12345");
      continue;
    }
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().fault, c.fault) << name << ": " << read.error().why;
    EXPECT_FALSE(read.error().why.empty()) << name;
    if (c.fault == ReadFault::NotRegular) {
      EXPECT_EQ(read.error().why, "not a regular file") << name;
      EXPECT_FALSE(keep_damaged_copy(c.path)) << name;
    }
  }
  ::CloseHandle(pipe);
  EXPECT_EQ(read_regular_file(dir / "large", 1024).error().why, "larger than 1 KiB");
  auto copy = keep_damaged_copy(dir / "large");
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(read_file(*copy)->size(), 2000u);
}

#endif  // _WIN32

// Owner-only, as a private write leaves it: exactly `posix_mode` on POSIX,
// ours with no one else in its access list on Windows.
bool owner_only(const fs::path& p, [[maybe_unused]] unsigned posix_mode) {
#ifdef _WIN32
  return private_to_us(p);
#else
  return mode_of(p) == posix_mode;
#endif
}

TEST(WriteFileAtomic, PrivateModesGiveOwnerOnlyFiles) {
  TempDir dir;
  const auto secret = dir / "accounts.json";
  ASSERT_TRUE(write_file_atomic(secret, "a", {.mode = 0600}));
  EXPECT_TRUE(owner_only(secret, 0600));
  // A replaced file takes the new write's access too.
  const auto open = dir / "config.json";
  ASSERT_TRUE(write_file_atomic(open, "a", {.mode = 0644}));
  ASSERT_TRUE(write_file_atomic(open, "b", {.mode = 0600}));
  EXPECT_TRUE(owner_only(open, 0600));
  EXPECT_EQ(*read_file(open), "b");
}

// Interrupted writes (a killed process) leave temporary files; the next
// write of the same target removes ours once they are old enough that no
// writer can still be busy with them, and nothing else.
TEST(WriteFileAtomic, RemovesStaleTemporariesOfItsTargetOnly) {
  TempDir dir;
  const auto target = dir / "accounts.json";
  struct Leftover {
    std::string name;
    std::chrono::minutes age;
    bool removed;
  };
  const Leftover leftovers[] = {
      {"accounts.json.tmp-aB3xZ9", std::chrono::minutes(11), true},
      {"accounts.json.tmp-Qq0000", std::chrono::hours(48), true},
      {"accounts.json.tmp-young1", std::chrono::minutes(9), false},  // another writer may be at it
      {"settings.json.tmp-aB3xZ9", std::chrono::minutes(60), false},  // another target's
      {"accounts.json.tmp-toolong", std::chrono::minutes(60), false}, // not a name we make
      {"accounts.json.bad-20260101-000000", std::chrono::minutes(60), false},
  };
  for (const auto& l : leftovers) {
    ASSERT_TRUE(write_file_atomic(dir / l.name, "left behind"));
    ASSERT_NO_FATAL_FAILURE(set_age(dir / l.name, l.age));
  }
#ifdef _WIN32
  // A folder named like ours is not removed.
  fs::create_directory(dir / "accounts.json.tmp-folder");
  ASSERT_NO_FATAL_FAILURE(set_age(dir / "accounts.json.tmp-folder", std::chrono::hours(1)));
#else
  // An old link named like ours is not followed or removed.
  ASSERT_TRUE(write_file_atomic(dir / "elsewhere", "not ours to remove"));
  fs::create_symlink(dir / "elsewhere", dir / "accounts.json.tmp-link00");
  ASSERT_NO_FATAL_FAILURE(set_age(dir / "accounts.json.tmp-link00", std::chrono::hours(1)));
#endif

  ASSERT_TRUE(write_file_atomic(target, "new"));
  for (const auto& l : leftovers) EXPECT_EQ(fs::exists(dir / l.name), !l.removed) << l.name;
#ifdef _WIN32
  EXPECT_TRUE(fs::is_directory(dir / "accounts.json.tmp-folder"));
#else
  EXPECT_TRUE(fs::is_symlink(dir / "accounts.json.tmp-link00"));
  EXPECT_EQ(*read_file(dir / "elsewhere"), "not ours to remove");
#endif
  EXPECT_EQ(*read_file(target), "new");
}

// One copy per content: a file that stays damaged over many starts is
// kept once, a changed one again under a name of its own.
TEST(KeepDamagedCopy, CopiesAsideOwnerOnlyOncePerContent) {
  TempDir dir;
  const auto damaged = dir / "accounts.json";
  ASSERT_TRUE(write_file_atomic(damaged, "{\"accounts\": [,]}", {.mode = 0600}));
  auto first = keep_damaged_copy(damaged);
  auto again = keep_damaged_copy(damaged);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*first, *again);
  EXPECT_EQ(path_to_utf8(first->filename()).rfind("accounts.json.bad-", 0), 0u) << path_to_utf8(*first);
  EXPECT_EQ(*read_file(*first), "{\"accounts\": [,]}");
  EXPECT_TRUE(owner_only(*first, 0600));
  EXPECT_EQ(*read_file(damaged), "{\"accounts\": [,]}");  // the original stays

  ASSERT_TRUE(write_file_atomic(damaged, "{\"accounts\": [;]}", {.mode = 0600}));  // same size, other bytes
  auto second = keep_damaged_copy(damaged);
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second);
  EXPECT_EQ(*read_file(*second), "{\"accounts\": [;]}");
  EXPECT_EQ(*read_file(*first), "{\"accounts\": [,]}");
}

// The answer file of the file picker: another user of a shared temporary
// folder must not read it, and two pickers never share one.
TEST(CreatePrivateFile, EachCallMakesANewOwnerOnlyFile) {
  TempDir dir;
  auto first = create_private_file(dir.path(), "qv-pick-file-");
  auto second = create_private_file(dir.path(), "qv-pick-file-");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second);
  for (const fs::path& made : {*first, *second}) {
    EXPECT_EQ(made.parent_path(), dir.path());
    EXPECT_TRUE(path_to_utf8(made.filename()).starts_with("qv-pick-file-")) << path_to_utf8(made);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(made))) << "a file of its own, not a link";
    EXPECT_TRUE(owner_only(made, 0600)) << path_to_utf8(made);
    EXPECT_EQ(*read_file(made), "");
  }
  const auto nowhere = create_private_file(dir / "missing", "qv-pick-file-");
  ASSERT_FALSE(nowhere);
  EXPECT_NE(nowhere.error().find("missing"), std::string::npos) << nowhere.error();
}

TEST(ReadFile, MissingFileNamesThePath) {
  TempDir dir;
  auto r = read_file(dir / "nope.json");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("nope.json"), std::string::npos);
  EXPECT_NE(errno_text("ctx", ENOENT).find("ctx: No such file"), std::string::npos);
}

TEST(AppendFile, AppendsAndCreates) {
  TempDir dir;
  const auto log = dir / "toolkit.log";
  ASSERT_TRUE(append_file(log, "one\n"));
  ASSERT_TRUE(append_file(log, "two\n"));
  EXPECT_EQ(*read_file(log), "one\ntwo\n");
}

}  // namespace
}  // namespace qv::platform
