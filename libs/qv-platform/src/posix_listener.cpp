// The owner of a listening socket from Linux's /proc/net/tcp and tcp6.
//
// Each line of those tables is one socket: "sl local rem st ... uid ...".
// The local address is hexadecimal: four bytes (tcp) or sixteen (tcp6),
// printed as 32-bit words in the machine's order, then ":" and the port.
// State 0A is LISTEN.
#include "qv/platform/listener.hpp"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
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

}  // namespace

Result<bool> listener_is_own_user(const std::string& host, std::uint16_t port) {
  const auto wanted = resolve(host);
  if (wanted.empty()) return fail(fmt::format("{} does not resolve to an address of this machine", host));
  const auto me = static_cast<unsigned long>(::geteuid());
  bool found = false;
  bool readable = false;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    if (!in) continue;
    readable = true;
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits;
      unsigned long uid = 0;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
      if (state != "0A") continue;
      const auto colon = local.find(':');
      if (colon == std::string::npos) continue;
      Address address;
      if (!parse_address(local.substr(0, colon), address)) continue;
      if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port) continue;
      bool matches = is_wildcard(address);
      for (const auto& a : wanted) matches = matches || a == address;
      if (!matches) continue;
      found = true;
      if (uid != me) return false;
    }
  }
  if (!readable) return fail("the system's socket table cannot be read");
  if (!found) return fail(fmt::format("no listening socket of this machine holds {}:{}", host, port));
  return true;
}

}  // namespace qv::platform
