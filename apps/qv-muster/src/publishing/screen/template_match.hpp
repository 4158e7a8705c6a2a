// Finding a reference crop in a screenshot: the grey normalised
// cross-correlation over every position of the template, with a coarse
// pass at a quarter of the size first when the exhaustive search would cost
// more than 40,000,000 multiply-adds (and the template is at least 16 x 16).
//
// Sums are exact integers, so every run gives the same result whatever the
// processor (vector instructions are chosen at run time) and the number of
// threads that share the rows of a large search. Pure; any thread.
#pragma once
#include <cstdint>

#include "publishing/screen/image.hpp"

namespace qv::muster {

// Where a reference matched best.
struct TemplateMatch {
  double score = 0;        // normalised cross-correlation, 0 when nothing scored above it
  bool found = false;      // a search took place; callers judge the score
  std::uint32_t x = 0;     // centre of the best position, image pixels
  std::uint32_t y = 0;
};

// The top-left corners to try, both ends included.
struct CornerRange {
  std::uint32_t first_x = 0;
  std::uint32_t last_x = 0;
  std::uint32_t first_y = 0;
  std::uint32_t last_y = 0;
};

// The best score of one search and its top-left corner.
struct CornerScore {
  double score = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

// The correlation of `templ` at every corner of `range` (rows top to bottom,
// then left to right). Flat templates and flat patches are skipped; equal
// scores keep the first corner; 0 at (0, 0) when nothing scores above 0.
// REQUIRES: every corner of the range keeps the template inside the image.
CornerScore ncc_search(const GreyImage& image, const GreyImage& templ, const CornerRange& range);

// The best place of `templ` in `image`, compared in grey. A template wider
// or taller than the image (or empty) gives score 0, not found.
TemplateMatch find_template(const RgbImage& image, const RgbImage& templ);

// Multiply-adds above which find_template narrows with a coarse pass.
inline constexpr std::uint64_t kExhaustiveSearchLimit = 40'000'000;

// Whether find_template of a w x h template in a W x H image takes the
// coarse pass first. REQUIRES: w <= W and h <= H.
bool needs_coarse_pass(std::uint32_t W, std::uint32_t H, std::uint32_t w, std::uint32_t h);

}  // namespace qv::muster
