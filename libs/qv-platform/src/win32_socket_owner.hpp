// How the Windows backend of listener.hpp learns who holds a socket, and
// the seam through which tests stand in for it: under Wine every socket's
// owning process reads as 0, so the owner of a real socket cannot be told
// there. Windows only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace qv::platform::win32 {

// Whether the owner of a socket is this process's user.
enum class SocketOwner { Ours, Others, Unknown };

struct SocketOwnerSeam {
  // The owning process to use for a socket on `local_port` that the table
  // gives `table_pid`; the real table's answer when unset.
  std::function<DWORD(std::uint16_t local_port, DWORD table_pid)> owner_pid;
  // The verdict for process `pid`; the process's token when unset.
  std::function<SocketOwner(DWORD pid)> owner_of_process;
};

// Set by tests only; an empty seam restores the system's answers.
void set_socket_owner_seam(SocketOwnerSeam seam);

}  // namespace qv::platform::win32
