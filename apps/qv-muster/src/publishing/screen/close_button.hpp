// Finding the small red 'X' that closes a game window over the map: the
// template matched at five scales, only over clearly red windows with some
// contrast (colour means and grey variance from integral tables).
//
// close_button_template() loads "assets/fechar_x.png" (relative to the
// working directory, the module folder) at most once per process, on first
// use; later calls return the same image, or nothing at once when the file
// was missing or broken. Everything here is safe from any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "publishing/screen/image.hpp"

namespace qv::muster {

// Where the close 'X' matched best.
struct CloseXMatch {
  double score = 0;     // 0 when nothing matched
  bool found = false;   // a window scored at least kCloseXThreshold
  std::uint32_t x = 0;  // centre of the matched window, page pixels
  std::uint32_t y = 0;
};

// The lowest correlation that counts as the close 'X'.
inline constexpr double kCloseXThreshold = 0.85;
inline bool close_x_score_counts(double score) { return score >= kCloseXThreshold; }

// The file of the built-in template, relative to the working directory.
inline constexpr const char* kCloseButtonAsset = "assets/fechar_x.png";

// The built-in close-button template, or nothing without the file.
const std::optional<RgbImage>& close_button_template();

// (W + 1) x (H + 1) sums of one channel (0 R, 1 G, 2 B): entry (x + 1, y + 1)
// is the sum over the rectangle (0, 0) .. (x, y); row and column 0 are 0.
std::vector<double> channel_integral(const RgbImage& image, int channel);

// The best red 'X' of `screenshot` at the scales 1.0, 0.9, 1.1, 0.8 and 1.2
// of `templ`; ties keep the first (scale order, then top to bottom, left to
// right).
CloseXMatch find_close_x(const RgbImage& screenshot, const RgbImage& templ);

}  // namespace qv::muster
