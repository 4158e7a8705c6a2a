// The process-wide keep-awake counter held by the searches while they run.
//
// While the count is above zero the platform layer is asked to keep the
// computer and its display awake. Every acquire is paired with one release.
// Any thread may call these; one process-wide mutex makes the count exact.
#pragma once
#include <cstdint>

namespace qv::game {

// Adds one holder and asks for keep-awake (also when already held).
void keep_awake_acquire();

// Removes one holder (never below zero); when no holder is left, the
// request is withdrawn, also when the count was already zero.
void keep_awake_release();

// The current number of holders.
std::uint32_t keep_awake_count();

}  // namespace qv::game
