// An opaque-by-default colour with 8 bits per channel.
//
// Colours that workers send along with a status text travel as this 32-bit
// value, so no toolkit type crosses a thread. A plain value: safe anywhere.
#pragma once
#include <cstdint>

struct ImVec4;

namespace qv::ui {

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  // The packed form the toolkit draws with (ImU32: alpha in the high byte).
  constexpr std::uint32_t packed() const {
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
  }

  friend constexpr bool operator==(Rgba, Rgba) = default;
};

// The toolkit's float form of `c`.
ImVec4 to_vec4(Rgba c);

}  // namespace qv::ui
