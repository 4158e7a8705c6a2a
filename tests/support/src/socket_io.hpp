// Two socket operations the stand-ins need beyond Asio's blocking calls,
// the same on POSIX and Windows: waiting for a socket to become readable
// with a time-out, and ending the blocking reads and writes another thread
// has under way on a socket (a shutdown alone does not wake them on
// Windows; cancelling the socket's pending I/O does).
#pragma once
#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

#include <chrono>

namespace qv::testing {

#ifdef _WIN32
using NativeSocket = SOCKET;
#else
using NativeSocket = int;
#endif

// True when `socket` has something to read (a connection, for a listener)
// within `timeout`.
inline bool readable_within(NativeSocket socket, std::chrono::milliseconds timeout) {
#ifdef _WIN32
  WSAPOLLFD p{socket, POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, static_cast<INT>(timeout.count())) == 1;
#else
  pollfd p{socket, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
#endif
}

// Shuts `socket` down both ways; its blocked readers and writers return.
inline void end_socket_io(NativeSocket socket) {
#ifdef _WIN32
  ::shutdown(socket, SD_BOTH);
  ::CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
#else
  ::shutdown(socket, SHUT_RDWR);
#endif
}

}  // namespace qv::testing
