#include "qv/ui/icon.hpp"

#include <stb/stb_image.h>

#include <climits>

namespace qv::ui {

std::optional<WindowIcon> icon_from_png(std::span<const std::uint8_t> png) {
  if (png.empty() || png.size() > std::size_t(INT_MAX)) return std::nullopt;
  int width = 0;
  int height = 0;
  int channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(png.data(), int(png.size()), &width, &height, &channels, 4);
  if (pixels == nullptr) return std::nullopt;
  WindowIcon icon;
  icon.width = width;
  icon.height = height;
  icon.rgba.assign(pixels, pixels + std::size_t(width) * std::size_t(height) * 4);
  stbi_image_free(pixels);
  return icon;
}

}  // namespace qv::ui
