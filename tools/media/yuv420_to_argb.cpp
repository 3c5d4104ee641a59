/*
 * Converts 8-bit 4:2:0 frames to ARGB with AVX2, forming the same integer sums as libswscale's
 * bicubic path. BicubicFilter builds one direction's filter by libswscale's steps, and Make keeps
 * the result only when both the horizontal and vertical chroma filters come out exactly four taps
 * wide. Make also derives the six colour coefficients. Convert walks output rows: ChromaRow
 * filters four chroma rows across and caches them in a ring keyed by source row, then ArgbRow
 * filters those rows down and applies the colour arithmetic. Agrees compares the result with
 * sws_scale on a frame of noise.
 */
#include "media/yuv420_to_argb.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define PRISMORA_YUV_AVX2 1
#endif

namespace prismora::media {
namespace {

// Floor of log2 for v of 1 or more, and 0 for v of 1 or less; for example, 7 gives 2.
int FloorLog2(int v) {
  int log = 0;
  while (v > 1) v >>= 1, ++log;
  return log;
}

// Division rounded half away from zero.
int64_t RoundedDivide(int64_t a, int64_t b) { return (a >= 0 ? a + b / 2 : a - b / 2) / b; }

// libswscale's fixed-point rounding of a colour coefficient to 16 bits.
int32_t RoundToShort(int64_t f) {
  // Adding half of 1 << 16 before the shift rounds to nearest; for example, 0x18000 gives 2.
  // Results below -0x7FFF become -0x8000, and those above 0x7FFF are held there.
  const auto r = static_cast<int32_t>((f + (1 << 15)) >> 16);
  if (r < -0x7FFF) return -0x8000;
  return std::min(r, 0x7FFF);
}

}  // namespace

// `align` must be a power of two, since the window width is rounded up with a mask. `one` is the
// scale the weights of each output sum to.
std::unique_ptr<ScaleFilter> BicubicFilter(int source, int target, int align, int one) {
  if (source < 1 || target < 1) return nullptr;
  // The source step per output sample in 16.16, rounded; for example, 960 to 1920 gives 32768, a
  // half.
  const int64_t step = ((int64_t{source} << 16) + (target >> 1)) / target;
  // Both grids are centred on their samples (the chroma of 4:2:0 between
  // two luma samples), so a step of one is the identity.
  if (std::llabs(step - 0x10000) < 10) return nullptr;
  // The kernel's fixed-point unit shrinks by the whole octaves of downscaling, at most eight. When
  // upscaling, source / target is 0, so unit is 1 << 54.
  const int64_t unit = int64_t{1} << (54 - std::min(FloorLog2(source / target), 8));

  // The kernel over the window around each output sample, with
  // B = 0 and C = 0.6 in 8.24 (truncated, as libswscale converts them).
  int size = step <= 0x10000 ? 5 : 1 + (4 * source + target - 1) / target;
  // At most source - 2 taps but at least one; an upscale keeps 5.
  size = std::max(std::min(size, source - 2), 1);
  std::vector<int64_t> kernel(static_cast<std::size_t>(target) * size);
  std::vector<int32_t> first(static_cast<std::size_t>(target));
  constexpr int64_t B = 0, C = 10066329, kOne = int64_t{1} << 24;
  // Positions count 1 << 17 per source sample, so each output advances 2 * step. The first centre
  // lies half a step minus half a sample off: step 0x8000 gives -0x8000, a quarter sample before
  // source 0.
  int64_t at = ((128 * step) >> 7) - ((128 * 0x10000LL) >> 7);
  for (int i = 0; i < target; ++i, at += 2 * step) {
    // Integer division truncates toward zero; at -0x8000 with size 5 gives -229376 / 131072, so
    // the window starts at -1.
    int64_t xx = (at - (size - 2) * (int64_t{1} << 16)) / (1 << 17);
    first[i] = static_cast<int32_t>(xx);
    for (int j = 0; j < size; ++j, ++xx) {
      // The distance from sample xx to the centre, with 1 << 30 per sample; for xx = -1 and at =
      // -0x8000 this is 0.75 * 2^30.
      int64_t d = std::llabs(xx * (1 << 17) - at) << 13;
      // When downscaling, the kernel is stretched so distance counts output samples.
      if (step > 0x10000) d = d * target / source;
      int64_t c = 0;
      // The kernel is zero from distance 2. The first polynomial covers distances under 1 and the
      // second covers 1 to 2, both in units of six times 8.24.
      if (d < int64_t{1} << 31) {
        const int64_t dd = (d * d) >> 30;
        const int64_t ddd = (dd * d) >> 30;
        if (d < int64_t{1} << 30) {
          c = (12 * kOne - 9 * B - 6 * C) * ddd + (-18 * kOne + 12 * B + 6 * C) * dd +
              (6 * kOne - 2 * B) * (int64_t{1} << 30);
        } else {
          c = (-B - 6 * C) * ddd + (6 * B + 30 * C) * dd + (-12 * B - 48 * C) * d +
              (8 * B + 24 * C) * (int64_t{1} << 30);
        }
      }
      // Brings the weight down to `unit`.
      kernel[static_cast<std::size_t>(i) * size + j] = c / ((int64_t{1} << 54) / unit);
    }
  }

  // Near-zero weights at the ends dropped: leading ones by moving the
  // window, while positions stay increasing; the window then as wide as
  // the widest needs.
  const double cut = 0.002 * static_cast<double>(unit);
  int needed = 0;
  // Walks backwards so that first[i + 1] is already final when row i moves its window.
  for (int i = target - 1; i >= 0; --i) {
    int64_t* w = &kernel[static_cast<std::size_t>(i) * size];
    int64_t sum = 0;
    for (int j = 0; j < size; ++j) {
      sum += std::llabs(w[0]);
      if (static_cast<double>(sum) > cut) break;
      // A window may not start at or past the next one's start, so starts stay strictly
      // increasing.
      if (i < target - 1 && first[i] >= first[i + 1]) break;
      std::copy(w + 1, w + size, w);
      w[size - 1] = 0;
      ++first[i];
    }
    int keep = size;
    sum = 0;
    // Trailing weights are trimmed down to a minimum of one kept; j stops at 1.
    for (int j = size - 1; j > 0; --j) {
      sum += std::llabs(w[j]);
      if (static_cast<double>(sum) > cut) break;
      --keep;
    }
    needed = std::max(needed, keep);
  }
  // The vertical filter of a plain copy is left one wide on x86.
  if (needed == 1 && align == 2) align = 1;
  // Rounds up to a multiple of align; for example, 3 with align 2 gives 4. Extra columns stay
  // zero.
  const int out_size = (needed + align - 1) & ~(align - 1);
  std::vector<int64_t> window(static_cast<std::size_t>(target) * out_size, 0);
  for (int i = 0; i < target; ++i) {
    // A window narrower than the kernel drops its trimmed trailing weights.
    for (int j = 0; j < std::min(out_size, size); ++j) {
      window[static_cast<std::size_t>(i) * out_size + j] =
          kernel[static_cast<std::size_t>(i) * size + j];
    }
  }

  // Windows over an edge: the weights beyond it go to the last sample
  // inside.
  for (int i = 0; i < target; ++i) {
    int64_t* w = &window[static_cast<std::size_t>(i) * out_size];
    // Each weight moves by `first`, and those left of sample 0 pile onto it. With first = -1, w[0]
    // + w[1] becomes sample 0's weight.
    if (first[i] < 0) {
      for (int j = 1; j < out_size; ++j) {
        const int left = std::max(j + first[i], 0);
        w[left] += w[j];
        w[j] = 0;
      }
      first[i] = 0;
    }
    // Weights past the last sample are summed, the window moves back, and the sum goes onto sample
    // source - 1.
    if (first[i] + out_size > source) {
      // When the window fits in the plane, this is the overhang; for example, source 960, width 4
      // and first 958 give 2, so first becomes 956.
      const int shift = first[i] + std::min(out_size - source, 0);
      int64_t beyond = 0;
      for (int j = out_size - 1; j >= 0; --j) {
        if (first[i] + j >= source) {
          beyond += w[j];
          w[j] = 0;
        }
      }
      for (int j = out_size - 1; j >= 0; --j) w[j] = j < shift ? 0 : w[j - shift];
      first[i] -= shift;
      w[source - 1 - first[i]] += beyond;
    }
    // A window that still falls outside the source has no filter.
    if (first[i] < 0 || first[i] >= source) return nullptr;
  }

  // Scaled to `one`, each weight rounded with the error carried to the next.
  auto filter = std::make_unique<ScaleFilter>();
  filter->size = out_size;
  filter->first = std::move(first);
  filter->weights.resize(window.size());
  for (int i = 0; i < target; ++i) {
    const int64_t* w = &window[static_cast<std::size_t>(i) * out_size];
    int64_t sum = 0;
    for (int j = 0; j < out_size; ++j) sum += w[j];
    // The row's total over `one`, rounded, becomes the divisor, so the weights sum to about `one`.
    // A zero divisor is raised to 1.
    sum = (sum + one / 2) / one;
    if (sum == 0) sum = 1;
    int64_t error = 0;
    // Each weight's rounding error is carried into the next, so the rounded row keeps the total.
    for (int j = 0; j < out_size; ++j) {
      const int64_t v = w[j] + error;
      const int64_t rounded = RoundedDivide(v, sum);
      filter->weights[static_cast<std::size_t>(i) * out_size + j] = static_cast<int16_t>(rounded);
      error = v - rounded * sum;
    }
  }
  return filter;
}

// The horizontal weights are spread into four columns of int32, one per tap, so eight outputs of
// tap j load together. This needs across.size to be 4, which Make ensures.
Yuv420ToArgb::Yuv420ToArgb(int width, int height, ScaleFilter across, ScaleFilter down,
                           Colour colour)
    : width_(width), height_(height), down_(std::move(down)), colour_(colour) {
  first_ = std::move(across.first);
  for (int j = 0; j < 4; ++j) {
    across_[j].resize(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
      across_[j][x] = across.weights[static_cast<std::size_t>(x) * 4 + j];
  }
  // Room for two planes of kRing rows of `width` int16 values; a ring_row_ entry of -1 marks an
  // empty slot.
  ring_.resize(static_cast<std::size_t>(2) * kRing * width);
  std::fill(&ring_row_[0][0], &ring_row_[0][0] + 2 * kRing, -1);
}

std::unique_ptr<Yuv420ToArgb> Yuv420ToArgb::Make(int width, int height, const int matrix[4],
                                                 bool full_range) {
#ifdef PRISMORA_YUV_AVX2
  // Rows go eight pixels at a time, and the tail rereads the last eight, so at least eight are
  // needed.
  if (width < 8 || matrix == nullptr) return nullptr;
  if (!__builtin_cpu_supports("avx2")) return nullptr;
  // Four taps, each window within its plane: four bytes are read at once.
  auto four_taps = [](int source, int target, int align, int one) {
    auto filter = BicubicFilter(source, target, align, one);
    if (filter == nullptr || filter->size != 4) return std::unique_ptr<ScaleFilter>();
    for (int32_t first : filter->first) {
      // Each window's four-byte read must end inside its plane.
      if (first + 4 > source) return std::unique_ptr<ScaleFilter>();
    }
    return filter;
  };
  // Chroma is half size, rounded up. Weights across are in 1 << 14 and down in 1 << 12, which
  // fixes the shifts in AcrossRow and ArgbRow.
  auto across = four_taps((width + 1) / 2, width, 4, 1 << 14);
  auto down = four_taps((height + 1) / 2, height, 2, 1 << 12);
  if (!across || !down) return nullptr;

  // The colour coefficients as libswscale derives them from the matrix,
  // at its neutral brightness, contrast and saturation.
  int64_t crv = matrix[0], cbu = matrix[1], cgu = -matrix[2], cgv = -matrix[3];
  int64_t cy = 1 << 16, oy = 0;
  // Limited range stretches luma by 255/219 (1 << 16 becomes 76309) and offsets it by 16. Full
  // range instead narrows the chroma coefficients by 224/255.
  if (!full_range) {
    cy = (cy * 255) / 219;
    oy = 16 << 16;
  } else {
    crv = (crv * 224) / 255;
    cbu = (cbu * 224) / 255;
    cgu = (cgu * 224) / 255;
    cgv = (cgv * 224) / 255;
  }
  // The coefficients are in 16-bit fixed point; a limited-range offset of 16 << 16 becomes 8192,
  // which is 16 << 9, matching luma << 9 in ArgbRow.
  const Colour colour{RoundToShort(oy * (1 << 9)),   RoundToShort(cy * (1 << 13)),
                      RoundToShort(crv * (1 << 13)), RoundToShort(cgv * (1 << 13)),
                      RoundToShort(cgu * (1 << 13)), RoundToShort(cbu * (1 << 13))};
  return std::unique_ptr<Yuv420ToArgb>(
      new Yuv420ToArgb(width, height, std::move(*across), std::move(*down), colour));
#else
  (void)width, (void)height, (void)matrix, (void)full_range;
  return nullptr;
#endif
}

#ifdef PRISMORA_YUV_AVX2
// Everything here, lambdas too, for AVX2: Make asks the processor first.
#pragma GCC push_options
#pragma GCC target("avx2")
namespace {

// Eight chroma samples filtered across from four source bytes each:
// the sum >> 7, held at 32767 (a bicubic sum never falls below -32768).
void AcrossRow(const uint8_t* row, const int32_t* first, const int32_t* const weights[4], int width,
               int16_t* out) {
  auto eight = [&](int x) {
    // Eight loads, not a gather: gathers are slow on many processors.
    auto at = [&](int i) {
      int32_t window;
      // An unaligned four-byte read of the window's samples, which Make keeps inside the row.
      std::memcpy(&window, row + first[x + i], sizeof window);
      return window;
    };
    const __m256i taps = _mm256_setr_epi32(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
    const __m256i byte = _mm256_set1_epi32(0xFF);
    __m256i sum = _mm256_setzero_si256();
    for (int j = 0; j < 4; ++j) {
      // Byte j of the little-endian word is source sample first + j.
      const __m256i tap = _mm256_and_si256(_mm256_srli_epi32(taps, 8 * j), byte);
      sum = _mm256_add_epi32(
          sum, _mm256_mullo_epi32(
                   tap, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights[j] + x))));
    }
    // Weights in 1 << 14 times bytes, shifted by 7, leave chroma in 1 << 7 units.
    const __m256i value = _mm256_min_epi32(_mm256_srai_epi32(sum, 7), _mm256_set1_epi32(32767));
    // The pack saturates to int16, and the permute gathers both lanes' low halves in order into
    // the first 128 bits.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(value, value), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(packed));
  };
  int x = 0;
  for (; x + 8 <= width; x += 8) eight(x);
  // Needs width of at least 8; the overlap rewrites identical values.
  if (x < width) eight(width - 8);  // the last eight again: the same values
}

// Four source rows of each chroma plane and their vertical weights, shared by U and V.
struct DownRows {
  const int16_t* u[4];
  const int16_t* v[4];
  int32_t weight[4];
};

// Eight pixels of a row: chroma filtered down, then libswscale's colour
// arithmetic, wrapping where it wraps and held to 30 bits.
void ArgbRow(const uint8_t* luma, const DownRows& rows, const int32_t colour[6], int width,
             uint8_t* out) {
  const __m256i y_offset = _mm256_set1_epi32(colour[0]), y_coeff = _mm256_set1_epi32(colour[1]);
  const __m256i v2r = _mm256_set1_epi32(colour[2]), v2g = _mm256_set1_epi32(colour[3]);
  const __m256i u2g = _mm256_set1_epi32(colour[4]), u2b = _mm256_set1_epi32(colour[5]);
  __m256i weight[4];
  for (int j = 0; j < 4; ++j) weight[j] = _mm256_set1_epi32(rows.weight[j]);
  // Rows in 1 << 7 times weights in 1 << 12 give 1 << 19 per unit. This removes 128 there and adds
  // half of the >> 10 for rounding, leaving signed chroma in 1 << 9.
  const __m256i bias = _mm256_set1_epi32((1 << 9) - (128 << 19));
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32((1 << 30) - 1);
  auto down = [&](const int16_t* const* plane, int x) {
    __m256i sum = bias;
    for (int j = 0; j < 4; ++j) {
      const __m256i s =
          _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plane[j] + x)));
      sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(s, weight[j]));
    }
    return _mm256_srai_epi32(sum, 10);
  };
  auto channel = [&](__m256i v) {
    // Clamps to 30 bits, then keeps the top eight, giving 0 to 255.
    return _mm256_srli_epi32(_mm256_min_epi32(_mm256_max_epi32(v, zero), top), 22);
  };
  auto eight = [&](int x) {
    const __m256i u = down(rows.u, x), v = down(rows.v, x);
    int64_t bytes;
    std::memcpy(&bytes, luma + x, sizeof bytes);
    // Luma goes to 1 << 9 units, less the offset.
    __m256i y = _mm256_sub_epi32(
        _mm256_slli_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(bytes)), 9), y_offset);
    // Half of the 1 << 22 that channel shifts off is added here for rounding.
    y = _mm256_add_epi32(_mm256_mullo_epi32(y, y_coeff), _mm256_set1_epi32(1 << 21));
    const __m256i r = _mm256_add_epi32(y, _mm256_mullo_epi32(v, v2r));
    const __m256i g = _mm256_add_epi32(_mm256_add_epi32(y, _mm256_mullo_epi32(v, v2g)),
                                       _mm256_mullo_epi32(u, u2g));
    const __m256i b = _mm256_add_epi32(y, _mm256_mullo_epi32(u, u2b));
    // On a little-endian store, each pixel's bytes read 0xFF, R, G, B.
    const __m256i pixels = _mm256_or_si256(
        _mm256_or_si256(_mm256_set1_epi32(0xFF), _mm256_slli_epi32(channel(r), 8)),
        _mm256_or_si256(_mm256_slli_epi32(channel(g), 16), _mm256_slli_epi32(channel(b), 24)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * static_cast<std::ptrdiff_t>(x)),
                        pixels);
  };
  int x = 0;
  for (; x + 8 <= width; x += 8) eight(x);
  if (x < width) eight(width - 8);
}

}  // namespace
#pragma GCC pop_options
#endif

const int16_t* Yuv420ToArgb::ChromaRow(int plane, int row, const YuvPlanes& source) {
  // Rows eight apart share a slot; a slot is refiltered only when it holds another row.
  const int slot = row % kRing;
  int16_t* out = ring_.data() + (static_cast<std::size_t>(plane) * kRing + slot) * width_;
#ifdef PRISMORA_YUV_AVX2
  // Without this check, each output row would refilter its four chroma rows.
  if (ring_row_[plane][slot] != row) {
    const int32_t* const weights[4] = {across_[0].data(), across_[1].data(), across_[2].data(),
                                       across_[3].data()};
    AcrossRow(source.data[1 + plane] + static_cast<std::ptrdiff_t>(row) * source.stride[1 + plane],
              first_.data(), weights, width_, out);
    ring_row_[plane][slot] = row;
  }
#else
  (void)source;
#endif
  return out;
}

// Source pointers change between frames, so the ring must be cleared before any row is read; a
// cached row number would otherwise return the last frame's chroma.
void Yuv420ToArgb::Convert(const YuvPlanes& source, uint8_t* argb, std::ptrdiff_t row_bytes) {
  // A new frame: every ring slot is stale.
  std::fill(&ring_row_[0][0], &ring_row_[0][0] + 2 * kRing, -1);
#ifdef PRISMORA_YUV_AVX2
  const int32_t colour[6] = {colour_.y_offset, colour_.y_coeff, colour_.v2r,
                             colour_.v2g,      colour_.u2g,     colour_.u2b};
  for (int y = 0; y < height_; ++y) {
    DownRows rows;
    // Make checked that first + 4 stays within the chroma height, so all four rows exist.
    const int first = down_.first[y];
    for (int j = 0; j < 4; ++j) {
      rows.u[j] = ChromaRow(0, first + j, source);
      rows.v[j] = ChromaRow(1, first + j, source);
      rows.weight[j] = down_.weights[static_cast<std::size_t>(y) * 4 + j];
    }
    ArgbRow(source.data[0] + static_cast<std::ptrdiff_t>(y) * source.stride[0], rows, colour,
            width_, argb + y * row_bytes);
  }
#else
  (void)source, (void)argb, (void)row_bytes;
#endif
}

// Tightly packed planes are filled by an xorshift generator, converted both ways, and compared
// byte for byte.
bool Agrees(Yuv420ToArgb& fast, SwsContext* context) {
  const int width = fast.width(), height = fast.height();
  const int chroma_width = (width + 1) / 2, chroma_height = (height + 1) / 2;
  std::vector<uint8_t> planes[3] = {
      std::vector<uint8_t>(static_cast<std::size_t>(width) * height),
      std::vector<uint8_t>(static_cast<std::size_t>(chroma_width) * chroma_height),
      std::vector<uint8_t>(static_cast<std::size_t>(chroma_width) * chroma_height)};
  // Noise, with runs of the extremes so that sums overshoot and clip.
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (auto& plane : planes) {
    for (std::size_t i = 0; i < plane.size(); ++i) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      const auto r = static_cast<uint8_t>(state >> 24);
      // Every third run of 64 bytes holds only 0 or 255, chosen by the low bit.
      plane[i] = (i / 64) % 3 == 0 ? (r & 1 ? 255 : 0) : r;
    }
  }
  const YuvPlanes source{{planes[0].data(), planes[1].data(), planes[2].data(), nullptr},
                         {width, chroma_width, chroma_width, 0}};
  const std::ptrdiff_t row_bytes = static_cast<std::ptrdiff_t>(width) * 4;
  std::vector<uint8_t> ours(static_cast<std::size_t>(row_bytes) * height);
  std::vector<uint8_t> theirs(ours.size());
  fast.Convert(source, ours.data(), row_bytes);
  uint8_t* out[4] = {theirs.data(), nullptr, nullptr, nullptr};
  const int out_stride[4] = {static_cast<int>(row_bytes), 0, 0, 0};
  // Agreement needs sws_scale to report every row and every byte to match.
  const int rows = sws_scale(context, source.data, source.stride, 0, height, out, out_stride);
  return rows == height && ours == theirs;
}

}  // namespace prismora::media
