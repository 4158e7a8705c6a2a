// The window icon decoded from a PNG image. Pure: callable from any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qv::ui {

struct WindowIcon {
  std::vector<std::uint8_t> rgba;  // 8-bit RGBA, row by row, top row first
  int width = 0;                   // pixels
  int height = 0;                  // pixels
};

// Decodes `png` and converts it to 8-bit RGBA. Nothing when the bytes do not
// decode as an image; the window then opens without an icon of its own.
std::optional<WindowIcon> icon_from_png(std::span<const std::uint8_t> png);

}  // namespace qv::ui
