// Pictures for the screen tests: a busy synthetic screenshot and the red
// close 'X' drawn at any size. Deterministic; header-only.
#pragma once
#include <cmath>
#include <cstdint>
#include <random>

#include "publishing/screen/image.hpp"

namespace qv::muster::testing {

// A gradient covered with seeded rectangles of many colours and sizes, like
// the panels and icons of a game screen.
inline RgbImage busy_screenshot(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 7) {
  RgbImage image = make_rgb(width, height, 0, 0, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t(y) * width + x) * 3];
      p[0] = std::uint8_t(40 + (x * 90) / width);
      p[1] = std::uint8_t(60 + (y * 80) / height);
      p[2] = std::uint8_t(90 + ((x + y) * 60) / (width + height));
    }
  }
  std::mt19937 random(seed);
  for (int r = 0; r < 900; ++r) {
    const std::uint32_t w = 6 + random() % 70, h = 6 + random() % 50;
    const std::uint32_t left = random() % width, top = random() % height;
    const std::uint8_t colour[3] = {std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())};
    for (std::uint32_t y = top; y < std::min(height, top + h); ++y) {
      for (std::uint32_t x = left; x < std::min(width, left + w); ++x) {
        std::uint8_t* p = &image.pixels[(std::size_t(y) * width + x) * 3];
        for (int c = 0; c < 3; ++c) p[c] = colour[c];
      }
    }
  }
  return image;
}

struct Colour {
  std::uint8_t r, g, b;
};

// A square button of `size` pixels at (left, top): `back` with an 'X' of
// `front` across its middle half, edges smoothed by supersampling, so that
// the same shape drawn at 20 and 22 pixels is one shape at two scales.
inline void draw_close_x(RgbImage& image, std::uint32_t left, std::uint32_t top, std::uint32_t size,
                         Colour back = {200, 30, 30}, Colour front = {255, 255, 255}) {
  constexpr int kSamples = 4;
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double u = (x + (sx + 0.5) / kSamples) / size, v = (y + (sy + 0.5) / kSamples) / size;
          const bool inside = u >= 0.24 && u <= 0.76 && v >= 0.24 && v <= 0.76;
          const double d = std::min(std::abs(u - v), std::abs(u + v - 1)) / std::sqrt(2.0);
          covered += inside && d <= 0.07;
        }
      }
      const double a = covered / double(kSamples * kSamples);
      std::uint8_t* p = &image.pixels[(std::size_t(top + y) * image.width + left + x) * 3];
      p[0] = std::uint8_t(std::lround(back.r * (1 - a) + front.r * a));
      p[1] = std::uint8_t(std::lround(back.g * (1 - a) + front.g * a));
      p[2] = std::uint8_t(std::lround(back.b * (1 - a) + front.b * a));
    }
  }
}

inline RgbImage close_x_image(std::uint32_t size, Colour back = {200, 30, 30}, Colour front = {255, 255, 255}) {
  RgbImage image = make_rgb(size, size, 0, 0, 0);
  draw_close_x(image, 0, 0, size, back, front);
  return image;
}

}  // namespace qv::muster::testing
