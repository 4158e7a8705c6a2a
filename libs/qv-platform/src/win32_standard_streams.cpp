// Windows backend of standard_streams.hpp: the C runtime's binary mode.
#include "qv/platform/standard_streams.hpp"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>

namespace qv::platform {

void use_binary_standard_streams() {
  // A windowed program started without streams has none to change (its
  // descriptor is negative, which _setmode must not be given).
  for (std::FILE* stream : {stdout, stderr}) {
    std::fflush(stream);
    const int fd = ::_fileno(stream);
    if (fd >= 0) ::_setmode(fd, _O_BINARY);
  }
}

}  // namespace qv::platform
