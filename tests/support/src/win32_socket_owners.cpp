#include "qv/testing/socket_owners.hpp"

#include <windows.h>

#include <mutex>
#include <set>
#include <vector>

// The platform's seam for the owners of sockets (its Windows backend).
#include "win32_socket_owner.hpp"

namespace qv::testing {

namespace win32 = qv::platform::win32;

namespace {

// A process id no process has (ids are multiples of 4): the owner of the
// marked ports.
constexpr DWORD kAnotherUsersProcess = 0xFFFFFFF1;

struct Marks {
  std::mutex mutex;
  std::multiset<std::uint16_t> ports;  // guarded by mutex
};

Marks& marks() {
  static Marks m;
  return m;
}

std::vector<unsigned char> user_of(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::vector<unsigned char> sid;
  if (size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* bytes = static_cast<const unsigned char*>(user);
    sid.assign(bytes, bytes + ::GetLengthSid(user));
  }
  ::CloseHandle(token);
  return sid;
}

// What the system would say of a real process: its token's user against ours.
win32::SocketOwner owner_of_process(DWORD pid) {
  if (pid == 0) return win32::SocketOwner::Unknown;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) {
    return ::GetLastError() == ERROR_ACCESS_DENIED ? win32::SocketOwner::Others : win32::SocketOwner::Unknown;
  }
  const auto theirs = user_of(process);
  ::CloseHandle(process);
  static const auto ours = user_of(::GetCurrentProcess());
  if (theirs.empty() || ours.empty()) return win32::SocketOwner::Unknown;
  return theirs == ours ? win32::SocketOwner::Ours : win32::SocketOwner::Others;
}

}  // namespace

void answer_socket_owners() {
  static std::once_flag once;
  std::call_once(once, [] {
    win32::SocketOwnerSeam seam;
    seam.owner_pid = [](std::uint16_t local_port, DWORD table_pid) -> DWORD {
      {
        std::lock_guard lock(marks().mutex);
        if (marks().ports.count(local_port) != 0) return kAnotherUsersProcess;
      }
      // No process named: the test's own stand-ins are the only listeners
      // a test reaches.
      return table_pid == 0 ? ::GetCurrentProcessId() : table_pid;
    };
    seam.owner_of_process = [](DWORD pid) {
      if (pid == kAnotherUsersProcess) return win32::SocketOwner::Others;
      if (pid == ::GetCurrentProcessId()) return win32::SocketOwner::Ours;
      return owner_of_process(pid);
    };
    win32::set_socket_owner_seam(std::move(seam));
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
