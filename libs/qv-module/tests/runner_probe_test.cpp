// Starts the built runner (qv-module-probe) from a temporary suite tree.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#if defined(_WIN32)
#include <aclapi.h>
#include <windows.h>
#else
#include <signal.h>
#endif

#include "child_process.hpp"
#include "test_environment.hpp"
#include "qv/base/path_text.hpp"
#include "qv/platform/files.hpp"
#include "qv/platform/instance_lock.hpp"
#include "qv/platform/process.hpp"
#include "qv/testing/environment.hpp"
#include "qv/testing/temp_dir.hpp"
#include "qv/testing/user_sid.hpp"

namespace qv::module {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::module::testing::Child;
using qv::module::testing::Pipe;
using qv::module::testing::Stream;
using qv::platform::read_file;

class RunnerProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::set_environment(qv::platform::kTestLockFolderVariable, qv::path_to_utf8(dir_ / "locks"));
    fs::create_directories(dir_ / "locks");
    fs::permissions(dir_ / "locks", fs::perms::owner_all);
    module_ = dir_ / "suite" / "modules" / "muster";
    fs::create_directories(module_);
    probe_ = module_ / fs::path(QV_PROBE_PATH).filename();
    fs::copy_file(QV_PROBE_PATH, probe_);
  }

  // Runs the probe to its end; its exit code and everything it printed.
  std::pair<std::int64_t, std::string> run(const std::vector<std::string>& args) {
    const fs::path out = dir_ / ("out-" + std::to_string(counter_++));
    const Stream file{Stream::Kind::File, out, {}};
    auto child = Child::start(probe_, args, file, file);
    if (!child) {
      ADD_FAILURE() << "probe did not start";
      return {-1, ""};
    }
    const auto code = child->wait(20s);
    if (!code) {
      child->kill();
      ADD_FAILURE() << "probe did not end";
      return {-1, ""};
    }
    return {*code, read_file(out).value_or("")};
  }

  // Starts the probe and waits until its entry runs.
  int start_first(fs::path& out) {
    out = dir_ / "first.out";
    auto pid = qv::platform::start_process(probe_, {}, {.working_dir = {}, .output_file = out});
    EXPECT_TRUE(pid);
    for (int i = 0; i < 1000; ++i) {
      if (read_file(out).value_or("").find("running") != std::string::npos) return *pid;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "first instance did not start";
    return *pid;
  }

  void stop_first(int pid) {
    qv::platform::write_file_atomic(module_ / "stop", "");
    for (int i = 0; i < 500 && qv::platform::process_alive(pid); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(qv::platform::process_alive(pid));
  }

  std::vector<std::string> tree() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "suite")) {
      names.push_back(qv::path_to_utf8(fs::relative(e.path(), dir_ / "suite")));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  qv::testing::TempDir dir_;
  fs::path module_;
  fs::path probe_;
  int counter_ = 0;
};

const char* const kManifest =
    "{\"id\":\"muster\",\"name\":\"Quelvane Mustergate\",\"description\":\"Scan realms for Mercenary Houses and "
    "publish the ones found in the chat.\",\"slug\":\"qv-mustergate\",\"version\":\"1.5.3\"}\n";

TEST_F(RunnerProbe, ManifestTouchesNoFolderEvenWhileAnotherInstanceRuns) {
  const auto before = tree();
  for (const auto& args : std::vector<std::vector<std::string>>{{"--manifest"}, {"--check-engine", "--manifest"}}) {
    auto [code, output] = run(args);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(output, kManifest);
  }
  EXPECT_EQ(tree(), before);  // no config, logs or lock appeared

  auto [code, output] = run({"--MANIFEST", "--once"});  // not recognised: the entry runs
  EXPECT_EQ(code, 0);
  EXPECT_NE(output.find("running"), std::string::npos) << output;

  fs::path out;
  const int first = start_first(out);
  auto [code2, output2] = run({"--manifest"});
  EXPECT_EQ(code2, 0);
  EXPECT_EQ(output2, kManifest);
  stop_first(first);
}

TEST_F(RunnerProbe, SecondInstanceSaysSoAndExitsZero) {
  fs::path out;
  const int first = start_first(out);
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--check-engine"}}) {
    auto [code, output] = run(args);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(output, "Quelvane Mustergate: Quelvane Mustergate is already open.\n");
  }
  EXPECT_TRUE(qv::platform::process_alive(first));  // the first one is not disturbed
  stop_first(first);
}

TEST_F(RunnerProbe, EntryRunsInTheModuleFolderAfterMigration) {
  const fs::path suite = fs::canonical(dir_ / "suite");
  qv::platform::write_file_atomic(suite / "modules" / "rollcall" / "config" / "accounts.json",
                                  R"({"accounts": [{"name": "A"}]})");
  fs::path out;
  const int first = start_first(out);
  const std::string printed = read_file(out).value_or("");
  const std::string module_dir = qv::path_to_utf8(suite / "modules" / "muster");
  EXPECT_NE(printed.find("root=" + qv::path_to_utf8(suite) + " "), std::string::npos) << printed;
  EXPECT_NE(printed.find("module=" + module_dir + " "), std::string::npos) << printed;
  EXPECT_NE(printed.find("cwd=" + module_dir), std::string::npos) << printed;
  EXPECT_TRUE(fs::exists(suite / "config" / "accounts.json"));
  stop_first(first);
}

// Arguments reach the application entry as UTF-8, each as it was passed:
// on Windows from the system's UTF-16 command line, not main()'s ANSI one.
TEST_F(RunnerProbe, ArgumentsReachTheEntryAsTheyWerePassed) {
  const std::vector<std::string> args = {
      "--print-args", "A\xC3\xA7\xC3\xA3o \xE5\x90\x8D\xE5\x89\x8D \xF0\x9F\x98\x80", "a b", "", R"(C:\My Profile\)",
      R"(say "hi")", R"(a\\b)"};
  auto [code, output] = run(args);
  EXPECT_EQ(code, 0);
  std::string expected;
  for (const auto& a : args) expected += "arg=" + a + "\n";
  EXPECT_EQ(output, expected);
}

// The description of a fault as each system's handler words it.
#if defined(_WIN32)
constexpr const char* kFaultEntry = "fatal exception EXCEPTION_ACCESS_VIOLATION (invalid memory access)";
#else
constexpr const char* kFaultEntry = "fatal signal SIGSEGV";
#endif

TEST_F(RunnerProbe, FatalFailuresEndInTheCrashLog) {
  const fs::path log = dir_ / "suite" / "logs" / "toolkit.log";
  struct CrashCase {
    const char* arg;
    const char* entry;
    bool survives;
  };
  const CrashCase cases[] = {
      {"--crash-segv", kFaultEntry, false},
      {"--crash-check", "fatal signal SIGABRT", false},
      {"--crash-throw", "uncaught exception: probe failure on purpose", false},
      {"--crash-thread", "thread 'probe worker' failed: worker failure on purpose", true},
  };
  std::size_t logged = 0;
  for (const auto& c : cases) {
    auto [code, output] = run({c.arg});
    EXPECT_EQ(code == 0, c.survives) << c.arg << " exit " << code;
    EXPECT_NE(output.find(c.entry), std::string::npos) << c.arg << ": " << output;
    const std::string content = read_file(log).value_or("");
    EXPECT_GT(content.size(), logged) << c.arg;
    const std::string added = content.substr(logged);
    logged = content.size();
    EXPECT_EQ(added.rfind("[", 0), 0u) << added;  // "[<seconds>] ..."
    EXPECT_NE(added.find(c.entry), std::string::npos) << added;
    EXPECT_NE(added.find("qv-module-probe"), std::string::npos) << "no stack in: " << added;
  }
}

// Output to a reader that has gone fails quietly; the process is not ended
// by the broken pipe (SIGPIPE on POSIX, a failed write on Windows).
TEST_F(RunnerProbe, AClosedOutputPipeDoesNotEndTheProgram) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--manifest"}, {"--once"}}) {
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    pipe.close_read();  // nobody reads
    auto child = Child::start(probe_, args, pipe.write_end(), {});
    pipe.close_write();
    ASSERT_TRUE(child);
    const auto code = child->wait(20s);
    ASSERT_TRUE(code) << args[0] << ": did not end";
#if defined(_WIN32)
    EXPECT_EQ(*code, 0) << args[0];
#else
    EXPECT_EQ(*code, 0) << args[0] << (*code == 128 + SIGPIPE ? ": ended by SIGPIPE" : "");
#endif
  }
}

// A standard error that blocks (a full pipe nobody reads) must not cost
// the crash entry: the file is written first.
TEST_F(RunnerProbe, TheCrashLogIsWrittenBeforeABlockedStandardError) {
  const fs::path log = dir_ / "suite" / "logs" / "toolkit.log";
  struct CrashCase {
    const char* arg;
    const char* entry;
  };
  const CrashCase cases[] = {
      {"--crash-segv", kFaultEntry},
      {"--crash-throw", "uncaught exception: probe failure on purpose"},
      {"--crash-thread", "thread 'probe worker' failed: worker failure on purpose"},
  };
  for (const auto& c : cases) {
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    pipe.fill();  // the next write to it blocks
    auto child = Child::start(probe_, {c.arg}, {}, pipe.write_end());
    ASSERT_TRUE(child);
    bool logged = false;
    for (const auto until = std::chrono::steady_clock::now() + 20s; !logged && std::chrono::steady_clock::now() < until;) {
      logged = read_file(log).value_or("").find(c.entry) != std::string::npos;
      if (!logged) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(logged) << c.arg << ": no entry while standard error blocks";
    child->kill();
  }
}

// Whether `path` is closed to everyone but its owner, and the reason when
// not: POSIX modes 0700 (folders) and 0600 (files); on Windows a protected
// access list (nothing inherited) that grants only this user.
std::optional<std::string> open_to_others(const fs::path& path, bool folder) {
#if defined(_WIN32)
  (void)folder;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    return "its access list cannot be read";
  }
  std::optional<std::string> why;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  std::vector<unsigned char> user = qv::testing::own_user_sid();
  if (dacl == nullptr) why = "it has no access list: everyone may use it";
  if (!why && (control & SE_DACL_PROTECTED) == 0) why = "it inherits access from its folder";
  for (DWORD i = 0; !why && dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    if (user.empty() || !::EqualSid(sid, user.data())) why = "it grants access to someone else";
  }
  ::LocalFree(descriptor);
  return why;
#else
  const auto mode = int(fs::status(path).permissions() & fs::perms::all);
  if (mode == (folder ? 0700 : 0600)) return std::nullopt;
  return "mode " + std::to_string(mode);
#endif
}

// Settings, accounts and logs are the user's own: folders made at start
// are closed to others, and so are those an earlier version left open.
TEST_F(RunnerProbe, ConfigAndLogFoldersAreClosedToOtherUsers) {
  // Wine keeps no access lists of its own: it shows one made up from the
  // Unix mode bits and ignores a new list for a file that exists.
  if (qv::testing::running_under_wine()) {
    GTEST_SKIP() << "Wine cannot show who may open a file: checked on Windows itself";
  }
  const fs::path suite = dir_ / "suite";
  for (const fs::path& folder : {suite / "logs", module_ / "config", module_ / "logs"}) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755));
  }
  qv::platform::write_file_atomic(suite / "modules" / "rollcall" / "config" / "accounts.json",
                                  R"({"accounts": [{"name": "A"}]})");
  auto [code, output] = run({"--crash-thread"});
  EXPECT_EQ(code, 0) << output;
  for (const fs::path& path : {suite / "config", suite / "logs", module_ / "config", module_ / "logs"}) {
    EXPECT_EQ(open_to_others(path, true), std::nullopt) << path;
  }
  for (const fs::path& path : {suite / "config" / "accounts.json", suite / "logs" / "toolkit.log"}) {
    EXPECT_EQ(open_to_others(path, false), std::nullopt) << path;
  }
}

}  // namespace
}  // namespace qv::module
