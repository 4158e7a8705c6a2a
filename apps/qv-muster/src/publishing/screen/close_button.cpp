#include "publishing/screen/close_button.hpp"

#include <cmath>

namespace qv::muster {

namespace {

constexpr double kScales[] = {1.0, 0.9, 1.1, 0.8, 1.2};

// Sums of the grey values and of their squares, laid out as channel_integral.
struct GreyIntegrals {
  std::vector<double> sum;
  std::vector<double> squares;
};

GreyIntegrals grey_integrals(const GreyImage& grey) {
  const std::size_t stride = std::size_t(grey.width) + 1;
  GreyIntegrals out{std::vector<double>(stride * (grey.height + 1), 0.0),
                    std::vector<double>(stride * (grey.height + 1), 0.0)};
  for (std::uint32_t y = 0; y < grey.height; ++y) {
    double row_sum = 0, row_squares = 0;
    for (std::uint32_t x = 0; x < grey.width; ++x) {
      const double v = grey.at(x, y);
      row_sum += v;
      row_squares += v * v;
      const std::size_t at = (y + 1) * stride + x + 1;
      out.sum[at] = out.sum[at - stride] + row_sum;
      out.squares[at] = out.squares[at - stride] + row_squares;
    }
  }
  return out;
}

double box(const std::vector<double>& table, std::size_t stride, std::uint32_t x, std::uint32_t y,
           std::uint32_t w, std::uint32_t h) {
  const std::size_t top = y * stride, bottom = (y + h) * stride;
  return table[bottom + x + w] - table[bottom + x] - table[top + x + w] + table[top + x];
}

}  // namespace

const std::optional<RgbImage>& close_button_template() {
  static const std::optional<RgbImage> templ = read_png(kCloseButtonAsset);
  return templ;
}

std::vector<double> channel_integral(const RgbImage& image, int channel) {
  const std::size_t stride = std::size_t(image.width) + 1;
  std::vector<double> out(stride * (image.height + 1), 0.0);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    double row = 0;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      row += image.at(x, y)[channel];
      const std::size_t at = (y + 1) * stride + x + 1;
      out[at] = out[at - stride] + row;
    }
  }
  return out;
}

CloseXMatch find_close_x(const RgbImage& screenshot, const RgbImage& templ) {
  CloseXMatch best;
  if (screenshot.empty() || templ.empty()) return best;
  const std::uint32_t W = screenshot.width, H = screenshot.height;
  const std::size_t stride = std::size_t(W) + 1;
  const std::vector<double> red = channel_integral(screenshot, 0);
  const std::vector<double> green = channel_integral(screenshot, 1);
  const std::vector<double> blue = channel_integral(screenshot, 2);
  const GreyImage grey = luma_image(screenshot);
  const GreyIntegrals integrals = grey_integrals(grey);
  const GreyImage grey_templ = luma_image(templ);

  for (const double scale : kScales) {
    const auto w = std::uint32_t(std::floor(scale * templ.width));
    const auto h = std::uint32_t(std::floor(scale * templ.height));
    if (w < 1 || w > W || h < 1 || h > H) continue;
    const GreyImage scaled = resize_grey(grey_templ, w, h);
    const double n = double(w) * h;
    double mean = 0;
    for (std::uint8_t v : scaled.pixels) mean += v;
    mean /= n;
    std::vector<double> centred(scaled.pixels.size());
    double d = 0;
    for (std::size_t i = 0; i < centred.size(); ++i) {
      centred[i] = scaled.pixels[i] - mean;
      d += centred[i] * centred[i];
    }
    if (d <= 0) continue;  // a flat template

    for (std::uint32_t y = 0; y + h <= H; ++y) {
      for (std::uint32_t x = 0; x + w <= W; ++x) {
        const double mean_r = box(red, stride, x, y, w, h) / n;
        const double mean_g = box(green, stride, x, y, w, h) / n;
        const double mean_b = box(blue, stride, x, y, w, h) / n;
        if (1.7 * mean_g > mean_r || mean_r <= mean_b + 30) continue;  // not clearly red
        const double s = box(integrals.sum, stride, x, y, w, h);
        const double e = box(integrals.squares, stride, x, y, w, h) - s * s / n;
        if (e <= 0) continue;
        double c = 0;
        for (std::uint32_t j = 0; j < h; ++j) {
          const std::uint8_t* row = &grey.pixels[std::size_t(y + j) * W + x];
          const double* t = &centred[std::size_t(j) * w];
          for (std::uint32_t i = 0; i < w; ++i) c += row[i] * t[i];
        }
        const double score = c / std::sqrt(e * d);
        if (close_x_score_counts(score) && score > best.score) {
          best = {score, true, x + w / 2, y + h / 2};
        }
      }
    }
  }
  return best;
}

}  // namespace qv::muster
