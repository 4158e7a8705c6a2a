#include "running_as_root.hpp"

#include <unistd.h>

namespace qv::game {

bool running_as_root() { return ::geteuid() == 0; }

}  // namespace qv::game
