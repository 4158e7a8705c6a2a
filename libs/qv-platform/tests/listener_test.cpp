// The owner of a listening port and of a connection's far end: ours,
// another user's, or nobody's.
#include "qv/platform/listener.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "qv/platform/socket_owner_seam.hpp"
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qv/testing/other_user.hpp"
#endif

#include <string>

#include <gtest/gtest.h>

namespace qv::platform {
namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
using Socket = SOCKET;
constexpr SOCKET kNoSocket = INVALID_SOCKET;
using Length = int;
void close_socket(SOCKET s) { ::closesocket(s); }
Socket new_socket() {
  static const bool ready = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready ? ::socket(AF_INET, SOCK_STREAM, 0) : INVALID_SOCKET;
}
#else
using Socket = int;
constexpr int kNoSocket = -1;
using Length = socklen_t;
void close_socket(int s) { ::close(s); }
Socket new_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
#endif

// A socket listening on 127.0.0.1 at a free port; kNoSocket when none could be made.
Socket listen_loopback(std::uint16_t& port) {
  const Socket fd = new_socket();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Length len = sizeof addr;
  if (fd == kNoSocket || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd != kNoSocket) close_socket(fd);
    return kNoSocket;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// A socket connected to 127.0.0.1:`port`; kNoSocket when the connection failed.
Socket connect_loopback(std::uint16_t port) {
  const Socket fd = new_socket();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd != kNoSocket && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd != kNoSocket) close_socket(fd);
  return kNoSocket;
}

#ifdef _WIN32
// Wine names no owning process (0) for any socket; the seam stands in for
// the table's process and for the verdict on a process's user.
class SocketSeam {
 public:
  explicit SocketSeam(SocketOwner verdict) {
    set_socket_owner_seam({
        .owner_pid = [](std::uint16_t, std::uint32_t pid) -> std::uint32_t { return pid == 0 ? ::GetCurrentProcessId() : pid; },
        .owner_of_process =
            [verdict](std::uint32_t pid) { return pid == ::GetCurrentProcessId() ? verdict : SocketOwner::Unknown; },
    });
  }
  ~SocketSeam() { set_socket_owner_seam({}); }
};
#endif

TEST(ListenerTest, OwnListenerIsOursAndAFreePortHasNone) {
#ifdef _WIN32
  SocketSeam seam(SocketOwner::Ours);
#endif
  std::uint16_t port = 0;
  const Socket fd = listen_loopback(port);
  ASSERT_NE(fd, kNoSocket);
  for (const char* host : {"127.0.0.1", "localhost"}) {
    const auto own = listener_is_own_user(host, port);
    ASSERT_TRUE(own) << host << ": " << own.error();
    EXPECT_TRUE(*own) << host;
  }
  const Socket client = connect_loopback(port);
  ASSERT_NE(client, kNoSocket);
  const Socket server = ::accept(fd, nullptr, nullptr);
  const auto peer = connection_peer_is_own_user(client);
  ASSERT_TRUE(peer) << peer.error();
  EXPECT_TRUE(*peer);
  close_socket(server);
  close_socket(client);
  close_socket(fd);
  const auto none = listener_is_own_user("127.0.0.1", port);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no listening socket of this machine holds 127.0.0.1:" + std::to_string(port));
  EXPECT_FALSE(listener_is_own_user("no-such-host.invalid", port));

  const Socket unconnected = new_socket();
  const auto nobody = connection_peer_is_own_user(unconnected);
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error(), "the socket is not connected");
  close_socket(unconnected);
}

#ifdef _WIN32
// A socket whose owning process runs for another user is not ours; one
// whose owner the system does not name cannot be told, never taken as ours.
TEST(ListenerTest, AnotherUsersSocketIsNotOursAndAnUnnamedOwnerCannotBeTold) {
  std::uint16_t port = 0;
  const Socket fd = listen_loopback(port);
  ASSERT_NE(fd, kNoSocket);
  const Socket client = connect_loopback(port);
  ASSERT_NE(client, kNoSocket);
  const Socket server = ::accept(fd, nullptr, nullptr);
  {
    SocketSeam seam(SocketOwner::Others);
    const auto owner = listener_is_own_user("127.0.0.1", port);
    ASSERT_TRUE(owner) << owner.error();
    EXPECT_FALSE(*owner);
    const auto peer = connection_peer_is_own_user(client);
    ASSERT_TRUE(peer) << peer.error();
    EXPECT_FALSE(*peer);
  }
  // The system's own answer: ours on Windows; under Wine no process is
  // named, and that is an error.
  set_socket_owner_seam({.owner_pid = [](std::uint16_t, std::uint32_t) -> std::uint32_t { return 0; }, .owner_of_process = {}});
  const auto unnamed = listener_is_own_user("127.0.0.1", port);
  const auto unnamed_peer = connection_peer_is_own_user(client);
  set_socket_owner_seam({});
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error(), "the system names no owning program for the socket");
  ASSERT_FALSE(unnamed_peer);
  const auto real = listener_is_own_user("127.0.0.1", port);
  EXPECT_TRUE(real ? *real : real.error() == "the system names no owning program for the socket")
      << (real ? "another user's" : real.error());
  close_socket(server);
  close_socket(client);
  close_socket(fd);
}
#else
TEST(ListenerTest, ListenerOfAnotherUserIsNotOurs) {
  if (const auto why = qv::testing::other_user_unavailable()) GTEST_SKIP() << *why;
  auto child = qv::testing::OtherUserChild::start([](int out) {
    std::uint16_t port = 0;
    const int listener = listen_loopback(port);
    if (listener < 0) return 1;
    const std::string line = std::to_string(port) + "\n";
    if (::write(out, line.data(), line.size()) < 0) return 1;
    for (;;) (void)::accept(listener, nullptr, nullptr);  // the connections it is asked about
  });
  ASSERT_TRUE(child);
  const auto port = child->read_line(10s);
  ASSERT_TRUE(port) << "the other user's listener did not start";
  const auto number = static_cast<std::uint16_t>(std::stoi(*port));
  const auto owner = listener_is_own_user("127.0.0.1", number);
  ASSERT_TRUE(owner) << owner.error();
  EXPECT_FALSE(*owner);

  // So is the far end of a connection to it.
  const int client = connect_loopback(number);
  ASSERT_GE(client, 0);
  const auto peer = connection_peer_is_own_user(client);
  ::close(client);
  ASSERT_TRUE(peer) << peer.error();
  EXPECT_FALSE(*peer);
}

#endif  // _WIN32

}  // namespace
}  // namespace qv::platform
