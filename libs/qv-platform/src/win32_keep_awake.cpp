// Windows backend of keep_awake.hpp: SetThreadExecutionState on the
// calling thread.
#include <windows.h>

#include <atomic>

#include "qv/platform/keep_awake.hpp"

namespace qv::platform {
namespace {

std::atomic<bool>& requested() {
  static std::atomic<bool> value{false};
  return value;
}

}  // namespace

void set_keep_awake(bool on) {
  requested() = on;
  ::SetThreadExecutionState(on ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED) : ES_CONTINUOUS);
}

bool keep_awake_requested() { return requested(); }

}  // namespace qv::platform
