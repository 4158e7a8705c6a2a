// Who holds a listening TCP port on this machine.
//
// A port that is already open may belong to any local program, including
// one of another user that took it first to read what is sent to it. The
// platform answers from the system's own table of sockets (on Linux the
// user id owning the listening socket in /proc/net/tcp and tcp6; on Windows
// the owning process's user). Thread-safe; no state.
#pragma once
#include <cstdint>
#include <string>

#include "qv/base/result.hpp"

namespace qv::platform {

// True when every socket listening on `port` at `host`'s addresses (or on
// all addresses) belongs to the user this process runs as; false when one
// belongs to another user. An error when no such socket is found (a remote
// host, another network namespace) or the table cannot be read.
Result<bool> listener_is_own_user(const std::string& host, std::uint16_t port);

}  // namespace qv::platform
