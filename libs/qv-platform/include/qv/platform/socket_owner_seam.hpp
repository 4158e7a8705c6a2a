// Tests only, Windows only: stands in for who owns a socket, as
// listener.hpp asks the system. Under Wine every socket's owning process
// reads as 0, so the owner of a real socket cannot be told there, and a
// test that needs an answer (ours, another user's) sets it here.
#pragma once
#ifdef _WIN32
#include <cstdint>
#include <functional>
#include <optional>

namespace qv::platform {

// Whether the owner of a socket is this process's user.
enum class SocketOwner { Ours, Others, Unknown };

struct SocketOwnerSeam {
  // The owning process to use for a socket on `local_port` that the
  // system's table gives `table_pid`; the table's answer when unset.
  std::function<std::uint32_t(std::uint16_t local_port, std::uint32_t table_pid)> owner_pid;
  // The verdict for process `pid`; from the process's token when unset or
  // when it gives nothing.
  std::function<std::optional<SocketOwner>(std::uint32_t pid)> owner_of_process;
  // Reads the system's socket tables without their owning processes, so
  // that owner_pid always gets 0. Under Wine the owner is 0 anyway, and
  // looking it up costs a scan of every process's open files for each
  // socket of the machine: tests that run many at once set this.
  bool table_without_owners = false;
};

// An empty seam restores the system's answers. Thread-safe.
void set_socket_owner_seam(SocketOwnerSeam seam);

}  // namespace qv::platform
#endif
