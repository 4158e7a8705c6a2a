#include "qv/testing/socket_owners.hpp"

#include <windows.h>

#include <mutex>
#include <set>
#include <vector>

#include "qv/platform/socket_owner_seam.hpp"
#include "qv/testing/environment.hpp"
#include "qv/testing/user_sid.hpp"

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

// What the system would say of a real process: its token's user against ours.
platform::SocketOwner owner_of_process(std::uint32_t pid) {
  if (pid == 0) return platform::SocketOwner::Unknown;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) {
    return ::GetLastError() == ERROR_ACCESS_DENIED ? platform::SocketOwner::Others : platform::SocketOwner::Unknown;
  }
  const auto theirs = user_sid_of(process);
  ::CloseHandle(process);
  static const auto ours = own_user_sid();
  if (theirs.empty() || ours.empty()) return platform::SocketOwner::Unknown;
  return theirs == ours ? platform::SocketOwner::Ours : platform::SocketOwner::Others;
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
    answers.owner_of_process = [](std::uint32_t pid) {
      if (pid == kAnotherUsersProcess) return platform::SocketOwner::Others;
      if (pid == ::GetCurrentProcessId()) return platform::SocketOwner::Ours;
      return owner_of_process(pid);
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
