// Who holds a TCP socket on this machine.
//
// A port that is already open may belong to any local program, including
// one of another user that took it first to read what is sent to it. The
// platform answers from the system's own table of sockets (on Linux the
// user id owning the socket in /proc/net/tcp and tcp6; on Windows the user
// of the owning process in the owner-PID tables of GetExtendedTcpTable, v4
// and v6). A table that names no owning process (Wine gives process 0 for
// every socket) makes the owner one that cannot be told: an error, never a
// guess; tests stand in for the owner through socket_owner_seam.hpp.
// Thread-safe; no state.
#pragma once
#include <cstdint>
#include <string>

#include "qv/base/result.hpp"

namespace qv::platform {

// A socket as the system names it: a descriptor (int) here, a SOCKET
// (a 64-bit handle) on Windows; wide enough for both.
using NativeSocket = std::uintptr_t;

// True when every socket listening on `port` at `host`'s addresses (or on
// all addresses) belongs to the user this process runs as; false when one
// belongs to another user. An error when no such socket is found (a remote
// host, another network namespace) or the table cannot be read.
Result<bool> listener_is_own_user(const std::string& host, std::uint16_t port);

// True when the far end of the connected TCP socket `native_socket` (a
// descriptor of this process) is a socket of this machine that belongs to
// the user this process runs as; false when it belongs to another user. It
// asks about the connection itself, so a listener that changed hands after
// an earlier check cannot pass. Ask once the peer has answered (a peer that
// has not accepted the connection yet may read as another user's). An
// error for a socket that is not connected, a peer on another machine, or a
// table that cannot be read.
Result<bool> connection_peer_is_own_user(NativeSocket native_socket);

}  // namespace qv::platform
