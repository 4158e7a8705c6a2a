// The images of the screen route: RGB screenshots and crops, their grey
// levels, and the PNG files they are read from and written to.
//
// Pixels are 8 bits a channel, row-major, without padding. PNG decoding
// drops an alpha channel (a grey PNG is widened to RGB). Pure values and
// functions; any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qv/base/result.hpp"

namespace qv::muster {

// Three bytes a pixel: R, G, B.
struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 3

  bool empty() const { return width == 0 || height == 0; }
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &pixels[(std::size_t(y) * width + x) * 3]; }
  bool operator==(const RgbImage&) const = default;
};

// One byte a pixel.
struct GreyImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height

  std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t(y) * width + x]; }
  bool operator==(const GreyImage&) const = default;
};

// A blank image of one colour.
RgbImage make_rgb(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The largest picture decoded: an 8K screen. A PNG of a few hundred
// kilobytes can describe gigabytes of pixels, so larger ones are refused
// from their header, before any pixel is decoded.
inline constexpr std::uint64_t kMaxDecodedPixels = 7680ull * 4320;

// The image in a PNG (or any format the decoder knows), as RGB; nothing when
// the bytes do not decode or hold more than kMaxDecodedPixels pixels.
std::optional<RgbImage> decode_png(const std::string& bytes);
std::optional<RgbImage> decode_png(const std::vector<std::uint8_t>& bytes);
// decode_png of a file; nothing when it is missing or does not decode.
std::optional<RgbImage> read_png(const std::filesystem::path& path);

// The PNG file of an image; an error for an empty image.
Result<std::string> encode_png(const RgbImage& image);
// Writes the PNG through a temporary file renamed over `path`, so a write
// cut short never leaves a truncated picture behind.
Result<void> write_png_atomic(const std::filesystem::path& path, const RgbImage& image);

// The rectangle (left, top, width, height) of `image`. REQUIRES: it lies
// inside the image.
RgbImage crop(const RgbImage& image, std::uint32_t left, std::uint32_t top, std::uint32_t width,
              std::uint32_t height);

// grey = 0.299 R + 0.587 G + 0.114 B, to the nearest integer.
GreyImage luma_image(const RgbImage& image);

// A linear (triangle) filter resize. REQUIRES: every size is at least 1.
GreyImage resize_grey(const GreyImage& image, std::uint32_t width, std::uint32_t height);

}  // namespace qv::muster
