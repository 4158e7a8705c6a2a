// The window icon built into the program: assets/mustergate.png, 338 x 338
// pixels, 8-bit RGBA, embedded at build time.
#pragma once
#include <cstdint>
#include <span>

namespace qv::muster {

std::span<const std::uint8_t> app_icon_png();

}  // namespace qv::muster
