// A piece of a test run as another user ("nobody"), in a child process.
//
// Tests that must see how the program treats a program of another user
// (a port taken first, a decision that depends on who runs it) fork a child
// that gives up root for nobody's user and group ids and runs the test's
// body there. Only root can do that: other_user_unavailable() says why not
// otherwise, for the test's skip message. Use from the test's thread.
//
// POSIX only: a Windows test has no second account to become. Where the
// program's Windows code checks another user, the tests use a counterpart
// that stands in for that user's program (socket_owners.hpp).
#pragma once
#include <optional>
#include <string>

#ifdef _WIN32

namespace qv::testing {

inline std::optional<std::string> other_user_unavailable() {
  return std::string("a Windows test has no second account to run a part of the test as");
}

}  // namespace qv::testing

#else

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <utility>

namespace qv::testing {

// Nothing when tests run as root; otherwise why another user cannot be had.
inline std::optional<std::string> other_user_unavailable() {
  if (::geteuid() != 0) return std::string("needs root to run a part of the test as another user");
  if (::getpwnam("nobody") == nullptr) return std::string("this system has no user \"nobody\"");
  return std::nullopt;
}

class OtherUserChild {
 public:
  // Forks a child that becomes nobody and runs `body` with the writing end
  // of a pipe; its return value is the child's exit code. Nothing when the
  // fork or the pipe fails.
  static std::optional<OtherUserChild> start(const std::function<int(int out)>& body) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return std::nullopt;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
      ::close(fds[0]);
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(99);
      ::_exit(body(fds[1]));
    }
    ::close(fds[1]);
    return OtherUserChild(pid, fds[0]);
  }

  OtherUserChild(OtherUserChild&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), out_(std::exchange(other.out_, -1)) {}
  OtherUserChild& operator=(OtherUserChild&& other) noexcept {
    std::swap(pid_, other.pid_);
    std::swap(out_, other.out_);
    return *this;
  }
  ~OtherUserChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // The next line the child wrote, without its end; nothing when the child
  // wrote none within `timeout` or ended.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
      char c = 0;
      if (::read(out_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line += c;
    }
  }

 private:
  OtherUserChild(pid_t pid, int out) : pid_(pid), out_(out) {}
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace qv::testing

#endif
