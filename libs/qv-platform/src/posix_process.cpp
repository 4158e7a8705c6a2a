// POSIX backend of process.hpp.
//
// Programs start through posix_spawn() with an argument vector (no shell).
// The child gets /dev/null or the chosen file as its standard streams and
// every other descriptor is closed before exec, so a started browser or
// installer never holds our lock files or sockets.
#include "qv/platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "qv/base/thread.hpp"
#include "qv/platform/files.hpp"
#include "qv/platform/folders.hpp"

extern char** environ;

namespace qv::platform {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Owns the posix_spawn attribute objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

// Reaps `pid` when it has ended. Returns the wait status, or nothing while
// it runs. A pid that is not our child counts as ended with status 0.
std::optional<int> try_reap(int pid) {
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r == 0) return std::nullopt;
    if (errno == EINTR) continue;
    return 0;
  }
}

}  // namespace

Result<int> start_process(const fs::path& program, const std::vector<std::string>& args,
                          const StartOptions& options) {
  SpawnSetup setup;
  const std::string output = options.output_file.empty() ? "/dev/null" : options.output_file.string();
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0644);
  posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (!options.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_dir.c_str());
  }
  // The child starts with default signal handling and an empty mask, not
  // with whatever the calling thread had.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const std::string path = program.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // A bare name is looked up on PATH; anything with a slash is taken as is.
  const bool bare = path.find('/') == std::string::npos;
  const int error = bare ? ::posix_spawnp(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)
                         : ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (error != 0) return fail(errno_text(fmt::format("Could not start {}", path), error));
  return static_cast<int>(pid);
}

Result<int> run_and_wait(const fs::path& program, const std::vector<std::string>& args,
                         std::optional<std::chrono::milliseconds> timeout) {
  StartOptions options;
  // The program runs in its own folder, as installers expect.
  options.working_dir = program.has_parent_path() ? program.parent_path() : fs::path();
  auto pid = start_process(program, args, options);
  if (!pid) return fail(pid.error());

  const auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout
                                : std::chrono::steady_clock::time_point::max();
  auto step = 2ms;
  for (;;) {
    if (auto status = try_reap(*pid)) {
      if (WIFEXITED(*status)) return WEXITSTATUS(*status);
      if (WIFSIGNALED(*status)) return fail(fmt::format("{} ended by signal {}", program.string(), WTERMSIG(*status)));
      return fail(fmt::format("{} ended abnormally", program.string()));
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(step);
    step = std::min<std::chrono::milliseconds>(step * 2, 50ms);
  }
  kill_process(*pid, 1000ms);
  return fail(fmt::format("{} did not end within {} s and was stopped", program.string(),
                          std::chrono::duration_cast<std::chrono::seconds>(*timeout).count()));
}

Result<void> open_url(const std::string& url) {
  // Only secure web addresses: anything else could name a local file or a
  // handler that runs a program.
  if (url.rfind("https://", 0) != 0) return fail(fmt::format("Not a web address: {}", url));
  auto opener = find_on_path("xdg-open");
  if (!opener) return fail("Could not start xdg-open: it is not installed");
  auto pid = start_process(*opener, {url});
  if (!pid) return fail(pid.error());
  // xdg-open may stay until the browser it started ends; reap it aside so
  // no zombie is left.
  const int child = *pid;
  qv::start_thread("reap xdg-open", [child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  });
  return {};
}

bool process_alive(int pid) {
  if (pid <= 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r == pid) return false;  // our child, ended just now
  if (r == 0) return true;     // our child, running
  // Not our child: ask the system whether the id exists.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

void kill_process(int pid, std::chrono::milliseconds grace) {
  if (pid <= 0) return;
  if (::kill(pid, SIGTERM) != 0 && errno == ESRCH) {
    try_reap(pid);
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!process_alive(pid)) return;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  // A killed child ends at once; wait briefly so it is reaped.
  for (int i = 0; i < 100 && process_alive(pid); ++i) std::this_thread::sleep_for(10ms);
}

std::optional<fs::path> find_on_path(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (::access(name.c_str(), X_OK) == 0) return fs::path(name);
    return std::nullopt;
  }
  const std::string path = env("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    const std::string folder = end > start ? path.substr(start, end - start) : ".";
    const fs::path candidate = fs::path(folder) / name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

void ignore_broken_pipe() { ::signal(SIGPIPE, SIG_IGN); }

bool running_as_root() { return ::geteuid() == 0; }

}  // namespace qv::platform
