// What both backends of listener.hpp share: an IP address of either family
// as one value, so that the system's socket tables, a connection's ends and
// what a host name resolves to compare alike. Thread-safe; no state.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "qv/platform/listener.hpp"

struct sockaddr;

namespace qv::platform {

// IPv6 bytes; an IPv4 address as ::ffff:a.b.c.d.
using Address = std::array<unsigned char, 16>;

// The mapped form of the four bytes of an IPv4 address at `v4`.
Address mapped_v4(const void* v4);

// The address of a socket bound to every address (0.0.0.0 or ::).
bool is_wildcard(const Address& address);

// Whether a socket bound to `local` takes connections to one of `wanted`:
// bound to it, or to every address.
bool binds_one_of(const Address& local, const std::vector<Address>& wanted);

// The address and port (host order) of a socket address of either family;
// false for another family.
bool endpoint_of(const sockaddr* socket_address, Address& address, std::uint16_t& port);

// Both ends of a connected socket: this process's and the peer's.
struct ConnectionEnds {
  Address own_address{};
  std::uint16_t own_port = 0;
  Address peer_address{};
  std::uint16_t peer_port = 0;
};

// The ends of `socket`; false when it is not a connected IP socket (on
// Windows, Winsock must be started first).
bool connection_ends(NativeSocket socket, ConnectionEnds& ends);

// The addresses of a getaddrinfo() list (either system's addrinfo type),
// in its order; those of other families left out.
template <typename AddrInfo>
std::vector<Address> addresses_of(const AddrInfo* list) {
  std::vector<Address> out;
  for (const AddrInfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    Address address{};
    std::uint16_t port = 0;
    if (endpoint_of(ai->ai_addr, address, port)) out.push_back(address);
  }
  return out;
}

}  // namespace qv::platform
