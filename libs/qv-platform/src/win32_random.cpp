// Windows backend of random.hpp: the system's preferred generator through
// BCryptGenRandom, in pieces a ULONG can count.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "qv/platform/random.hpp"

namespace qv::platform {

bool fill_system_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, ULONG_MAX));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    done += chunk;
  }
  return true;
}

}  // namespace qv::platform
