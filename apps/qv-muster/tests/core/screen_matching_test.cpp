// The image core, the template search and the close-'X' detector on
// synthetic screenshots.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "publishing/screen/close_button.hpp"
#include "publishing/screen/image.hpp"
#include "publishing/screen/template_match.hpp"
#include "qv/testing/temp_dir.hpp"
#include "screen_images.hpp"

namespace qv::muster {
namespace {

using testing::busy_screenshot;
using testing::close_x_image;
using testing::draw_close_x;

GreyImage random_grey(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  std::mt19937 random(seed);
  GreyImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height)};
  for (auto& v : image.pixels) v = std::uint8_t(random());
  return image;
}

// The correlation written out in doubles, position by position, as a
// reference for the integer and vector forms.
CornerScore reference_search(const GreyImage& image, const GreyImage& templ, const CornerRange& range) {
  const double n = double(templ.width) * templ.height;
  double mean = 0;
  for (auto v : templ.pixels) mean += v;
  mean /= n;
  double m2 = 0;
  for (auto v : templ.pixels) m2 += (v - mean) * (v - mean);
  CornerScore best;
  for (std::uint32_t y = range.first_y; y <= range.last_y; ++y) {
    for (std::uint32_t x = range.first_x; x <= range.last_x; ++x) {
      double s = 0, q = 0, c = 0;
      for (std::uint32_t j = 0; j < templ.height; ++j) {
        for (std::uint32_t i = 0; i < templ.width; ++i) {
          const double v = image.at(x + i, y + j);
          s += v;
          q += v * v;
          c += v * (templ.at(i, j) - mean);
        }
      }
      if (m2 <= 1e-9 || q - s * s / n <= 1e-9) continue;
      const double score = c / std::sqrt((q - s * s / n) * m2);
      if (score > best.score) best = {score, x, y};
    }
  }
  return best;
}

TEST(Luma, WeightsRoundToNearest) {
  const struct {
    std::uint8_t r, g, b, grey;
  } kCases[] = {{255, 255, 255, 255}, {255, 0, 0, 76}, {0, 255, 0, 150}, {0, 0, 255, 29}, {1, 1, 1, 1},
                {10, 20, 30, 18}, {0, 0, 0, 0}};
  for (const auto& c : kCases) {
    EXPECT_EQ(luma_image(make_rgb(1, 1, c.r, c.g, c.b)).pixels[0], c.grey)
        << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

TEST(Png, WrittenFileReadsBackAndGarbageDoesNot) {
  qv::testing::TempDir dir;
  const RgbImage image = busy_screenshot(37, 23);
  ASSERT_TRUE(write_png_atomic(dir / "shot.png", image));
  EXPECT_EQ(read_png(dir / "shot.png"), image);
  EXPECT_FALSE(decode_png(std::string("not a picture")));
  EXPECT_FALSE(read_png(dir / "missing.png"));
  EXPECT_FALSE(encode_png(RgbImage{}));

  // A picture larger than any screen is refused from its header: this one
  // is 0.6 MB of file for 100 MB of pixels.
  EXPECT_EQ(decode_png(testing::black_png(301, 7)), make_rgb(301, 7, 0, 0, 0));
  const std::string huge = testing::black_png(7681, 4320);
  EXPECT_LT(huge.size(), 1'000'000u);
  EXPECT_FALSE(decode_png(huge));
}

// Odd and even widths, one-row templates, a template as large as the image
// and a search large enough to be shared among threads: the integer and
// vector sums must give the double form's best corner and score.
TEST(NccSearch, MatchesTheDoubleFormulaAtEveryShape) {
  const struct {
    std::uint32_t W, H, w, h;
  } kCases[] = {{70, 50, 7, 5}, {64, 40, 16, 16}, {90, 33, 33, 9}, {41, 20, 1, 20}, {30, 9, 30, 1},
                {25, 17, 25, 17}, {300, 200, 40, 40},
                {210, 180, 200, 170}, {264, 262, 260, 260}};  // the last two: too large for 32-bit lanes
  std::uint32_t seed = 1;
  for (const auto& c : kCases) {
    const GreyImage image = random_grey(c.W, c.H, seed++);
    const GreyImage templ = random_grey(c.w, c.h, seed++);
    const CornerRange range{0, c.W - c.w, 0, c.H - c.h};
    const CornerScore got = ncc_search(image, templ, range);
    const CornerScore want = reference_search(image, templ, range);
    SCOPED_TRACE(::testing::Message() << c.W << "x" << c.H << " / " << c.w << "x" << c.h);
    EXPECT_NEAR(got.score, want.score, 1e-9);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
  }
}

TEST(FindTemplate, FindsCropsExactlyOnEitherRoute) {
  const RgbImage shot = busy_screenshot(1280, 720);
  const struct {
    std::uint32_t left, top, w, h;
    bool coarse_pass;
  } kCases[] = {{613, 287, 40, 40, true}, {401, 117, 15, 200, false}, {0, 0, 64, 64, true},
                {1240, 680, 40, 40, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " at " << c.left << "," << c.top);
    EXPECT_EQ(needs_coarse_pass(1280, 720, c.w, c.h), c.coarse_pass);
    const TemplateMatch first = find_template(shot, crop(shot, c.left, c.top, c.w, c.h));
    EXPECT_TRUE(first.found);
    EXPECT_NEAR(first.score, 1.0, 1e-9);
    EXPECT_EQ(first.x, c.left + c.w / 2);
    EXPECT_EQ(first.y, c.top + c.h / 2);
    const TemplateMatch again = find_template(shot, crop(shot, c.left, c.top, c.w, c.h));
    EXPECT_EQ(again.score, first.score);
  }
}

TEST(FindTemplate, NothingToFindScoresZero) {
  const RgbImage shot = busy_screenshot(200, 120);
  const struct {
    const char* name;
    RgbImage image, templ;
    bool found;
  } kCases[] = {
      {"wider template", shot, make_rgb(201, 10, 1, 2, 3), false},
      {"taller template", shot, make_rgb(10, 121, 1, 2, 3), false},
      {"empty template", shot, RgbImage{}, false},
      {"uniform template", shot, make_rgb(20, 20, 90, 90, 90), true},
      {"blank screenshot", make_rgb(200, 120, 30, 30, 30), crop(shot, 10, 10, 20, 20), true},
  };
  for (const auto& c : kCases) {
    const TemplateMatch match = find_template(c.image, c.templ);
    EXPECT_EQ(match.score, 0.0) << c.name;
    EXPECT_EQ(match.found, c.found) << c.name;
  }
}

TEST(ChannelIntegral, SumsEachChannelOverTheRectangleFromTheOrigin) {
  RgbImage image = make_rgb(2, 2, 0, 0, 0);
  const std::uint8_t values[] = {1, 10, 100, 2, 20, 200, 3, 30, 255, 4, 40, 250};
  std::copy(std::begin(values), std::end(values), image.pixels.begin());
  EXPECT_EQ(channel_integral(image, 0), (std::vector<double>{0, 0, 0, 0, 1, 3, 0, 4, 10}));
  EXPECT_EQ(channel_integral(image, 2), (std::vector<double>{0, 0, 0, 0, 100, 300, 0, 355, 805}));
}

TEST(FindCloseX, FindsARedXAtAnotherScaleAndNothingElse) {
  const RgbImage templ = close_x_image(20);
  RgbImage shot = busy_screenshot(320, 200, 3);
  draw_close_x(shot, 150, 80, 22);  // 110 %

  const CloseXMatch red = find_close_x(shot, templ);
  EXPECT_TRUE(red.found);
  EXPECT_GE(red.score, kCloseXThreshold);
  EXPECT_EQ(red.x, 150u + 22 / 2);
  EXPECT_EQ(red.y, 80u + 22 / 2);

  RgbImage grey_shot = make_rgb(320, 200, 60, 60, 60);
  draw_close_x(grey_shot, 150, 80, 20, {120, 120, 120});
  EXPECT_FALSE(find_close_x(grey_shot, close_x_image(20, {120, 120, 120})).found) << "grey X";

  const struct {
    const char* name;
    RgbImage shot, templ;
  } kNothing[] = {
      {"flat template", shot, make_rgb(20, 20, 200, 30, 30)},
      {"screenshot smaller than every scale", make_rgb(15, 15, 200, 30, 30), templ},
      {"empty screenshot", RgbImage{}, templ},
  };
  for (const auto& c : kNothing) {
    const CloseXMatch match = find_close_x(c.shot, c.templ);
    EXPECT_FALSE(match.found) << c.name;
    EXPECT_EQ(match.score, 0.0) << c.name;
  }
}

TEST(FindCloseX, ThresholdIsInclusive) {
  EXPECT_TRUE(close_x_score_counts(0.85));
  EXPECT_TRUE(close_x_score_counts(0.9));
  EXPECT_FALSE(close_x_score_counts(std::nextafter(0.85, 0.0)));
}

}  // namespace
}  // namespace qv::muster
