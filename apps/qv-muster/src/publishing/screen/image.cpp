#include "publishing/screen/image.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include <stb/stb_image.h>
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
  if (!stbi_info_from_memory(data, int(size), &width, &height, &channels) ||
      std::uint64_t(width) * std::uint64_t(height) > kMaxDecodedPixels) {
    return std::nullopt;
  }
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

namespace {

// The weights of a triangle filter from `in` samples to `out`: for each
// output sample, the first input index and the normalised weights. Upscaling
// interpolates between the two nearest samples; downscaling widens the
// triangle to the scale so that every input sample counts. Edges clamp.
struct FilterTaps {
  std::vector<std::uint32_t> first;
  std::vector<std::vector<double>> weights;
};

FilterTaps triangle_taps(std::uint32_t in, std::uint32_t out) {
  const double scale = double(in) / double(out);
  const double radius = std::max(1.0, scale);
  const std::int64_t last = std::int64_t(in) - 1;
  FilterTaps taps;
  taps.first.resize(out);
  taps.weights.resize(out);
  for (std::uint32_t o = 0; o < out; ++o) {
    const double centre = (o + 0.5) * scale - 0.5;
    const auto lo = std::int64_t(std::floor(centre - radius)) + 1;
    const auto hi = std::int64_t(std::ceil(centre + radius)) - 1;
    const std::int64_t first = std::clamp<std::int64_t>(lo, 0, last);
    const std::int64_t end = std::clamp<std::int64_t>(hi, 0, last);
    std::vector<double> w(std::size_t(end - first + 1), 0.0);
    double total = 0;
    for (std::int64_t i = lo; i <= hi; ++i) {
      const double weight = std::max(0.0, 1.0 - std::abs(double(i) - centre) / radius);
      w[std::size_t(std::clamp(i, first, end) - first)] += weight;
      total += weight;
    }
    for (double& weight : w) weight /= total;
    taps.first[o] = std::uint32_t(first);
    taps.weights[o] = std::move(w);
  }
  return taps;
}

}  // namespace

GreyImage resize_grey(const GreyImage& image, std::uint32_t width, std::uint32_t height) {
  const FilterTaps across = triangle_taps(image.width, width);
  const FilterTaps down = triangle_taps(image.height, height);
  std::vector<double> rows(std::size_t(width) * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* src = &image.pixels[std::size_t(y) * image.width];
    for (std::uint32_t x = 0; x < width; ++x) {
      double sum = 0;
      const auto& w = across.weights[x];
      for (std::size_t k = 0; k < w.size(); ++k) sum += w[k] * src[across.first[x] + k];
      rows[std::size_t(y) * width + x] = sum;
    }
  }
  GreyImage out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height)};
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto& w = down.weights[y];
    for (std::uint32_t x = 0; x < width; ++x) {
      double sum = 0;
      for (std::size_t k = 0; k < w.size(); ++k) sum += w[k] * rows[(down.first[y] + k) * width + x];
      out.pixels[std::size_t(y) * width + x] = std::uint8_t(std::clamp(std::lround(sum), 0L, 255L));
    }
  }
  return out;
}

}  // namespace qv::muster
