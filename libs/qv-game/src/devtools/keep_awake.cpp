// The keep-awake counter over the platform layer's inhibitor.
#include "qv/game/keep_awake.hpp"

#include <mutex>

#include "qv/platform/keep_awake.hpp"

namespace qv::game {
namespace {

// Guarded by the mutex; the platform call is made under it too, so the
// last release and a new acquire cannot cross.
std::mutex& keep_awake_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::uint32_t keep_awake_holders = 0;

}  // namespace

void keep_awake_acquire() {
  std::lock_guard lock(keep_awake_mutex());
  ++keep_awake_holders;
  // Asked again on every acquire, as the holder may be a thread whose
  // request the desktop has not seen yet.
  platform::set_keep_awake(true);
}

void keep_awake_release() {
  std::lock_guard lock(keep_awake_mutex());
  const auto before = keep_awake_holders;
  if (keep_awake_holders > 0) --keep_awake_holders;
  if (before <= 1) platform::set_keep_awake(false);
}

std::uint32_t keep_awake_count() {
  std::lock_guard lock(keep_awake_mutex());
  return keep_awake_holders;
}

}  // namespace qv::game
