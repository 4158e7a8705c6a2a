#include "qv/testing/socket_owners.hpp"

#include <windows.h>

#include <mutex>
#include <optional>
#include <set>

#include "qv/platform/socket_owner_seam.hpp"
#include "qv/testing/environment.hpp"

namespace qv::testing {

namespace platform = qv::platform;

namespace {

// A process id no process has (ids are multiples of 4): the owner of the
// marked ports.
constexpr std::uint32_t kAnotherUsersProcess = 0xFFFFFFF1;

struct Marks {
  std::mutex mutex;
  std::multiset<std::uint16_t> ports;  // guarded by mutex
};

Marks& marks() {
  static Marks m;
  return m;
}

}  // namespace

void answer_socket_owners() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::SocketOwnerSeam answers;
    answers.owner_pid = [](std::uint16_t local_port, std::uint32_t table_pid) -> std::uint32_t {
      {
        std::lock_guard lock(marks().mutex);
        if (marks().ports.count(local_port) != 0) return kAnotherUsersProcess;
      }
      // No process named: the test's own stand-ins are the only listeners
      // a test reaches.
      return table_pid == 0 ? ::GetCurrentProcessId() : table_pid;
    };
    // Any other process: the system's answer from its token.
    answers.owner_of_process = [](std::uint32_t pid) -> std::optional<platform::SocketOwner> {
      if (pid == kAnotherUsersProcess) return platform::SocketOwner::Others;
      return std::nullopt;
    };
    answers.table_without_owners = running_under_wine();
    platform::set_socket_owner_seam(std::move(answers));
  });
}

PortOfAnotherUser::PortOfAnotherUser(std::uint16_t port) : port_(port) {
  answer_socket_owners();
  std::lock_guard lock(marks().mutex);
  marks().ports.insert(port_);
}

PortOfAnotherUser::~PortOfAnotherUser() {
  std::lock_guard lock(marks().mutex);
  marks().ports.erase(marks().ports.find(port_));
}

}  // namespace qv::testing
