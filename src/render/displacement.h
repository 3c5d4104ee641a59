// One result pixel of the main pass: two or three samples along the line
// from the pixel toward the centre, each seen through one colour weight,
// summed and normalised by the largest sample alpha, then vignetted.
//
// In modes 1 and 2 the weights add up to white, so where the samples agree
// the pixel comes out unchanged and fringes appear only at edges.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define PRISMORA_FLOAT_MIX_LANES 1
#endif

#include "render/color_weights.h"
#include "render/depth_traits.h"
#include "render/radial_geometry.h"
#include "render/sampler.h"
#include "render/vignette.h"

namespace prismora {

struct DisplacementValues {
  RadialValues radial;
  double displace_scale = 0;  // pixels at profile 1
  bool third_sample = true;   // every mode but "1 Color"
  ColorWeights weights{};
  VignetteValues vignette;
};

// What the pixels of a row share.
struct DisplacementRow {
  RadialRow radial;
  double vignette_offset;  // to the vignette centre, in pixels
};

inline DisplacementRow RowOf(const DisplacementValues& v, A_long y) {
  DisplacementRow row;
  row.radial = MeasureRow(v.radial, y);
  row.vignette_offset = VignetteRowOffset(v.vignette, row.radial);
  return row;
}

// A colour weight in the arithmetic of a depth, converted once per pass.
template <class Depth>
struct MixWeight {
  typename Depth::Weight red, green, blue;
};

template <class Depth>
struct MixWeights {
  explicit MixWeights(const ColorWeights& w) : a(Of(w.a)), b(Of(w.b)), c(Of(w.c)) {
    // The 8-bit mix's lanes (see MixSamples<Depth8>): alpha, red, green,
    // blue of the first two samples, then of the third.
    const int16_t lanes[16] = {0, Lane(w.a.red), Lane(w.a.green), Lane(w.a.blue),
                               0, Lane(w.b.red), Lane(w.b.green), Lane(w.b.blue),
                               0, Lane(w.c.red), Lane(w.c.green), Lane(w.c.blue),
                               0, 0, 0, 0};
    std::memcpy(pair_lanes, lanes, sizeof pair_lanes);
    std::memcpy(third_lanes, lanes + 8, sizeof third_lanes);
  }
  MixWeight<Depth> a, b, c;
  alignas(16) int16_t pair_lanes[8];
  alignas(16) int16_t third_lanes[8];

 private:
  static MixWeight<Depth> Of(const PF_Pixel& p) {
    using Weight = typename Depth::Weight;
    return MixWeight<Depth>{static_cast<Weight>(p.red), static_cast<Weight>(p.green),
                            static_cast<Weight>(p.blue)};
  }
  static int16_t Lane(A_u_char weight) { return static_cast<int16_t>(weight); }
};

template <class Depth>
class Mix {
 public:
  using Pixel = typename Depth::Pixel;

  explicit Mix(const Pixel& first, const MixWeight<Depth>& weight)
      : alpha_(Depth::Alpha(first.alpha)) {
    Add(first, weight);
  }
  // The largest alpha wins only when strictly larger.
  void Add(const Pixel& p, const MixWeight<Depth>& weight) {
    const typename Depth::Mix alpha = Depth::Alpha(p.alpha);
    if (alpha > alpha_) alpha_ = alpha;
    red_ += Depth::Term(p.alpha, p.red, weight.red);
    green_ += Depth::Term(p.alpha, p.green, weight.green);
    blue_ += Depth::Term(p.alpha, p.blue, weight.blue);
  }
  Pixel Result() const {
    Pixel out{};
    out.alpha = Depth::ResultAlpha(alpha_);
    if (alpha_ != 0) {
      out.red = Depth::Normalise(red_, alpha_);
      out.green = Depth::Normalise(green_, alpha_);
      out.blue = Depth::Normalise(blue_, alpha_);
    }
    return out;
  }

 private:
  typename Depth::Mix alpha_;
  typename Depth::Mix red_{};
  typename Depth::Mix green_{};
  typename Depth::Mix blue_{};
};

// What a pixel's samples need from its geometry: the step from one sample
// to the next and the vignette factor.
struct PixelSteps {
  int64_t x, y;   // 16.16
  double factor;  // the vignette's; 1 without it
};

inline PixelSteps StepsOf(const DisplacementValues& v, const DisplacementRow& row, A_long x) {
  const Radial g = Measure(v.radial, row.radial, x);
  const double s = v.displace_scale * v.radial.profile.At(g.index);
  PixelSteps steps;
  steps.x = FixedStep(g.ux * s);
  steps.y = FixedStep(g.uy * s);
  steps.factor = 1.0;
  if (v.vignette.on) {
    steps.factor = VignetteFactor(
        v.vignette,
        v.vignette.same ? g.r : VignetteDistance(v.vignette, g.px, row.vignette_offset));
  }
  return steps;
}

// A pixel's samples. The pixel's own position is within 32 bits (a side is
// at most 32767 pixels); only the others are held to what the host takes.
template <class Depth>
struct PixelSamples {
  typename Depth::Pixel at[3];
};

template <class Depth>
inline PF_Err SamplePixel(bool third_sample, const Sampler<Depth>& sample, int64_t px, int64_t py,
                          const PixelSteps& steps, PixelSamples<Depth>& out) {
  const int64_t x1 = px + steps.x, y1 = py + steps.y;
  const int64_t x2 = x1 + steps.x, y2 = y1 + steps.y;
  // Commonly every position is within 32 bits, which one test tells (each
  // value plus 2^31 then lies in [0, 2^32)); otherwise each is held to what
  // the host takes.
  constexpr uint64_t kBias = uint64_t{1} << 31;
  const uint64_t wide = (static_cast<uint64_t>(x1) + kBias) | (static_cast<uint64_t>(y1) + kBias) |
                        (static_cast<uint64_t>(x2) + kBias) | (static_cast<uint64_t>(y2) + kBias);
  PF_Fixed at[4];
  if ((wide >> 32) == 0) [[likely]] {
    at[0] = static_cast<PF_Fixed>(x1), at[1] = static_cast<PF_Fixed>(y1);
    at[2] = static_cast<PF_Fixed>(x2), at[3] = static_cast<PF_Fixed>(y2);
  } else {
    at[0] = ToSamplerCoordinate(x1), at[1] = ToSamplerCoordinate(y1);
    at[2] = ToSamplerCoordinate(x2), at[3] = ToSamplerCoordinate(y2);
  }
  if (PF_Err err = sample.AtFixed(static_cast<PF_Fixed>(px), static_cast<PF_Fixed>(py),
                                  out.at[0])) {
    return err;
  }
  if (PF_Err err = sample.AtFixed(at[0], at[1], out.at[1])) return err;
  if (third_sample) return sample.AtFixed(at[2], at[3], out.at[2]);
  return PF_Err_NONE;
}

// The samples mixed, before the vignette.
template <class Depth>
inline typename Depth::Pixel MixSamples(bool third_sample, const MixWeights<Depth>& weights,
                                        const PixelSamples<Depth>& samples) {
  Mix<Depth> mix(samples.at[0], weights.a);
  mix.Add(samples.at[1], weights.b);
  if (third_sample) mix.Add(samples.at[2], weights.c);
  return mix.Result();
}

#ifdef PRISMORA_FLOAT_MIX_LANES
// At float depth the three channels go side by side, one lane each, through
// the same float operations in the same order as Mix takes them one at a
// time (the sum from 0, then the two divisions), so each comes out the same
// to the bit. Six divisions one after another are most of what a float
// pixel costs the render itself; in lanes they are two.
template <>
inline PF_PixelFloat MixSamples<DepthFloat>(bool third_sample,
                                            const MixWeights<DepthFloat>& weights,
                                            const PixelSamples<DepthFloat>& samples) {
  // Lanes: alpha, red, green, blue, as the pixel lays them out. The alpha
  // lane's sum is never used.
  static_assert(sizeof(PF_PixelFloat) == 4 * sizeof(float) && offsetof(PF_PixelFloat, alpha) == 0 &&
                offsetof(PF_PixelFloat, red) == 4 && offsetof(PF_PixelFloat, green) == 8 &&
                offsetof(PF_PixelFloat, blue) == 12);
  auto lanes = [](const PF_PixelFloat& p) {
    float f[4];
    std::memcpy(f, &p, sizeof f);
    return _mm_loadu_ps(f);
  };
  auto weight = [](const MixWeight<DepthFloat>& w) {
    return _mm_set_ps(w.blue, w.green, w.red, 0.0f);
  };
  float alpha = samples.at[0].alpha;
  __m128 sum = _mm_setzero_ps();
  auto add = [&](const PF_PixelFloat& p, const MixWeight<DepthFloat>& w) {
    if (p.alpha > alpha) alpha = p.alpha;  // the largest wins only when strictly larger
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(p.alpha), lanes(p)), weight(w)));
  };
  add(samples.at[0], weights.a);
  add(samples.at[1], weights.b);
  if (third_sample) add(samples.at[2], weights.c);
  PF_PixelFloat out{};
  out.alpha = alpha;
  if (alpha != 0) {
    float f[4];
    _mm_storeu_ps(f, _mm_div_ps(_mm_div_ps(sum, _mm_set1_ps(alpha)), _mm_set1_ps(255.0f)));
    out.red = f[1];
    out.green = f[2];
    out.blue = f[3];
  }
  return out;
}
#endif

#ifdef PRISMORA_FLOAT_MIX_LANES
// At 8 bits the three samples go side by side: a channel in each 16-bit lane
// (two samples in one register, the third in another). A channel times its
// weight is at most 65025 and fits a lane; times the sample's alpha it is
// the same whole-number term as Mix forms, so the sums and the results are
// the same.
template <>
inline PF_Pixel8 MixSamples<Depth8>(bool third_sample, const MixWeights<Depth8>& weights,
                                    const PixelSamples<Depth8>& samples) {
  static_assert(sizeof(PF_Pixel8) == 4 && offsetof(PF_Pixel8, alpha) == 0 &&
                offsetof(PF_Pixel8, red) == 1 && offsetof(PF_Pixel8, green) == 2 &&
                offsetof(PF_Pixel8, blue) == 3);
  uint64_t first_two;
  std::memcpy(&first_two, &samples.at[0], sizeof first_two);
  uint32_t last = 0;  // a sample not taken: alpha 0 adds nothing and never wins
  if (third_sample) std::memcpy(&last, &samples.at[2], sizeof last);
  const __m128i zero = _mm_setzero_si128();
  const __m128i pair = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<int64_t>(first_two)), zero);
  const __m128i third = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(last)), zero);
  // channel x weight (at most 65025), times the sample's alpha: each term a
  // whole number below 2^24, formed from the two 16-bit halves of the product.
  auto weighted = [](__m128i pixels, const int16_t* lanes) {
    const __m128i w = _mm_mullo_epi16(pixels, _mm_load_si128(reinterpret_cast<const __m128i*>(lanes)));
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels, 0), 0);
    return std::pair{_mm_mullo_epi16(w, alpha), _mm_mulhi_epu16(w, alpha)};
  };
  const auto [pair_low, pair_high] = weighted(pair, weights.pair_lanes);
  const auto [third_low, third_high] = weighted(third, weights.third_lanes);
  const __m128i sums = _mm_add_epi32(
      _mm_add_epi32(_mm_unpacklo_epi16(pair_low, pair_high),
                    _mm_unpackhi_epi16(pair_low, pair_high)),
      _mm_unpacklo_epi16(third_low, third_high));
  // The largest alpha, in lane 0: the samples' alphas sit in lanes 0 and 4
  // of `pair` and lane 0 of `third`.
  const __m128i largest = _mm_max_epi16(_mm_max_epi16(pair, third), _mm_srli_si128(pair, 8));
  const auto alpha = static_cast<uint32_t>(_mm_cvtsi128_si32(largest)) & 0xFFu;
  // Each sum / (alpha x 255), truncated, as ReciprocalOf255Multiples divides:
  // the sums are below 2^26. Packing holds a channel at 255. With every alpha
  // 0 every sum is 0, and so is the pixel.
  const __m128d reciprocal = _mm_set1_pd(kReciprocalOf255Multiples.of[alpha]);
  const __m128i quotients = _mm_unpacklo_epi64(
      _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(sums), reciprocal)),
      _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(sums, 8)), reciprocal)));
  const __m128i words = _mm_packs_epi32(quotients, quotients);
  const auto packed =
      static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words))) | alpha;
  PF_Pixel8 out;
  std::memcpy(&out, &packed, sizeof out);
  return out;
}
#endif

// The result pixel from its samples and its vignette factor.
template <class Depth>
inline typename Depth::Pixel MixPixel(bool third_sample, bool vignette,
                                      const MixWeights<Depth>& weights,
                                      const PixelSamples<Depth>& samples, double factor) {
  typename Depth::Pixel out = MixSamples(third_sample, weights, samples);
  if (vignette) {
    out.red = Depth::Attenuate(out.red, factor);
    out.green = Depth::Attenuate(out.green, factor);
    out.blue = Depth::Attenuate(out.blue, factor);
  }
  return out;
}

}  // namespace prismora
