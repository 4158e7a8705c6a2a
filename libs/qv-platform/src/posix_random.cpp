// POSIX backend of random.hpp: getrandom(2), retried when a signal cuts it
// short, which it may do for requests above 256 bytes.
#include <sys/random.h>

#include <cerrno>
#include <cstddef>

#include "qv/platform/random.hpp"

namespace qv::platform {

bool fill_system_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace qv::platform
