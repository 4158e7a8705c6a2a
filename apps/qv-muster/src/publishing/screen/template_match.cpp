// The correlation in exact integers: with T the template's grey values,
// S and Q the sum and the sum of squares of the patch under it and
// C = sum(image * T), the normalised cross-correlation of the mean-centred
// values is
//     (n C - S sum(T)) / sqrt((n Q - S^2) (n sum(T^2) - sum(T)^2)),
// the same value as the centred form. S and Q come from integer integral
// tables (exact, so equal to direct sums); C is the costly part and is
// computed per corner, eight corners at a time with AVX2 where the
// processor has it.
#include "publishing/screen/template_match.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

namespace qv::muster {

namespace {

// Below this many multiply-adds a search runs on the caller's thread.
constexpr std::uint64_t kThreadedWork = 8'000'000;
constexpr unsigned kMaxThreads = 8;
// Corners computed together by the vector kernel (four registers of eight).
constexpr std::uint32_t kBlock = 32;

struct TemplateSums {
  std::int64_t n = 0;
  std::int64_t sum = 0;
  std::int64_t variance_n = 0;  // n sum(T^2) - sum(T)^2
};

// Integral tables of the grey values and of their squares, (W + 1) x (H + 1).
struct BoxSums {
  std::uint32_t stride = 0;
  std::vector<std::uint64_t> sum;
  std::vector<std::uint64_t> squares;

  explicit BoxSums(const GreyImage& image) : stride(image.width + 1) {
    const std::size_t size = std::size_t(stride) * (image.height + 1);
    sum.assign(size, 0);
    squares.assign(size, 0);
    for (std::uint32_t y = 0; y < image.height; ++y) {
      std::uint64_t row_sum = 0, row_squares = 0;
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const std::uint64_t v = image.at(x, y);
        row_sum += v;
        row_squares += v * v;
        const std::size_t at = std::size_t(y + 1) * stride + x + 1;
        sum[at] = sum[at - stride] + row_sum;
        squares[at] = squares[at - stride] + row_squares;
      }
    }
  }

  static std::uint64_t box(const std::vector<std::uint64_t>& table, std::uint32_t stride, std::uint32_t x,
                           std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    const std::size_t top = std::size_t(y) * stride, bottom = std::size_t(y + h) * stride;
    return table[bottom + x + w] - table[bottom + x] - table[top + x + w] + table[top + x];
  }
};

// The image's rows as pairs of neighbours (low half the pixel, high half the
// next one), so that one multiply-add of 16-bit pairs takes two template
// columns at once. Rows are padded with zeros for the last vector block.
struct PairRows {
  std::uint32_t stride = 0;
  std::vector<std::uint32_t> pairs;

  explicit PairRows(const GreyImage& image) : stride(image.width + kBlock + 2) {
    pairs.assign(std::size_t(stride) * image.height, 0);
    for (std::uint32_t y = 0; y < image.height; ++y) {
      std::uint32_t* row = &pairs[std::size_t(y) * stride];
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const std::uint32_t next = x + 1 < image.width ? image.at(x + 1, y) : 0;
        row[x] = std::uint32_t(image.at(x, y)) | (next << 16);
      }
    }
  }
  const std::uint32_t* row(std::uint32_t y) const { return &pairs[std::size_t(y) * stride]; }
};

// The template's columns in pairs, (T[2p], T[2p + 1]); an odd last column
// is paired with 0.
std::vector<std::uint32_t> template_pairs(const GreyImage& templ, std::uint32_t pairs_per_row) {
  std::vector<std::uint32_t> out(std::size_t(pairs_per_row) * templ.height, 0);
  for (std::uint32_t j = 0; j < templ.height; ++j) {
    for (std::uint32_t p = 0; p < pairs_per_row; ++p) {
      const std::uint32_t lo = templ.at(2 * p, j);
      const std::uint32_t hi = 2 * p + 1 < templ.width ? templ.at(2 * p + 1, j) : 0;
      out[std::size_t(j) * pairs_per_row + p] = lo | (hi << 16);
    }
  }
  return out;
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// C for the corners x0 .. x0 + count - 1 of row y into acc (rounded up to a
// whole block). REQUIRES: n * 255 * 255 fits in 31 bits.
__attribute__((target("avx2"))) void correlate_row_avx2(const PairRows& rows, std::uint32_t y,
                                                        const std::vector<std::uint32_t>& tpairs,
                                                        std::uint32_t pairs_per_row, std::uint32_t h,
                                                        std::uint32_t x0, std::uint32_t count, std::int64_t* acc) {
  alignas(32) std::int32_t lanes[kBlock];
  for (std::uint32_t bx = 0; bx < count; bx += kBlock) {
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    for (std::uint32_t j = 0; j < h; ++j) {
      const std::uint32_t* r = rows.row(y + j) + x0 + bx;
      const std::uint32_t* t = &tpairs[std::size_t(j) * pairs_per_row];
      for (std::uint32_t p = 0; p < pairs_per_row; ++p) {
        const __m256i tv = _mm256_set1_epi32(int(t[p]));
        const auto* q = reinterpret_cast<const __m256i*>(r + 2 * p);
        a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_loadu_si256(q), tv));
        a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_loadu_si256(q + 1), tv));
        a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_loadu_si256(q + 2), tv));
        a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_loadu_si256(q + 3), tv));
      }
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), a0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 8), a1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 16), a2);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 24), a3);
    for (std::uint32_t i = 0; i < kBlock; ++i) acc[bx + i] = lanes[i];
  }
}

// The plain form of the same sums, for processors without AVX2 and for
// templates too large for 32-bit lanes.
template <typename Acc>
void correlate_row_plain(const GreyImage& image, const GreyImage& templ, std::uint32_t y, std::uint32_t x0,
                         std::uint32_t count, std::vector<Acc>& work, std::int64_t* acc) {
  work.assign(count, 0);
  for (std::uint32_t j = 0; j < templ.height; ++j) {
    const std::uint8_t* row = &image.pixels[std::size_t(y + j) * image.width + x0];
    for (std::uint32_t i = 0; i < templ.width; ++i) {
      const Acc t = templ.at(i, j);
      const std::uint8_t* src = row + i;
      for (std::uint32_t x = 0; x < count; ++x) work[x] += Acc(src[x]) * t;
    }
  }
  for (std::uint32_t x = 0; x < count; ++x) acc[x] = std::int64_t(work[x]);
}

class Correlator {
 public:
  Correlator(const GreyImage& image, const GreyImage& templ, const CornerRange& range)
      : image_(image), templ_(templ), range_(range), boxes_(image) {
    const std::uint64_t n = std::uint64_t(templ.width) * templ.height;
    use_avx2_ = has_avx2() && n * 255 * 255 < (1ull << 31);
    wide_plain_ = n * 255 * 255 >= (1ull << 32);
    if (use_avx2_) {
      pairs_per_row_ = (templ.width + 1) / 2;
      rows_.emplace(image);
      tpairs_ = template_pairs(templ, pairs_per_row_);
    }
  }

  // The best corner of row y (first of equal scores); score 0 when none
  // scored above 0.
  CornerScore best_in_row(std::uint32_t y, const TemplateSums& t, std::vector<std::int64_t>& acc,
                          std::vector<std::uint32_t>& work32, std::vector<std::uint64_t>& work64) const {
    const std::uint32_t count = range_.last_x - range_.first_x + 1;
    acc.resize((count + kBlock - 1) / kBlock * kBlock);
    if (use_avx2_) {
      correlate_row_avx2(*rows_, y, tpairs_, pairs_per_row_, templ_.height, range_.first_x, count, acc.data());
    } else if (wide_plain_) {
      correlate_row_plain(image_, templ_, y, range_.first_x, count, work64, acc.data());
    } else {
      correlate_row_plain(image_, templ_, y, range_.first_x, count, work32, acc.data());
    }
    CornerScore best;
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t x = range_.first_x + k;
      const auto s = std::int64_t(BoxSums::box(boxes_.sum, boxes_.stride, x, y, templ_.width, templ_.height));
      const auto q = std::int64_t(BoxSums::box(boxes_.squares, boxes_.stride, x, y, templ_.width, templ_.height));
      const std::int64_t patch_variance_n = t.n * q - s * s;
      if (patch_variance_n <= 0) continue;  // a flat patch
      const std::int64_t numerator = t.n * acc[k] - s * t.sum;
      const double score =
          double(numerator) / std::sqrt(double(patch_variance_n) * double(t.variance_n));
      if (score > best.score) best = {score, x, y};
    }
    return best;
  }

 private:
  const GreyImage& image_;
  const GreyImage& templ_;
  const CornerRange range_;
  const BoxSums boxes_;
  bool use_avx2_ = false;
  bool wide_plain_ = false;
  std::uint32_t pairs_per_row_ = 0;
  std::optional<PairRows> rows_;
  std::vector<std::uint32_t> tpairs_;
};

TemplateSums template_sums(const GreyImage& templ) {
  TemplateSums t;
  t.n = std::int64_t(templ.width) * templ.height;
  std::int64_t squares = 0;
  for (std::uint8_t v : templ.pixels) {
    t.sum += v;
    squares += std::int64_t(v) * v;
  }
  t.variance_n = t.n * squares - t.sum * t.sum;
  return t;
}

}  // namespace

CornerScore ncc_search(const GreyImage& image, const GreyImage& templ, const CornerRange& range) {
  if (templ.width == 0 || templ.height == 0 || range.last_x < range.first_x || range.last_y < range.first_y) {
    return {};
  }
  const TemplateSums t = template_sums(templ);
  if (t.variance_n <= 0) return {};  // a flat template scores 0 everywhere

  const Correlator correlator(image, templ, range);
  const std::uint32_t rows = range.last_y - range.first_y + 1;
  const std::uint64_t work =
      std::uint64_t(t.n) * (range.last_x - range.first_x + 1) * std::uint64_t(rows);
  const unsigned threads =
      work < kThreadedWork ? 1u : std::min({std::max(1u, std::thread::hardware_concurrency()), kMaxThreads, rows});

  // Each row's best, then the rows in order: the same first maximum as one
  // scan top to bottom, left to right, however the rows were shared out.
  std::vector<CornerScore> row_best(rows);
  auto run = [&](unsigned part) {
    std::vector<std::int64_t> acc;
    std::vector<std::uint32_t> work32;
    std::vector<std::uint64_t> work64;
    for (std::uint32_t r = part; r < rows; r += threads) {
      row_best[r] = correlator.best_in_row(range.first_y + r, t, acc, work32, work64);
    }
  };
  if (threads == 1) {
    run(0);
  } else {
    std::vector<std::jthread> pool;
    for (unsigned part = 1; part < threads; ++part) pool.emplace_back(run, part);
    run(0);
  }
  CornerScore best;
  for (const CornerScore& row : row_best) {
    if (row.score > best.score) best = row;
  }
  return best;
}

bool needs_coarse_pass(std::uint32_t W, std::uint32_t H, std::uint32_t w, std::uint32_t h) {
  const std::uint64_t cost = std::uint64_t(w) * h * (W - w + 1) * (H - h + 1);
  return w >= 16 && h >= 16 && cost > kExhaustiveSearchLimit;
}

TemplateMatch find_template(const RgbImage& image, const RgbImage& templ) {
  const std::uint32_t W = image.width, H = image.height, w = templ.width, h = templ.height;
  if (w == 0 || h == 0 || w > W || h > H) return {};
  const GreyImage grey = luma_image(image);
  const GreyImage grey_templ = luma_image(templ);
  const std::uint32_t dx = W - w, dy = H - h;

  CornerScore best;
  if (!needs_coarse_pass(W, H, w, h)) {
    best = ncc_search(grey, grey_templ, {0, dx, 0, dy});
  } else {
    const GreyImage small = resize_grey(grey, W / 4, H / 4);
    const GreyImage small_templ = resize_grey(grey_templ, w / 4, h / 4);
    const CornerScore coarse =
        ncc_search(small, small_templ, {0, small.width - small_templ.width, 0, small.height - small_templ.height});
    const auto around = [](std::uint32_t at, std::uint32_t last) {
      const std::int64_t centre = 4 * std::int64_t(at);
      return std::pair{std::uint32_t(std::max<std::int64_t>(centre - 8, 0)),
                       std::uint32_t(std::min<std::int64_t>(last, centre + 8))};
    };
    const auto [x0, x1] = around(coarse.x, dx);
    const auto [y0, y1] = around(coarse.y, dy);
    best = ncc_search(grey, grey_templ, {x0, x1, y0, y1});
  }
  return {best.score, true, w / 2 + best.x, h / 2 + best.y};
}

}  // namespace qv::muster
