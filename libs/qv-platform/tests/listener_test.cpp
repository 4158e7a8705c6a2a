// The owner of a listening port: ours, another user's, or nobody's.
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

TEST(ListenerTest, OwnListenerIsOursAndAFreePortHasNone) {
  std::uint16_t port = 0;
  const int fd = listen_loopback(port);
  ASSERT_GE(fd, 0);
  for (const char* host : {"127.0.0.1", "localhost"}) {
    const auto own = listener_is_own_user(host, port);
    ASSERT_TRUE(own) << host << ": " << own.error();
    EXPECT_TRUE(*own) << host;
  }
  ::close(fd);
  const auto none = listener_is_own_user("127.0.0.1", port);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no listening socket of this machine holds 127.0.0.1:" + std::to_string(port));
  EXPECT_FALSE(listener_is_own_user("no-such-host.invalid", port));
}

TEST(ListenerTest, ListenerOfAnotherUserIsNotOurs) {
  if (const auto why = qv::testing::other_user_unavailable()) GTEST_SKIP() << *why;
  auto child = qv::testing::OtherUserChild::start([](int out) {
    std::uint16_t port = 0;
    if (listen_loopback(port) < 0) return 1;
    const std::string line = std::to_string(port) + "\n";
    if (::write(out, line.data(), line.size()) < 0) return 1;
    ::pause();
    return 0;
  });
  ASSERT_TRUE(child);
  const auto port = child->read_line(10s);
  ASSERT_TRUE(port) << "the other user's listener did not start";
  const auto owner = listener_is_own_user("127.0.0.1", static_cast<std::uint16_t>(std::stoi(*port)));
  ASSERT_TRUE(owner) << owner.error();
  EXPECT_FALSE(*owner);
}

}  // namespace
}  // namespace qv::platform
