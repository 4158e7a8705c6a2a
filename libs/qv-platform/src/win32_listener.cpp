// Windows backend of listener.hpp: the owner-PID tables of
// GetExtendedTcpTable (IPv4 and IPv6) and the user of the owning process's
// token, compared with ours.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <iphlpapi.h>

#include <cstring>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "qv/platform/listener.hpp"
#include "qv/platform/socket_owner_seam.hpp"
#include "listener_common.hpp"
#include "win32_security.hpp"
#include "win32_text.hpp"

namespace qv::platform {
namespace {

struct SeamState {
  std::mutex mutex;
  SocketOwnerSeam seam;  // guarded by mutex
};

SeamState& seam_state() {
  static SeamState s;
  return s;
}

SocketOwnerSeam current_seam() {
  auto& s = seam_state();
  std::lock_guard lock(s.mutex);
  return s.seam;
}

// Winsock is started once for the process and never stopped: other parts
// of the program use it too.
bool winsock_ready() {
  static const bool ready = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

std::vector<Address> resolve(const std::string& host) {
  if (!winsock_ready()) return {};
  addrinfoW hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfoW* found = nullptr;
  if (::GetAddrInfoW(win32::widen(host).c_str(), nullptr, &hints, &found) != 0) return {};
  auto out = addresses_of(found);
  ::FreeAddrInfoW(found);
  return out;
}

// One row of the tables, both families alike.
struct SocketEntry {
  Address local{};
  std::uint16_t local_port = 0;
  Address remote{};
  std::uint16_t remote_port = 0;
  bool listening = false;
  DWORD pid = 0;
};

std::uint16_t port_of(DWORD table_port) { return ntohs(static_cast<u_short>(table_port & 0xffff)); }

// One call of a table function, the buffer grown until the table fits
// (it may grow between two calls); the buffer, empty when it failed.
template <typename Call>
std::vector<unsigned char> table_bytes(Call call) {
  std::vector<unsigned char> buffer;
  DWORD size = 0;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  for (int attempt = 0; attempt < 5 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buffer.resize(size + 4096);
    size = static_cast<DWORD>(buffer.size());
    result = call(buffer.data(), &size);
  }
  if (result != NO_ERROR) buffer.clear();
  return buffer;
}

template <typename Row>
void add_v4_row(const Row& row, std::vector<SocketEntry>& out) {
  SocketEntry e;
  e.local = mapped_v4(&row.dwLocalAddr);
  e.local_port = port_of(row.dwLocalPort);
  e.remote = mapped_v4(&row.dwRemoteAddr);
  e.remote_port = port_of(row.dwRemotePort);
  e.listening = row.dwState == MIB_TCP_STATE_LISTEN;
  out.push_back(e);
}

void add_v6(const void* local, DWORD local_port, const void* remote, DWORD remote_port, DWORD state,
            std::vector<SocketEntry>& out) {
  SocketEntry e;
  std::memcpy(e.local.data(), local, 16);
  e.local_port = port_of(local_port);
  std::memcpy(e.remote.data(), remote, 16);
  e.remote_port = port_of(remote_port);
  e.listening = state == MIB_TCP_STATE_LISTEN;
  out.push_back(e);
}

// The rows of one family's table, with the owning processes, or without
// them (every pid 0) when `with_owners` is false; false when it cannot be
// read.
bool read_table(ULONG family, bool listeners_only, bool with_owners, std::vector<SocketEntry>& out) {
  const auto kind = listeners_only ? TCP_TABLE_OWNER_PID_LISTENER : TCP_TABLE_OWNER_PID_ALL;
  if (family == AF_INET && with_owners) {
    const auto bytes = table_bytes([&](void* b, DWORD* size) { return ::GetExtendedTcpTable(b, size, FALSE, AF_INET, kind, 0); });
    if (bytes.empty()) return false;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(bytes.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      add_v4_row(table->table[i], out);
      out.back().pid = table->table[i].dwOwningPid;
    }
  } else if (family == AF_INET) {
    const auto bytes = table_bytes([](void* b, DWORD* size) {
      return ::GetTcpTable(static_cast<MIB_TCPTABLE*>(b), size, FALSE);
    });
    if (bytes.empty()) return false;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE*>(bytes.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) add_v4_row(table->table[i], out);
  } else if (with_owners) {
    const auto bytes = table_bytes([&](void* b, DWORD* size) { return ::GetExtendedTcpTable(b, size, FALSE, AF_INET6, kind, 0); });
    if (bytes.empty()) return false;
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(bytes.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const auto& row = table->table[i];
      add_v6(row.ucLocalAddr, row.dwLocalPort, row.ucRemoteAddr, row.dwRemotePort, row.dwState, out);
      out.back().pid = row.dwOwningPid;
    }
  } else {
    const auto bytes = table_bytes([](void* b, DWORD* size) {
      return ::GetTcp6Table(static_cast<MIB_TCP6TABLE*>(b), size, FALSE);
    });
    if (bytes.empty()) return false;
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE*>(bytes.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const auto& row = table->table[i];
      add_v6(&row.LocalAddr, row.dwLocalPort, &row.RemoteAddr, row.dwRemotePort, row.State, out);
    }
  }
  return true;
}

// Every socket of both tables; false when neither can be read.
bool all_sockets(bool listeners_only, bool with_owners, std::vector<SocketEntry>& out) {
  const bool v4 = read_table(AF_INET, listeners_only, with_owners, out);
  const bool v6 = read_table(AF_INET6, listeners_only, with_owners, out);
  return v4 || v6;
}

SocketOwner owner_of_process(DWORD pid) {
  if (pid == 0) return SocketOwner::Unknown;  // the table names no process (Wine)
  DWORD error = 0;
  const auto sid = win32::user_sid_of_process(pid, error);
  if (sid.empty()) {
    // A process we may not look into runs for another user (or elevated):
    // not ours to trust.
    return error == ERROR_ACCESS_DENIED ? SocketOwner::Others : SocketOwner::Unknown;
  }
  const auto& own = win32::own_user_sid();
  if (own.empty()) return SocketOwner::Unknown;
  return sid == own ? SocketOwner::Ours : SocketOwner::Others;
}

SocketOwner owner_of(const SocketEntry& entry, const SocketOwnerSeam& seam) {
  const DWORD pid = seam.owner_pid ? seam.owner_pid(entry.local_port, entry.pid) : entry.pid;
  if (seam.owner_of_process) {
    if (const auto verdict = seam.owner_of_process(pid)) return *verdict;
  }
  return owner_of_process(pid);
}

constexpr const char* kCannotBeTold = "the system names no owning program for the socket";

}  // namespace

void set_socket_owner_seam(SocketOwnerSeam seam) {
  auto& s = seam_state();
  std::lock_guard lock(s.mutex);
  s.seam = std::move(seam);
}

Result<bool> listener_is_own_user(const std::string& host, std::uint16_t port) {
  const auto wanted = resolve(host);
  if (wanted.empty()) return fail(fmt::format("{} does not resolve to an address of this machine", host));
  const auto seam = current_seam();
  std::vector<SocketEntry> sockets;
  if (!all_sockets(true, !seam.table_without_owners, sockets)) return fail("the system's socket table cannot be read");
  bool found = false;
  bool unknown = false;
  for (const auto& entry : sockets) {
    if (!entry.listening || entry.local_port != port) continue;
    if (!binds_one_of(entry.local, wanted)) continue;
    found = true;
    const SocketOwner owner = owner_of(entry, seam);
    if (owner == SocketOwner::Others) return false;
    if (owner == SocketOwner::Unknown) unknown = true;
  }
  if (!found) return fail(fmt::format("no listening socket of this machine holds {}:{}", host, port));
  if (unknown) return fail(kCannotBeTold);
  return true;
}

Result<bool> connection_peer_is_own_user(NativeSocket native_socket) {
  ConnectionEnds ends;
  if (!winsock_ready() || !connection_ends(native_socket, ends)) return fail("the socket is not connected");
  const auto seam = current_seam();
  std::vector<SocketEntry> sockets;
  if (!all_sockets(false, !seam.table_without_owners, sockets)) return fail("the system's socket table cannot be read");
  // The peer's end of this very connection: its local side is our peer and
  // its remote side is us.
  for (const auto& entry : sockets) {
    if (entry.local_port != ends.peer_port || entry.remote_port != ends.own_port || entry.local != ends.peer_address ||
        entry.remote != ends.own_address) {
      continue;
    }
    const SocketOwner owner = owner_of(entry, seam);
    if (owner == SocketOwner::Unknown) return fail(kCannotBeTold);
    return owner == SocketOwner::Ours;
  }
  return fail("the other end of the connection is not on this machine");
}

}  // namespace qv::platform
