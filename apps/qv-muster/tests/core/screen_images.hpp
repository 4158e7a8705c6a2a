// Pictures for the screen tests: a busy synthetic screenshot and the red
// close 'X' drawn at any size. Deterministic; header-only.
#pragma once
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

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

// A valid PNG of an all-black RGB picture, a few hundred kilobytes even for
// tens of millions of pixels: its deflate stream is one zero byte followed by
// repeats of the longest back-reference (13 bits for 258 bytes), as a
// hostile file would be made.
inline std::string black_png(std::uint32_t width, std::uint32_t height) {
  std::string deflate;
  std::uint32_t bits = 0;
  int count = 0;
  auto put = [&](std::uint32_t value, int n) {  // least significant bit first
    for (int i = 0; i < n; ++i, value >>= 1) {
      bits |= (value & 1u) << count;
      if (++count == 8) {
        deflate += char(bits);
        bits = 0;
        count = 0;
      }
    }
  };
  auto code = [&](std::uint32_t value, int n) {  // Huffman codes: most significant bit first
    for (int i = n - 1; i >= 0; --i) put((value >> i) & 1u, 1);
  };
  const std::uint64_t raw = std::uint64_t(height) * (1 + std::uint64_t(width) * 3);  // a filter byte a row
  put(1, 1);                                   // the last block,
  put(1, 2);                                   // with the fixed codes
  code(0x30, 8);                               // literal 0
  for (std::uint64_t i = 0; i < (raw - 1) / 258; ++i) {
    code(0xC5, 8);                             // length 258
    code(0, 5);                                // distance 1
  }
  for (std::uint64_t i = 0; i < (raw - 1) % 258; ++i) code(0x30, 8);
  code(0, 7);                                  // end of block
  if (count > 0) deflate += char(bits);
  const std::uint32_t adler = std::uint32_t((raw % 65521) << 16 | 1);  // of zeros only

  auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : body) {
      crc ^= c;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return be32(std::uint32_t(data.size())) + body + be32(~crc);
  };
  const std::string header = be32(width) + be32(height) + std::string{8, 2, 0, 0, 0};  // 8-bit RGB
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
         chunk("IDAT", std::string{0x78, 0x01} + deflate + be32(adler)) + chunk("IEND", "");
}

}  // namespace qv::muster::testing
