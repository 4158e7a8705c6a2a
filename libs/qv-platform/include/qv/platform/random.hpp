// The system's source of random bytes.
//
// fill_system_random() asks the operating system's cryptographic random
// source (getrandom, or BCryptGenRandom on Windows). It can fail (an old kernel, a sandbox that forbids
// the call); callers that must go on then use a fall-back of their own.
// Thread-safe; no state.
#pragma once
#include <cstdint>
#include <span>

namespace qv::platform {

// Fills every byte of `out`; false when the system source failed, and then
// the content of `out` is unspecified.
bool fill_system_random(std::span<std::uint8_t> out);

}  // namespace qv::platform
