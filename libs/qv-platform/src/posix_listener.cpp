// The owner of a socket from Linux's /proc/net/tcp and tcp6.
//
// Each line of those tables is one socket: "sl local rem st ... uid ...".
// Both addresses are hexadecimal: four bytes (tcp) or sixteen (tcp6),
// printed as 32-bit words in the machine's order, then ":" and the port.
// State 0A is LISTEN.
#include "qv/platform/listener.hpp"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "listener_common.hpp"

namespace qv::platform {
namespace {

std::vector<Address> resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
  auto out = addresses_of(found);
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

}  // namespace

Result<bool> listener_is_own_user(const std::string& host, std::uint16_t port) {
  const auto wanted = resolve(host);
  if (wanted.empty()) return fail(fmt::format("{} does not resolve to an address of this machine", host));
  const auto me = static_cast<unsigned long>(::geteuid());
  bool found = false;
  bool foreign = false;
  const bool readable = each_socket([&](const SocketEntry& entry) {
    if (entry.state != "0A" || entry.local_port != port) return true;
    if (!binds_one_of(entry.local, wanted)) return true;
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
  ConnectionEnds ends;
  if (!connection_ends(socket, ends)) return fail("the socket is not connected");
  // The peer's end of this very connection: its local side is our peer and
  // its remote side is us.
  const auto me = static_cast<unsigned long>(::geteuid());
  std::optional<unsigned long> owner;
  const bool readable = each_socket([&](const SocketEntry& entry) {
    if (entry.local_port != ends.peer_port || entry.remote_port != ends.own_port || entry.local != ends.peer_address ||
        entry.remote != ends.own_address) {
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
