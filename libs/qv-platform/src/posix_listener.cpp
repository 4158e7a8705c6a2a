// The owner of a socket from Linux's /proc/net/tcp and tcp6.
//
// Each line of those tables is one socket: "sl local rem st ... uid ...".
// Both addresses are hexadecimal: four bytes (tcp) or sixteen (tcp6),
// printed as 32-bit words in the machine's order, then ":" and the port.
// State 0A is LISTEN.
#include "qv/platform/listener.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

#include <fmt/format.h>

namespace qv::platform {
namespace {

using Address = std::array<unsigned char, 16>;  // IPv4 as ::ffff:a.b.c.d

Address mapped_v4(const unsigned char* v4) {
  Address out{};
  out[10] = out[11] = 0xff;
  std::memcpy(out.data() + 12, v4, 4);
  return out;
}

bool is_wildcard(const Address& a) {
  static const Address any6{};
  static const Address any4 = [] {
    const unsigned char zero[4] = {};
    return mapped_v4(zero);
  }();
  return a == any6 || a == any4;
}

std::vector<Address> resolve(const std::string& host) {
  std::vector<Address> out;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return out;
  for (auto* ai = found; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      out.push_back(mapped_v4(reinterpret_cast<const unsigned char*>(
          &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr)));
    } else if (ai->ai_family == AF_INET6) {
      Address a{};
      std::memcpy(a.data(), &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr, 16);
      out.push_back(a);
    }
  }
  ::freeaddrinfo(found);
  return out;
}

// "0100007F" or 32 hex digits: the address as the kernel held it.
bool parse_address(const std::string& hex, Address& out) {
  if (hex.size() != 8 && hex.size() != 32) return false;
  unsigned char bytes[16];
  for (std::size_t word = 0; word < hex.size() / 8; ++word) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      const char c = hex[word * 8 + i];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return false;
      value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    std::memcpy(bytes + word * 4, &value, 4);  // the kernel printed the word as loaded
  }
  out = hex.size() == 8 ? mapped_v4(bytes) : Address{};
  if (hex.size() == 32) std::memcpy(out.data(), bytes, 16);
  return true;
}

// One line of the socket tables.
struct SocketEntry {
  Address local{};
  unsigned long local_port = 0;
  Address remote{};
  unsigned long remote_port = 0;
  std::string state;
  unsigned long uid = 0;
};

// "ADDRESS:PORT" as the table prints it.
bool parse_endpoint(const std::string& text, Address& address, unsigned long& port) {
  const auto colon = text.find(':');
  if (colon == std::string::npos || !parse_address(text.substr(0, colon), address)) return false;
  port = std::strtoul(text.c_str() + colon + 1, nullptr, 16);
  return true;
}

// Calls `visit` for every socket of both tables until it answers false;
// false when neither table can be read.
bool each_socket(const std::function<bool(const SocketEntry&)>& visit) {
  bool readable = false;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    if (!in) continue;
    readable = true;
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, queues, timer, retransmits;
      SocketEntry entry;
      if (!(fields >> slot >> local >> remote >> entry.state >> queues >> timer >> retransmits >> entry.uid)) continue;
      if (!parse_endpoint(local, entry.local, entry.local_port)) continue;
      if (!parse_endpoint(remote, entry.remote, entry.remote_port)) continue;
      if (!visit(entry)) return true;
    }
  }
  return readable;
}

// The address and port of a socket address of either family.
bool endpoint_of(const sockaddr_storage& storage, Address& address, unsigned long& port) {
  if (storage.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
    address = mapped_v4(reinterpret_cast<const unsigned char*>(&v4.sin_addr));
    port = ntohs(v4.sin_port);
    return true;
  }
  if (storage.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
    std::memcpy(address.data(), &v6.sin6_addr, 16);
    port = ntohs(v6.sin6_port);
    return true;
  }
  return false;
}

}  // namespace

Result<bool> listener_is_own_user(const std::string& host, std::uint16_t port) {
  const auto wanted = resolve(host);
  if (wanted.empty()) return fail(fmt::format("{} does not resolve to an address of this machine", host));
  const auto me = static_cast<unsigned long>(::geteuid());
  bool found = false;
  bool foreign = false;
  const bool readable = each_socket([&](const SocketEntry& entry) {
    if (entry.state != "0A" || entry.local_port != port) return true;
    bool matches = is_wildcard(entry.local);
    for (const auto& a : wanted) matches = matches || a == entry.local;
    if (!matches) return true;
    found = true;
    foreign = entry.uid != me;
    return !foreign;
  });
  if (!readable) return fail("the system's socket table cannot be read");
  if (foreign) return false;
  if (!found) return fail(fmt::format("no listening socket of this machine holds {}:{}", host, port));
  return true;
}

Result<bool> connection_peer_is_own_user(NativeSocket socket) {
  const int native_socket = static_cast<int>(socket);
  sockaddr_storage mine{};
  sockaddr_storage peer{};
  socklen_t mine_size = sizeof mine;
  socklen_t peer_size = sizeof peer;
  Address own_address{};
  Address peer_address{};
  unsigned long own_port = 0;
  unsigned long peer_port = 0;
  if (::getsockname(native_socket, reinterpret_cast<sockaddr*>(&mine), &mine_size) != 0 ||
      ::getpeername(native_socket, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 ||
      !endpoint_of(mine, own_address, own_port) || !endpoint_of(peer, peer_address, peer_port)) {
    return fail("the socket is not connected");
  }
  // The peer's end of this very connection: its local side is our peer and
  // its remote side is us.
  const auto me = static_cast<unsigned long>(::geteuid());
  std::optional<unsigned long> owner;
  const bool readable = each_socket([&](const SocketEntry& entry) {
    if (entry.local_port != peer_port || entry.remote_port != own_port || entry.local != peer_address ||
        entry.remote != own_address) {
      return true;
    }
    owner = entry.uid;
    return false;
  });
  if (!readable) return fail("the system's socket table cannot be read");
  if (!owner) return fail("the other end of the connection is not on this machine");
  return *owner == me;
}

}  // namespace qv::platform
