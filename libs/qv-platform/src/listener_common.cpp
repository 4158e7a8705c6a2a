// The parts of the listener backends that no system is in: the socket
// address structures are the same on both, only their headers differ.
#include "listener_common.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>

namespace qv::platform {
namespace {

#ifdef _WIN32
using SystemSocket = SOCKET;
using AddressLength = int;
#else
using SystemSocket = int;
using AddressLength = socklen_t;
#endif

}  // namespace

Address mapped_v4(const void* v4) {
  Address out{};
  out[10] = out[11] = 0xff;
  std::memcpy(out.data() + 12, v4, 4);
  return out;
}

bool is_wildcard(const Address& address) {
  static const Address any6{};
  static const Address any4 = [] {
    const unsigned char zero[4] = {};
    return mapped_v4(zero);
  }();
  return address == any6 || address == any4;
}

bool binds_one_of(const Address& local, const std::vector<Address>& wanted) {
  bool matches = is_wildcard(local);
  for (const auto& a : wanted) matches = matches || a == local;
  return matches;
}

bool endpoint_of(const sockaddr* socket_address, Address& address, std::uint16_t& port) {
  if (socket_address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(socket_address);
    address = mapped_v4(&v4->sin_addr);
    port = ntohs(v4->sin_port);
    return true;
  }
  if (socket_address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(socket_address);
    std::memcpy(address.data(), &v6->sin6_addr, 16);
    port = ntohs(v6->sin6_port);
    return true;
  }
  return false;
}

bool connection_ends(NativeSocket socket, ConnectionEnds& ends) {
  const auto s = static_cast<SystemSocket>(socket);
  sockaddr_storage mine{};
  sockaddr_storage peer{};
  AddressLength mine_size = sizeof mine;
  AddressLength peer_size = sizeof peer;
  return ::getsockname(s, reinterpret_cast<sockaddr*>(&mine), &mine_size) == 0 &&
         ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peer_size) == 0 &&
         endpoint_of(reinterpret_cast<const sockaddr*>(&mine), ends.own_address, ends.own_port) &&
         endpoint_of(reinterpret_cast<const sockaddr*>(&peer), ends.peer_address, ends.peer_port);
}

}  // namespace qv::platform
