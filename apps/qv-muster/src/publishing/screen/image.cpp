#include "publishing/screen/image.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

#include "qv/platform/files.hpp"

namespace qv::muster {

RgbImage make_rgb(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
    image.pixels[i] = r;
    image.pixels[i + 1] = g;
    image.pixels[i + 2] = b;
  }
  return image;
}

namespace {

std::optional<RgbImage> decode(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > std::size_t(INT32_MAX)) return std::nullopt;
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, int(size), &width, &height, &channels, 3);
  if (!pixels) return std::nullopt;
  RgbImage image{std::uint32_t(width), std::uint32_t(height),
                 std::vector<std::uint8_t>(pixels, pixels + std::size_t(width) * height * 3)};
  stbi_image_free(pixels);
  return image;
}

void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), std::size_t(size));
}

}  // namespace

std::optional<RgbImage> decode_png(const std::string& bytes) {
  return decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::optional<RgbImage> decode_png(const std::vector<std::uint8_t>& bytes) {
  return decode(bytes.data(), bytes.size());
}

std::optional<RgbImage> read_png(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) return std::nullopt;
  return decode_png(*bytes);
}

Result<std::string> encode_png(const RgbImage& image) {
  if (image.empty()) return tl::unexpected(std::string("the image is empty"));
  std::string out;
  const int ok = stbi_write_png_to_func(append_bytes, &out, int(image.width), int(image.height), 3,
                                        image.pixels.data(), int(image.width * 3));
  if (!ok) return tl::unexpected(std::string("the PNG encoder failed"));
  return out;
}

Result<void> write_png_atomic(const std::filesystem::path& path, const RgbImage& image) {
  auto png = encode_png(image);
  if (!png) return tl::unexpected(png.error());
  return platform::write_file_atomic(path, *png);
}

RgbImage crop(const RgbImage& image, std::uint32_t left, std::uint32_t top, std::uint32_t width,
              std::uint32_t height) {
  RgbImage out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = image.at(left, top + y);
    std::copy(row, row + std::size_t(width) * 3, out.pixels.begin() + std::ptrdiff_t(std::size_t(y) * width * 3));
  }
  return out;
}

GreyImage luma_image(const RgbImage& image) {
  GreyImage out{image.width, image.height, std::vector<std::uint8_t>(std::size_t(image.width) * image.height)};
  for (std::size_t i = 0; i < out.pixels.size(); ++i) {
    const std::uint8_t* p = &image.pixels[i * 3];
    // Halves away from zero; exact for these non-negative values, and much
    // cheaper than a library call per pixel.
    const double grey = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    auto whole = std::int64_t(grey);
    if (grey - double(whole) >= 0.5) ++whole;
    out.pixels[i] = std::uint8_t(std::clamp<std::int64_t>(whole, 0, 255));
  }
  return out;
}

GreyImage resize_grey(const GreyImage& image, std::uint32_t width, std::uint32_t height) {
  GreyImage out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height)};
  stbir_resize_uint8_generic(image.pixels.data(), int(image.width), int(image.height), int(image.width),
                             out.pixels.data(), int(width), int(height), int(width), 1, STBIR_ALPHA_CHANNEL_NONE,
                             0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
  return out;
}

}  // namespace qv::muster
