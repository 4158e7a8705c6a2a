// The correlation in exact integers: with T the template's grey values,
// S and Q the sum and the sum of squares of the patch under it and
// C = sum(image * T), the normalised cross-correlation of the mean-centred
// values is
//     (n C - S sum(T)) / sqrt((n Q - S^2) (n sum(T^2) - sum(T)^2)),
// the same value as the centred form. S and Q come from column sums that
// slide down the rows and window sums that slide along them (exact, so
// equal to direct sums); C is the costly part and is computed per corner,
// eight corners to a register with AVX2 where the processor has it. A large
// search gives each thread a block of rows; the rows' bests are then taken
// in order, so the answer never depends on the threads.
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

// The image's rows as pairs of neighbours (low half the pixel, high half the
// next one), so that one multiply-add of 16-bit pairs takes two template
// columns at once. Rows are padded with zeros for the last vector block.
struct PairRows {
  std::uint32_t stride = 0;
  std::uint32_t first_row = 0;
  std::vector<std::uint32_t> pairs;

  PairRows(const GreyImage& image, std::uint32_t first, std::uint32_t count)
      : stride(image.width + kBlock + 2), first_row(first) {
    pairs.assign(std::size_t(stride) * count, 0);
    for (std::uint32_t r = 0; r < count; ++r) {
      const std::uint8_t* src = &image.pixels[std::size_t(first + r) * image.width];
      std::uint32_t* row = &pairs[std::size_t(r) * stride];
      for (std::uint32_t x = 0; x + 1 < image.width; ++x) row[x] = std::uint32_t(src[x]) | (std::uint32_t(src[x + 1]) << 16);
      row[image.width - 1] = src[image.width - 1];
    }
  }
  const std::uint32_t* row(std::uint32_t y) const { return &pairs[std::size_t(y - first_row) * stride]; }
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

// C for the corners 0 .. count - 1 of row y into acc (rounded up to a whole
// block). Each register of accumulators holds eight neighbouring corners;
// the pair loaded at offset 2k serves every (register b, pair p) with
// 4b + p = k, so a group of eight template pairs costs 4 * kRegisters + 4
// loads instead of 8 * kRegisters. REQUIRES: n * 255 * 255 fits in 31 bits.
__attribute__((target("avx2"))) void correlate_row_avx2(const PairRows& rows, std::uint32_t y,
                                                        const std::vector<std::uint32_t>& tpairs,
                                                        std::uint32_t pairs_per_row, std::uint32_t h,
                                                        std::uint32_t count, std::int64_t* acc) {
  constexpr int kRegisters = int(kBlock / 8);
  const std::uint32_t groups = pairs_per_row / 8;
  alignas(32) std::int32_t lanes[kBlock];
  for (std::uint32_t bx = 0; bx < count; bx += kBlock) {
    __m256i a[kRegisters];
    for (auto& reg : a) reg = _mm256_setzero_si256();
    for (std::uint32_t j = 0; j < h; ++j) {
      const std::uint32_t* r = rows.row(y + j) + bx;
      const std::uint32_t* t = &tpairs[std::size_t(j) * pairs_per_row];
      for (std::uint32_t g = 0; g < groups; ++g) {
        __m256i tv[8];
#pragma GCC unroll 8
        for (int p = 0; p < 8; ++p) tv[p] = _mm256_set1_epi32(int(t[8 * g + p]));
        const std::uint32_t* base = r + 16 * g;
#pragma GCC unroll 32
        for (int k = 0; k < 4 * kRegisters + 4; ++k) {
          const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + 2 * k));
#pragma GCC unroll 8
          for (int b = 0; b < kRegisters; ++b) {
            const int p = k - 4 * b;
            if (p >= 0 && p < 8) a[b] = _mm256_add_epi32(a[b], _mm256_madd_epi16(v, tv[p]));
          }
        }
      }
      for (std::uint32_t p = groups * 8; p < pairs_per_row; ++p) {
        const __m256i tv = _mm256_set1_epi32(int(t[p]));
        const std::uint32_t* q = r + 2 * p;
#pragma GCC unroll 8
        for (int b = 0; b < kRegisters; ++b) {
          const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 8 * b));
          a[b] = _mm256_add_epi32(a[b], _mm256_madd_epi16(v, tv));
        }
      }
    }
    for (int b = 0; b < kRegisters; ++b) _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 8 * b), a[b]);
    for (std::uint32_t i = 0; i < kBlock; ++i) acc[bx + i] = lanes[i];
  }
}

// The plain form of the same sums, for processors without AVX2 and for
// templates too large for 32-bit lanes.
template <typename Acc>
void correlate_row_plain(const GreyImage& image, const GreyImage& templ, std::uint32_t y, std::uint32_t count,
                         std::vector<Acc>& work, std::int64_t* acc) {
  work.assign(count, 0);
  for (std::uint32_t j = 0; j < templ.height; ++j) {
    const std::uint8_t* row = &image.pixels[std::size_t(y + j) * image.width];
    for (std::uint32_t i = 0; i < templ.width; ++i) {
      const Acc t = templ.at(i, j);
      const std::uint8_t* src = row + i;
      for (std::uint32_t x = 0; x < count; ++x) work[x] += Acc(src[x]) * t;
    }
  }
  for (std::uint32_t x = 0; x < count; ++x) acc[x] = std::int64_t(work[x]);
}

struct TemplateSums {
  std::int64_t n = 0;
  std::int64_t sum = 0;
  std::int64_t variance_n = 0;  // n sum(T^2) - sum(T)^2
};

// One thread's share: the corners of rows first .. first + count - 1 of an
// image cut to the searched area (corners from x = 0). Column sums of the
// patch's values and squares slide down the rows, window sums along them,
// all in exact integers.
void search_rows(const GreyImage& image, const GreyImage& templ, const TemplateSums& t, std::uint32_t first,
                 std::uint32_t count, std::vector<CornerScore>& row_best) {
  const std::uint32_t w = templ.width, h = templ.height;
  const std::uint32_t corners = image.width - w + 1;
  const std::uint64_t n = std::uint64_t(w) * h;
  const bool avx2 = has_avx2() && n * 255 * 255 < (1ull << 31);
  const bool wide = n * 255 * 255 >= (1ull << 32);
  std::optional<PairRows> rows;
  std::vector<std::uint32_t> tpairs;
  const std::uint32_t pairs_per_row = (w + 1) / 2;
  if (avx2) {
    rows.emplace(image, first, count + h - 1);
    tpairs = template_pairs(templ, pairs_per_row);
  }
  std::vector<std::uint64_t> col_sum(image.width, 0), col_squares(image.width, 0);
  for (std::uint32_t j = 0; j < h; ++j) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint64_t v = image.at(x, first + j);
      col_sum[x] += v;
      col_squares[x] += v * v;
    }
  }
  std::vector<std::int64_t> acc((corners + kBlock - 1) / kBlock * kBlock);
  std::vector<std::uint32_t> work32;
  std::vector<std::uint64_t> work64;
  for (std::uint32_t y = first; y < first + count; ++y) {
    if (y > first) {  // slide the column sums down one row
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const std::uint64_t out = image.at(x, y - 1), in = image.at(x, y + h - 1);
        col_sum[x] += in - out;
        col_squares[x] += in * in - out * out;
      }
    }
    if (avx2) {
      correlate_row_avx2(*rows, y, tpairs, pairs_per_row, h, corners, acc.data());
    } else if (wide) {
      correlate_row_plain(image, templ, y, corners, work64, acc.data());
    } else {
      correlate_row_plain(image, templ, y, corners, work32, acc.data());
    }
    std::uint64_t s = 0, q = 0;
    for (std::uint32_t i = 0; i < w; ++i) {
      s += col_sum[i];
      q += col_squares[i];
    }
    CornerScore best;
    for (std::uint32_t x = 0; x < corners; ++x) {
      if (x > 0) {
        s += col_sum[x + w - 1] - col_sum[x - 1];
        q += col_squares[x + w - 1] - col_squares[x - 1];
      }
      const std::int64_t patch_variance_n = t.n * std::int64_t(q) - std::int64_t(s) * std::int64_t(s);
      if (patch_variance_n <= 0) continue;  // a flat patch
      const std::int64_t numerator = t.n * acc[x] - std::int64_t(s) * t.sum;
      const double score = double(numerator) / std::sqrt(double(patch_variance_n) * double(t.variance_n));
      if (score > best.score) best = {score, x, y};
    }
    row_best[y] = best;
  }
}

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

  // Only the part of the image that the corners of the range cover.
  const std::uint32_t rows = range.last_y - range.first_y + 1;
  const std::uint32_t columns = range.last_x - range.first_x + 1;
  GreyImage area{columns + templ.width - 1, rows + templ.height - 1, {}};
  area.pixels.resize(std::size_t(area.width) * area.height);
  for (std::uint32_t y = 0; y < area.height; ++y) {
    const std::uint8_t* src = &image.pixels[std::size_t(range.first_y + y) * image.width + range.first_x];
    std::copy(src, src + area.width, area.pixels.begin() + std::ptrdiff_t(std::size_t(y) * area.width));
  }

  const std::uint64_t work = std::uint64_t(t.n) * columns * rows;
  const unsigned threads =
      work < kThreadedWork ? 1u : std::min({std::max(1u, std::thread::hardware_concurrency()), kMaxThreads, rows});
  // Each row's best, then the rows in order: the same first maximum as one
  // scan top to bottom, left to right, however the rows were shared out.
  std::vector<CornerScore> row_best(rows);
  auto run = [&](unsigned part) {
    const std::uint32_t first = std::uint32_t(std::uint64_t(rows) * part / threads);
    const std::uint32_t last = std::uint32_t(std::uint64_t(rows) * (part + 1) / threads);
    if (last > first) search_rows(area, templ, t, first, last - first, row_best);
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
  if (best.score > 0) {
    best.x += range.first_x;
    best.y += range.first_y;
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
