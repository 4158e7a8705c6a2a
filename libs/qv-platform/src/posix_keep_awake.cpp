// POSIX backend of keep_awake.hpp.
//
// While on, a child "systemd-inhibit --what=idle:sleep ... tail --pid=<us>
// -f /dev/null" holds the inhibitor; the inner command ends by itself when
// this process dies, so a crash never leaves the machine kept awake. Where
// systemd-inhibit is missing or refuses at once (no login manager), the wish
// is only recorded.
#include "qv/platform/keep_awake.hpp"

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "qv/platform/process.hpp"

namespace qv::platform {
namespace {

using namespace std::chrono_literals;

struct KeepAwakeState {
  std::mutex mutex;
  // Guarded by mutex.
  bool requested = false;
  int inhibitor_pid = -1;
};

KeepAwakeState& state() {
  static KeepAwakeState s;
  return s;
}

// How long a refusing systemd-inhibit is given to end before the
// inhibitor counts as held.
constexpr auto kStartCheck = 300ms;

int start_inhibitor() {
  auto program = find_on_path("systemd-inhibit");
  auto tail = find_on_path("tail");
  if (!program || !tail) return -1;
  auto pid = start_process(*program, {"--what=idle:sleep", "--who=Quelvane Mustergate",
                                      "--why=A search is running", "--mode=block", tail->string(),
                                      "--pid=" + std::to_string(::getpid()), "-f", "/dev/null"});
  if (!pid) return -1;
  const auto deadline = std::chrono::steady_clock::now() + kStartCheck;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!process_alive(*pid)) return -1;  // refused: nothing to hold
    std::this_thread::sleep_for(20ms);
  }
  return *pid;
}

}  // namespace

void set_keep_awake(bool on) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.requested = on;
  if (on && s.inhibitor_pid >= 0 && !process_alive(s.inhibitor_pid)) s.inhibitor_pid = -1;
  if (on && s.inhibitor_pid < 0) {
    s.inhibitor_pid = start_inhibitor();
  } else if (!on && s.inhibitor_pid >= 0) {
    kill_process(s.inhibitor_pid, 500ms);
    s.inhibitor_pid = -1;
  }
}

bool keep_awake_requested() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.requested;
}

}  // namespace qv::platform
