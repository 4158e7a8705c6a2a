// The owner of a listening port and of a connection's far end: ours,
// another user's, or nobody's.
#include "qv/platform/listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "qv/testing/other_user.hpp"

namespace qv::platform {
namespace {

using namespace std::chrono_literals;

// A socket listening on 127.0.0.1 at a free port; -1 when none could be made.
int listen_loopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// A socket connected to 127.0.0.1:`port`; -1 when the connection failed.
int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

TEST(ListenerTest, OwnListenerIsOursAndAFreePortHasNone) {
  std::uint16_t port = 0;
  const int fd = listen_loopback(port);
  ASSERT_GE(fd, 0);
  for (const char* host : {"127.0.0.1", "localhost"}) {
    const auto own = listener_is_own_user(host, port);
    ASSERT_TRUE(own) << host << ": " << own.error();
    EXPECT_TRUE(*own) << host;
  }
  const int client = connect_loopback(port);
  ASSERT_GE(client, 0);
  const int server = ::accept(fd, nullptr, nullptr);
  const auto peer = connection_peer_is_own_user(client);
  ASSERT_TRUE(peer) << peer.error();
  EXPECT_TRUE(*peer);
  ::close(server);
  ::close(client);
  ::close(fd);
  const auto none = listener_is_own_user("127.0.0.1", port);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no listening socket of this machine holds 127.0.0.1:" + std::to_string(port));
  EXPECT_FALSE(listener_is_own_user("no-such-host.invalid", port));

  const int unconnected = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto nobody = connection_peer_is_own_user(unconnected);
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error(), "the socket is not connected");
  ::close(unconnected);
}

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

}  // namespace
}  // namespace qv::platform
