#include "qv/ui/icon.hpp"

#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <vector>

namespace qv::ui {
namespace {

std::vector<std::uint8_t> png_of(int width, int height, int channels, const std::vector<std::uint8_t>& pixels) {
  std::vector<std::uint8_t> out;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
        bytes->insert(bytes->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
      },
      &out, width, height, channels, pixels.data(), width * channels);
  return out;
}

TEST(IconFromPng, AnRgbImageBecomesOpaqueRgba) {
  const auto png = png_of(2, 1, 3, {255, 0, 0, 0, 0, 255});
  const auto icon = icon_from_png(png);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 2);
  EXPECT_EQ(icon->height, 1);
  EXPECT_EQ(icon->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
}

TEST(IconFromPng, KeepsTransparency) {
  const auto icon = icon_from_png(png_of(1, 1, 4, {1, 2, 3, 0}));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 0}));
}

TEST(IconFromPng, BytesThatDoNotDecodeGiveNone) {
  auto png = png_of(4, 4, 4, std::vector<std::uint8_t>(64, 200));
  const std::vector<std::uint8_t> truncated(png.begin(), png.begin() + long(png.size() / 2));
  const std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_FALSE(icon_from_png({}));
  EXPECT_FALSE(icon_from_png(garbage));
  EXPECT_FALSE(icon_from_png(truncated));
}

}  // namespace
}  // namespace qv::ui
