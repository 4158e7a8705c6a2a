// Who holds the sockets of a test where the system's table cannot tell.
//
// The program refuses a DevTools socket whose owner it cannot tell. On
// Windows the platform asks the system's socket table for the owning
// process; under Wine that table names process 0 for every socket, so a
// stand-in of the test itself would be refused. answer_socket_owners()
// makes the platform read such sockets as this process's, and the ports
// marked with PortOfAnotherUser as another user's: the Windows counterpart
// of the stand-ins run as "nobody" (other_user.hpp), which Windows tests
// cannot start. Elsewhere the table always tells and nothing changes.
#pragma once
#include <cstdint>

namespace qv::testing {

#ifdef _WIN32

// Installs the answers (once; later calls do nothing). Thread-safe.
void answer_socket_owners();

// While it lives, sockets listening on `port` (and connections to it) read
// as another user's.
class PortOfAnotherUser {
 public:
  explicit PortOfAnotherUser(std::uint16_t port);
  ~PortOfAnotherUser();
  PortOfAnotherUser(const PortOfAnotherUser&) = delete;
  PortOfAnotherUser& operator=(const PortOfAnotherUser&) = delete;

 private:
  std::uint16_t port_;
};

#else

inline void answer_socket_owners() {}

#endif

}  // namespace qv::testing
