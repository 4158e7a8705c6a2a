// Starts the built runner (qv-module-probe) from a temporary suite tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "qv/platform/files.hpp"
#include "qv/platform/instance_lock.hpp"
#include "qv/platform/process.hpp"
#include "qv/testing/temp_dir.hpp"

extern char** environ;

namespace qv::module {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::platform::read_file;

class RunnerProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv(qv::platform::kTestLockFolderVariable, (dir_ / "locks").c_str(), 1);
    fs::create_directories(dir_ / "locks");
    fs::permissions(dir_ / "locks", fs::perms::owner_all);
    module_ = dir_ / "suite" / "modules" / "muster";
    fs::create_directories(module_);
    probe_ = module_ / "qv-module-probe";
    fs::copy_file(QV_PROBE_PATH, probe_);
  }

  // Runs the probe to its end; its exit code and everything it printed.
  std::pair<int, std::string> run(const std::vector<std::string>& args) {
    const fs::path out = dir_ / ("out-" + std::to_string(counter_++));
    auto pid = qv::platform::start_process(probe_, args, {.working_dir = {}, .output_file = out});
    EXPECT_TRUE(pid) << pid.error();
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (::waitpid(*pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        qv::platform::kill_process(*pid);
        ADD_FAILURE() << "probe did not end";
        return {-1, ""};
      }
      std::this_thread::sleep_for(5ms);
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {code, read_file(out).value_or("")};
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
      names.push_back(fs::relative(e.path(), dir_ / "suite").string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  qv::testing::TempDir dir_;
  fs::path module_;
  fs::path probe_;
  int counter_ = 0;
};

// Starts the probe with the given descriptors as its standard output and
// error (the test keeps its own copies).
pid_t spawn_with(const fs::path& probe, const std::vector<std::string>& args, int out_fd, int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  std::vector<std::string> argv{probe.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> c_args;
  for (auto& a : argv) c_args.push_back(a.data());
  c_args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, c_args[0], &actions, nullptr, c_args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit code (128 + signal when a signal ended it), or nothing when the
// process still runs after `limit`.
std::optional<int> wait_code(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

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
  EXPECT_NE(printed.find("root=" + suite.string() + " "), std::string::npos) << printed;
  EXPECT_NE(printed.find("module=" + (suite / "modules" / "muster").string() + " "), std::string::npos) << printed;
  EXPECT_NE(printed.find("cwd=" + (suite / "modules" / "muster").string()), std::string::npos) << printed;
  EXPECT_TRUE(fs::exists(suite / "config" / "accounts.json"));
  stop_first(first);
}

TEST_F(RunnerProbe, FatalFailuresEndInTheCrashLog) {
  const fs::path log = dir_ / "suite" / "logs" / "toolkit.log";
  struct CrashCase {
    const char* arg;
    const char* entry;
    bool survives;
  };
  const CrashCase cases[] = {
      {"--crash-segv", "fatal signal SIGSEGV", false},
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
// by the broken pipe.
TEST_F(RunnerProbe, AClosedOutputPipeDoesNotEndTheProgram) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--manifest"}, {"--once"}}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);  // nobody reads
    const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = spawn_with(probe_, args, fds[1], devnull);
    ::close(fds[1]);
    ::close(devnull);
    ASSERT_GT(pid, 0);
    const auto code = wait_code(pid, 20s);
    ASSERT_TRUE(code) << args[0] << ": did not end";
    EXPECT_EQ(*code, 0) << args[0] << (*code == 128 + SIGPIPE ? ": ended by SIGPIPE" : "");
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
      {"--crash-segv", "fatal signal SIGSEGV"},
      {"--crash-throw", "uncaught exception: probe failure on purpose"},
      {"--crash-thread", "thread 'probe worker' failed: worker failure on purpose"},
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Fill the pipe so that the next write to it blocks.
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const std::string chunk(4096, 'x');
    while (::write(fds[1], chunk.data(), chunk.size()) > 0) {
    }
    ::fcntl(fds[1], F_SETFL, 0);
    const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = spawn_with(probe_, {c.arg}, devnull, fds[1]);
    ::close(devnull);
    ASSERT_GT(pid, 0);
    bool logged = false;
    for (const auto until = std::chrono::steady_clock::now() + 20s; !logged && std::chrono::steady_clock::now() < until;) {
      logged = read_file(log).value_or("").find(c.entry) != std::string::npos;
      if (!logged) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(logged) << c.arg << ": no entry while standard error blocks";
    ::kill(pid, SIGKILL);
    wait_code(pid, 20s);
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

// Settings, accounts and logs are the user's own: folders made at start
// are closed to others, and so are those an earlier version left open.
TEST_F(RunnerProbe, ConfigAndLogFoldersAreClosedToOtherUsers) {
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
    EXPECT_EQ(int(fs::status(path).permissions() & fs::perms::all), 0700) << path;
  }
  for (const fs::path& path : {suite / "config" / "accounts.json", suite / "logs" / "toolkit.log"}) {
    EXPECT_EQ(int(fs::status(path).permissions() & fs::perms::all), 0600) << path;
  }
}

}  // namespace
}  // namespace qv::module
