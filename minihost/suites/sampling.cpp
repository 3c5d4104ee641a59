#include "minihost/suites/sampling.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define MINIHOST_SAMPLING_SSE2 1
#endif
// Where the compiler builds functions for a later instruction set on demand,
// 8-bit samples have a second form for processors with AVX2, chosen when the
// suites are set up.
#if defined(MINIHOST_SAMPLING_SSE2) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define MINIHOST_SAMPLING_AVX2 1
#endif

// Out of line with its signature as written, for a tail call that moves
// nothing (GCC would otherwise drop the unused parameter).
#if defined(__GNUC__) && !defined(__clang__)
#define MINIHOST_KEEP_SIGNATURE [[gnu::noipa]]
#else
#define MINIHOST_KEEP_SIGNATURE [[gnu::noinline]]
#endif

namespace minihost {
namespace {

thread_local int64_t t_samples = 0;

// No second key for a call.
constexpr char kNoName[] = "";

// The rare ways out of a sample, kept apart from the common path: out of
// line, so that their calls weigh nothing on it.
[[gnu::noinline, gnu::cold]] PF_Err InjectedFault(Host& host, const char* name,
                                                   const char* qualified) {
  if (auto failure = host.faults().Check(name, qualified)) return failure->code;
  return PF_Err_NONE;
}

[[gnu::noinline, gnu::cold]] PF_Err Refuse(const char* problem) {
  if (Host* host = Host::Current()) host->Problem(problem);
  return PF_Err_BAD_CALLBACK_PARAM;
}

// Counts the call and asks the fault injector, but only while a rule is
// armed: the map lookups of a full check would dominate a render.
inline PF_Err Gate(const char* name, const char* qualified) {
  ++t_samples;
  Host* host = Host::Current();
  if (host != nullptr && host->faults().armed()) [[unlikely]] {
    return InjectedFault(*host, name, qualified);
  }
  return PF_Err_NONE;
}

struct Source {
  const unsigned char* base;
  std::ptrdiff_t row_bytes;
  A_long width;
  A_long height;

  bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  const unsigned char* At(A_long x, A_long y, std::size_t pixel_bytes) const {
    return base + static_cast<std::ptrdiff_t>(y) * row_bytes +
           static_cast<std::ptrdiff_t>(x) * static_cast<std::ptrdiff_t>(pixel_bytes);
  }
  template <class Pixel>
  Pixel Load(A_long x, A_long y) const {
    Pixel p;
    std::memcpy(&p, At(x, y, sizeof(Pixel)), sizeof p);
    return p;
  }
};

inline PF_Err SourceOf(const PF_SampPB* params, const void* dst, Source& source) {
  if (params == nullptr || params->src == nullptr || dst == nullptr) [[unlikely]] {
    return Refuse("sample without a block, a source or a destination");
  }
  const PF_EffectWorld& world = *params->src;
  source = Source{reinterpret_cast<const unsigned char*>(world.data), world.rowbytes, world.width,
                  world.height};
  if (source.base == nullptr && source.width > 0 && source.height > 0) [[unlikely]] {
    return Refuse("sample of a world without pixels");
  }
  return PF_Err_NONE;
}

template <class Pixel>
constexpr bool kIsFloat = std::is_same_v<Pixel, PF_PixelFloat>;

struct Tap {
  A_long x, y;
  uint64_t weight;
};

// Weighted sum of the taps, per channel, in the order given.
template <class Pixel>
Pixel Blend(const Source& s, const Tap* taps, int count) {
  if constexpr (kIsFloat<Pixel>) {
    double a = 0.0, r = 0.0, g = 0.0, b = 0.0;
    for (int i = 0; i < count; ++i) {
      const Pixel p = s.Load<Pixel>(taps[i].x, taps[i].y);
      const double w = static_cast<double>(taps[i].weight) * 0x1p-32;
      a += w * p.alpha;
      r += w * p.red;
      g += w * p.green;
      b += w * p.blue;
    }
    return Pixel{static_cast<float>(a), static_cast<float>(r), static_cast<float>(g),
                 static_cast<float>(b)};
  } else {
    using Channel = decltype(Pixel::alpha);
    constexpr uint64_t kHalf = uint64_t{1} << 31;
    uint64_t a = kHalf, r = kHalf, g = kHalf, b = kHalf;
    for (int i = 0; i < count; ++i) {
      const Pixel p = s.Load<Pixel>(taps[i].x, taps[i].y);
      const uint64_t w = taps[i].weight;
      a += w * p.alpha;
      r += w * p.red;
      g += w * p.green;
      b += w * p.blue;
    }
    return Pixel{static_cast<Channel>(a >> 32), static_cast<Channel>(r >> 32),
                 static_cast<Channel>(g >> 32), static_cast<Channel>(b >> 32)};
  }
}

// A position near or beyond the world's edges: only the taps inside, and at
// float depth only those of non-zero weight. The source comes by value: a
// reference would keep it in memory on the common path too.
template <class Pixel>
[[gnu::noinline]] Pixel Edge(Source s, A_long ix, A_long iy, uint64_t fx, uint64_t fy) {
  const uint64_t gx = 65536 - fx;
  const uint64_t gy = 65536 - fy;
  Tap taps[4];
  int count = 0;
  auto add = [&](A_long cx, A_long cy, uint64_t weight) {
    if (weight != 0 && s.Inside(cx, cy)) taps[count++] = Tap{cx, cy, weight};
  };
  add(ix, iy, gx * gy);
  add(ix + 1, iy, fx * gy);
  add(ix, iy + 1, gx * fy);
  add(ix + 1, iy + 1, fx * fy);
  return Blend<Pixel>(s, taps, count);
}

// All four taps inside the world, none of weight zero at float depth: the
// common case, each pixel read once and without per-tap checks. The integer
// sums are exact, so their order does not matter; the float sum keeps the
// tap order of the definition, starting from 0.0.
template <class Pixel>
inline Pixel Interior(const Source& s, A_long ix, A_long iy, uint64_t fx, uint64_t fy) {
  const unsigned char* top = s.At(ix, iy, sizeof(Pixel));
  const unsigned char* bottom = top + s.row_bytes;
  Pixel p00, p10, p01, p11;
  std::memcpy(&p00, top, sizeof(Pixel));
  std::memcpy(&p10, top + sizeof(Pixel), sizeof(Pixel));
  std::memcpy(&p01, bottom, sizeof(Pixel));
  std::memcpy(&p11, bottom + sizeof(Pixel), sizeof(Pixel));
  const uint64_t gx = 65536 - fx, gy = 65536 - fy;
  const uint64_t w00 = gx * gy, w10 = fx * gy, w01 = gx * fy, w11 = fx * fy;
  if constexpr (kIsFloat<Pixel>) {
    const double d00 = static_cast<double>(w00) * 0x1p-32, d10 = static_cast<double>(w10) * 0x1p-32,
                 d01 = static_cast<double>(w01) * 0x1p-32, d11 = static_cast<double>(w11) * 0x1p-32;
    auto mix = [&](float a, float b, float c, float d) {
      return static_cast<float>(0.0 + d00 * a + d10 * b + d01 * c + d11 * d);
    };
    return Pixel{mix(p00.alpha, p10.alpha, p01.alpha, p11.alpha),
                 mix(p00.red, p10.red, p01.red, p11.red),
                 mix(p00.green, p10.green, p01.green, p11.green),
                 mix(p00.blue, p10.blue, p01.blue, p11.blue)};
  } else {
    using Channel = decltype(Pixel::alpha);
    constexpr uint64_t kHalf = uint64_t{1} << 31;
    auto mix = [&](uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
      return static_cast<Channel>((w00 * a + w10 * b + w01 * c + w11 * d + kHalf) >> 32);
    };
    return Pixel{mix(p00.alpha, p10.alpha, p01.alpha, p11.alpha),
                 mix(p00.red, p10.red, p01.red, p11.red),
                 mix(p00.green, p10.green, p01.green, p11.green),
                 mix(p00.blue, p10.blue, p01.blue, p11.blue)};
  }
}

#ifdef MINIHOST_SAMPLING_SSE2
// The integer Interior two taps at a time. gy x (gx x a + fx x b) +
// fy x (gx x c + fx x d) is the same whole number as the sum of the four
// weighted taps: each row's sum is at most 65536 x 65535 and fits a 32-bit
// lane, the column's at most 2^48 a 64-bit one. Both fractions must be
// non-zero, so that gx and gy fit 16 bits. 8-bit taps take InteriorOfBytes.
template <class Pixel>
inline Pixel InteriorTwoByTwo(const unsigned char* top, std::ptrdiff_t row_bytes, uint32_t fx,
                              uint32_t fy) {
  static_assert(sizeof(Pixel) == 8);
  // Two neighbouring pixels, a channel in each 16-bit lane.
  const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
  const __m128i lower = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + row_bytes));
  // gx in the left pixel's four lanes, fx in the right one's. In 16 bits
  // 65536 - fx is -fx, so the left half is fx negated: (fx ^ -1) + 1.
  const __m128i fx8 =
      _mm_shuffle_epi32(_mm_shufflelo_epi16(_mm_cvtsi32_si128(static_cast<int>(fx)), 0), 0);
  const __m128i left = _mm_set_epi32(0, 0, -1, -1);
  const __m128i across = _mm_sub_epi16(_mm_xor_si128(fx8, left), left);
  auto row = [across](__m128i pixels) {
    const __m128i low = _mm_mullo_epi16(pixels, across);
    const __m128i high = _mm_mulhi_epu16(pixels, across);
    return _mm_add_epi32(_mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high));
  };
  const __m128i up = row(upper), down = row(lower);
  // Channels 0 and 1 in the even 32-bit lanes of one register, 2 and 3 of
  // the other; each lane's 64-bit sum, rounded, keeps the channel in its
  // upper half.
  const __m128i gy = _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(65536 - fy)), 0);
  const __m128i fy4 = _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(fy)), 0);
  const __m128i half = _mm_set1_epi64x(int64_t{1} << 31);
  auto column = [&](__m128i u, __m128i d) {
    return _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(u, gy), _mm_mul_epu32(d, fy4)), half);
  };
  const __m128i first = column(_mm_shuffle_epi32(up, 0x50), _mm_shuffle_epi32(down, 0x50));
  const __m128i second = column(_mm_shuffle_epi32(up, 0xFA), _mm_shuffle_epi32(down, 0xFA));
  const __m128i channels = _mm_castps_si128(
      _mm_shuffle_ps(_mm_castsi128_ps(first), _mm_castsi128_ps(second), 0xDD));
  // Up to 32768 or more: moved into signed range for the pack and back.
  const __m128i bias = _mm_set1_epi32(32768);
  const __m128i words = _mm_packs_epi32(_mm_sub_epi32(channels, bias), channels);
  Pixel out;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&out),
                   _mm_add_epi16(words, _mm_set1_epi16(static_cast<short>(-32768))));
  return out;
}

// Four channels of 0..255, one in each 32-bit lane, as an 8-bit pixel.
inline PF_Pixel8 PixelOfChannels(__m128i channels) {
  const __m128i words = _mm_packs_epi32(channels, channels);
  const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
  PF_Pixel8 out;
  std::memcpy(&out, &packed, sizeof out);
  return out;
}
#endif

#ifdef MINIHOST_SAMPLING_SSE2
// The same sum at 8 bits with fewer operations. With a, b the upper taps, c,
// d the lower ones, P = fx x fy and e = a - b - c + d, the four weighted taps
// add up to 2^32 a + 2^16 M + P e, where M = fx (b - a) + fy (c - a). Split
// P e at 2^16 (P = 2^16 Ph + Pl): its part below 2^16 cannot carry into the
// result, so the channel is
//   a + (M + Ph e + floor(Pl e / 2^16) + 2^15) >> 16,
// every term within 32 bits. Each product is formed by pmaddwd on signed
// 16-bit lanes, with a weight w taken as w - 32768 and the 32768 x value it
// leaves out added through a second pair (16384 x twice the value).
inline PF_Pixel8 InteriorOfBytes(const unsigned char* top, std::ptrdiff_t row_bytes, uint32_t fx,
                                 uint32_t fy) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i upper =
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)), zero);
  const __m128i lower =
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + row_bytes)), zero);
  // A channel in each 16-bit lane of the low half.
  const __m128i down = _mm_sub_epi16(lower, upper);                   // c - a | d - b
  const __m128i across = _mm_sub_epi16(_mm_srli_si128(upper, 8), upper);  // b - a
  const __m128i right_down = _mm_srli_si128(down, 8);                 // d - b
  const __m128i e = _mm_sub_epi16(right_down, down);
  const __m128i diagonal = _mm_add_epi16(right_down, across);          // d - a
  const uint32_t p = fx * fy;
  auto broadcast = [](uint32_t v) {
    return _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(v)), 0);
  };
  // (fx - 32768, fy - 32768), (Ph - 32768, 16384), (Pl - 32768, 16384).
  const __m128i w1 = broadcast((fx | fy << 16) ^ 0x80008000u);
  const __m128i w2 = broadcast((p >> 16) ^ 0x40008000u);
  const __m128i w3 = broadcast((p & 0xFFFFu) ^ 0x40008000u);
  // fx (b - a) + fy (c - a) + Ph e, and Pl e.
  const __m128i high = _mm_add_epi32(
      _mm_madd_epi16(_mm_unpacklo_epi16(across, down), w1),
      _mm_madd_epi16(_mm_unpacklo_epi16(e, _mm_add_epi16(diagonal, diagonal)), w2));
  const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi16(e, _mm_add_epi16(e, e)), w3);
  const __m128i sum =
      _mm_add_epi32(_mm_add_epi32(high, _mm_srai_epi32(low, 16)), _mm_set1_epi32(1 << 15));
  return PixelOfChannels(_mm_add_epi32(_mm_srai_epi32(sum, 16), _mm_unpacklo_epi16(upper, zero)));
}
#endif

#ifdef MINIHOST_SAMPLING_SSE2
template <class Pixel>
inline Pixel InteriorOfIntegers(const unsigned char* top, std::ptrdiff_t row_bytes, uint32_t fx,
                                uint32_t fy) {
  if constexpr (sizeof(Pixel) == 4) {
    return InteriorOfBytes(top, row_bytes, fx, fy);
  } else {
    return InteriorTwoByTwo<Pixel>(top, row_bytes, fx, fy);
  }
}
#endif

#ifdef MINIHOST_SAMPLING_AVX2
// InteriorOfBytes with 32-bit multiplies: a channel in each 32-bit lane, the
// same terms (a + (M + Ph e + floor(Pl e / 2^16) + 2^15) >> 16), each
// product formed whole. fx (b - a) stays within 2^24 and Ph e, Pl e within
// 2^25, so every lane holds its value.
[[gnu::target("avx2")]] inline __m128i ChannelsAvx2(const unsigned char* at) {
  int32_t bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes));
}

[[gnu::target("avx2")]] inline __m128i TimesAvx2(__m128i v, uint32_t w) {
  return _mm_mullo_epi32(v, _mm_set1_epi32(static_cast<int>(w)));
}

[[gnu::target("avx2")]] inline PF_Pixel8 InteriorOfBytesAvx2(const unsigned char* top,
                                                             std::ptrdiff_t row_bytes,
                                                             uint32_t fx, uint32_t fy) {
  const unsigned char* bottom = top + row_bytes;
  const __m128i a = ChannelsAvx2(top), b = ChannelsAvx2(top + 4);
  const __m128i c = ChannelsAvx2(bottom), d = ChannelsAvx2(bottom + 4);
  const __m128i across = _mm_sub_epi32(b, a);
  const __m128i down = _mm_sub_epi32(c, a);
  const __m128i e = _mm_sub_epi32(_mm_sub_epi32(d, c), across);
  const uint32_t p = fx * fy;
  const __m128i sum = _mm_add_epi32(
      _mm_add_epi32(_mm_add_epi32(TimesAvx2(across, fx), TimesAvx2(down, fy)),
                    TimesAvx2(e, p >> 16)),
      _mm_add_epi32(_mm_srai_epi32(TimesAvx2(e, p & 0xFFFFu), 16), _mm_set1_epi32(1 << 15)));
  return PixelOfChannels(_mm_add_epi32(_mm_srai_epi32(sum, 16), a));
}
#endif

template <class Pixel>
inline Pixel Bilinear(const Source& s, PF_Fixed x, PF_Fixed y) {
  const A_long ix = x >> 16;
  const A_long iy = y >> 16;
  const uint64_t fx = static_cast<uint32_t>(x) & 0xFFFFu;
  const uint64_t fy = static_cast<uint32_t>(y) & 0xFFFFu;
  // A whole-number position is the pixel itself.
  if ((fx | fy) == 0) return s.Inside(ix, iy) ? s.Load<Pixel>(ix, iy) : Pixel{};
  // ix and iy are at most 32767, so the sums cannot overflow. At float depth
  // a tap of weight zero is never read, so that an infinite value there
  // cannot turn the result into NaN: only the edge path skips taps.
  if (ix >= 0 && iy >= 0 && ix + 1 < s.width && iy + 1 < s.height &&
      (!kIsFloat<Pixel> || (fx != 0 && fy != 0))) [[likely]] {
#ifdef MINIHOST_SAMPLING_SSE2
    if constexpr (!kIsFloat<Pixel>) {
      if (fx != 0 && fy != 0) [[likely]] {
        return InteriorOfIntegers<Pixel>(s.At(ix, iy, sizeof(Pixel)), s.row_bytes,
                                         static_cast<uint32_t>(fx), static_cast<uint32_t>(fy));
      }
    }
#endif
    return Interior<Pixel>(s, ix, iy, fx, fy);
  }
  return Edge<Pixel>(s, ix, iy, fx, fy);
}

// A sample the common path leaves: the fault check (while a rule is
// armed), the block's checks and any position, as the common path would.
// Its parameters are the suite function's own, so the common path hands
// over without moving them.
template <class Pixel, const char* kName, const char* kQualified>
MINIHOST_KEEP_SIGNATURE PF_Err SubpixelInFull(PF_ProgPtr, PF_Fixed x, PF_Fixed y,
                                              const PF_SampPB* params, Pixel* dst) {
  Host* host = Host::Current();
  if (host != nullptr && host->faults().armed()) {
    if (PF_Err err = InjectedFault(*host, kName, kQualified)) return err;
  }
  Source s{};
  if (PF_Err err = SourceOf(params, dst, s)) [[unlikely]] return err;
  *dst = Bilinear<Pixel>(s, x, y);
  return PF_Err_NONE;
}

// Each suite function is one of these: the count, the fault check, the
// block's checks and the pixel. The common positions (a pixel's centre, or
// four pixels inside the world) are answered here with no call; every other
// sample goes on in SubpixelInFull, to the same result.
// Whether indices i and i + extra lie within 0..size-1. i is the whole part
// of a 16.16 position (-32768..32767); as unsigned, a negative one is beyond
// every size, and a size of zero or below holds none.
inline bool Spans(A_long i, uint32_t extra, A_long size) {
  return static_cast<int64_t>(static_cast<uint32_t>(i)) + extra < int64_t{size};
}

template <class Pixel, const char* kName, const char* kQualified, bool kAvx2>
[[gnu::always_inline]] inline PF_Err SubpixelOf(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y,
                                                const PF_SampPB* params, Pixel* dst) {
  ++t_samples;
  if (params == nullptr || dst == nullptr || FaultInjector::AnyArmed()) [[unlikely]] {
    return SubpixelInFull<Pixel, kName, kQualified>(ref, x, y, params, dst);
  }
  const PF_EffectWorld* world = params->src;
  if (world == nullptr || world->data == nullptr) [[unlikely]] {
    return SubpixelInFull<Pixel, kName, kQualified>(ref, x, y, params, dst);
  }
  const auto fx = static_cast<uint32_t>(x) & 0xFFFFu;
  const auto fy = static_cast<uint32_t>(y) & 0xFFFFu;
  const A_long ix = x >> 16;
  const A_long iy = y >> 16;
  auto at = [world, ix, iy] {
    return reinterpret_cast<const unsigned char*>(world->data) +
           static_cast<std::ptrdiff_t>(iy) * world->rowbytes +
           static_cast<std::ptrdiff_t>(ix) * std::ptrdiff_t{sizeof(Pixel)};
  };
  if (fx != 0 && fy != 0) {
    if (Spans(ix, 1, world->width) && Spans(iy, 1, world->height)) [[likely]] {
#ifdef MINIHOST_SAMPLING_AVX2
      if constexpr (kAvx2 && sizeof(Pixel) == 4) {
        *dst = InteriorOfBytesAvx2(at(), world->rowbytes, fx, fy);
        return PF_Err_NONE;
      }
#endif
#ifdef MINIHOST_SAMPLING_SSE2
      if constexpr (!kIsFloat<Pixel>) {
        *dst = InteriorOfIntegers<Pixel>(at(), world->rowbytes, fx, fy);
        return PF_Err_NONE;
      }
#endif
      const Source s{reinterpret_cast<const unsigned char*>(world->data), world->rowbytes,
                     world->width, world->height};
      *dst = Interior<Pixel>(s, ix, iy, fx, fy);
      return PF_Err_NONE;
    }
  } else if ((fx | fy) == 0) {
    if (Spans(ix, 0, world->width) && Spans(iy, 0, world->height)) [[likely]] {
      std::memcpy(dst, at(), sizeof(Pixel));
      return PF_Err_NONE;
    }
  }
  return SubpixelInFull<Pixel, kName, kQualified>(ref, x, y, params, dst);
}

template <class Pixel, const char* kName, const char* kQualified>
PF_Err Subpixel(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params, Pixel* dst) {
  return SubpixelOf<Pixel, kName, kQualified, false>(ref, x, y, params, dst);
}

#ifdef MINIHOST_SAMPLING_AVX2
template <class Pixel, const char* kName, const char* kQualified>
[[gnu::target("avx2")]] PF_Err SubpixelAvx2(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y,
                                            const PF_SampPB* params, Pixel* dst) {
  return SubpixelOf<Pixel, kName, kQualified, true>(ref, x, y, params, dst);
}
#endif

template <class Pixel, const char* kName>
PF_Err Nearest(PF_ProgPtr, PF_Fixed x, PF_Fixed y, const PF_SampPB* params, Pixel* dst) {
  if (PF_Err err = Gate(kName, kNoName)) return err;
  Source s{};
  if (PF_Err err = SourceOf(params, dst, s)) return err;
  const int64_t ix = (int64_t{x} + 0x8000) >> 16;
  const int64_t iy = (int64_t{y} + 0x8000) >> 16;
  *dst = s.Inside(ix, iy) ? s.Load<Pixel>(static_cast<A_long>(ix), static_cast<A_long>(iy))
                          : Pixel{};
  return PF_Err_NONE;
}

// The area function is the subpixel one under its own name.
template <class Pixel, const char* kName>
PF_Err Area(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params, Pixel* dst) {
  return Subpixel<Pixel, kName, kNoName>(ref, x, y, params, dst);
}

#ifdef MINIHOST_SAMPLING_AVX2
template <class Pixel, const char* kName>
[[gnu::target("avx2")]] PF_Err AreaAvx2(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y,
                                        const PF_SampPB* params, Pixel* dst) {
  return SubpixelAvx2<Pixel, kName, kNoName>(ref, x, y, params, dst);
}
#endif

// The names a call is counted under; at 8 bits the subpixel call's own name
// is the shared one, with no second key.
constexpr char kSubpixel[] = "subpixel_sample";
constexpr char kSubpixel16[] = "subpixel_sample16";
constexpr char kSubpixelFloat[] = "subpixel_sample_float";
constexpr char kNearest8[] = "nn_sample";
constexpr char kNearest16[] = "nn_sample16";
constexpr char kNearestFloat[] = "nn_sample_float";
constexpr char kArea8[] = "area_sample";
constexpr char kArea16[] = "area_sample16";
constexpr char kAreaFloat[] = "area_sample_float";

constexpr PF_Sampling8Suite1 kSampling8 = {Nearest<PF_Pixel, kNearest8>,
                                           Subpixel<PF_Pixel, kSubpixel, kNoName>,
                                           Area<PF_Pixel, kArea8>};
#ifdef MINIHOST_SAMPLING_AVX2
constexpr PF_Sampling8Suite1 kSampling8Avx2 = {Nearest<PF_Pixel, kNearest8>,
                                               SubpixelAvx2<PF_Pixel, kSubpixel, kNoName>,
                                               AreaAvx2<PF_Pixel, kArea8>};
#endif

// The 8-bit suite for this processor.
const PF_Sampling8Suite1& ChosenSampling8() {
#ifdef MINIHOST_SAMPLING_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return kSampling8Avx2;
#endif
  return kSampling8;
}

constexpr PF_Sampling16Suite1 kSampling16 = {Nearest<PF_Pixel16, kNearest16>,
                                             Subpixel<PF_Pixel16, kSubpixel, kSubpixel16>,
                                             Area<PF_Pixel16, kArea16>};

constexpr PF_SamplingFloatSuite1 kSamplingFloat = {
    Nearest<PF_PixelFloat, kNearestFloat>, Subpixel<PF_PixelFloat, kSubpixel, kSubpixelFloat>,
    Area<PF_PixelFloat, kAreaFloat>};

}  // namespace

void InstallSamplingSuites(Host& host) {
  host.suites().Register(kPFSampling8Suite, kPFSampling8SuiteVersion1, &ChosenSampling8());
  host.suites().Register(kPFSampling16Suite, kPFSampling16SuiteVersion1, &kSampling16);
  host.suites().Register(kPFSamplingFloatSuite, kPFSamplingFloatSuiteVersion1, &kSamplingFloat);
}

const PF_Sampling8Suite1& Sampling8Suite() { return ChosenSampling8(); }
const PF_Sampling8Suite1& PortableSampling8Suite() { return kSampling8; }
const PF_Sampling16Suite1& Sampling16Suite() { return kSampling16; }
const PF_SamplingFloatSuite1& SamplingFloatSuite() { return kSamplingFloat; }

int64_t SamplesTaken() { return t_samples; }
void ResetSamplesTaken() { t_samples = 0; }

}  // namespace minihost
