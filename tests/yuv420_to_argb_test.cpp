// The movie reader's fast 4:2:0 to ARGB conversion against libswscale at
// the reader's settings, byte for byte, on frames of several sizes and
// colour details; and the check that keeps it out where the two differ.
#ifdef PRISMORA_HAVE_MOVIES

#include "media/yuv420_to_argb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace prismora::media {
namespace {

struct SwsFree {
  void operator()(SwsContext* c) const { sws_freeContext(c); }
};
using Sws = std::unique_ptr<SwsContext, SwsFree>;

// libswscale set up as the reader sets it up.
Sws Reference(int width, int height, const int* matrix, bool full) {
  Sws context(
      sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_ARGB,
                     SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP,
                     nullptr, nullptr, nullptr));
  sws_setColorspaceDetails(context.get(), matrix, full ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT),
                           1, 0, 1 << 16, 1 << 16);
  return context;
}

// A frame of ramps and hard edges in all three planes: smooth areas, and
// steps from black to white that make the filters overshoot.
struct Frame {
  int width, height;
  std::vector<uint8_t> planes[3];
  YuvPlanes View() const {
    const int cw = (width + 1) / 2;
    return {{planes[0].data(), planes[1].data(), planes[2].data(), nullptr}, {width, cw, cw, 0}};
  }
};

Frame RampsAndEdges(int width, int height) {
  Frame f{width, height, {}};
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  f.planes[0].resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      f.planes[0][static_cast<std::size_t>(y) * width + x] =
          static_cast<uint8_t>((x / 3) % 2 ? 255 * x / width : (y * 7) & 0xFF);
    }
  }
  for (int p = 1; p < 3; ++p) {
    f.planes[p].resize(static_cast<std::size_t>(cw) * ch);
    for (int y = 0; y < ch; ++y) {
      for (int x = 0; x < cw; ++x) {
        const bool edge = ((x + p * y) / 2) % 2 == 0;
        f.planes[p][static_cast<std::size_t>(y) * cw + x] =
            static_cast<uint8_t>(edge ? (p == 1 ? 0 : 255) : 16 + (x * 5 + y * 3) % 224);
      }
    }
  }
  return f;
}

std::vector<uint8_t> ThroughFast(Yuv420ToArgb& fast, const Frame& f) {
  std::vector<uint8_t> out(static_cast<std::size_t>(f.width) * f.height * 4);
  fast.Convert(f.View(), out.data(), static_cast<std::ptrdiff_t>(f.width) * 4);
  return out;
}

std::vector<uint8_t> ThroughSws(SwsContext* context, const Frame& f) {
  std::vector<uint8_t> out(static_cast<std::size_t>(f.width) * f.height * 4);
  uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {f.width * 4, 0, 0, 0};
  const YuvPlanes in = f.View();
  EXPECT_EQ(sws_scale(context, in.data, in.stride, 0, f.height, planes, strides), f.height);
  return out;
}

TEST(Yuv420ToArgb, EqualsLibswscaleByteForByte) {
  struct Case {
    int width, height, matrix;
    bool full;
  };
  // Sizes odd and even, the smallest taken and common ones; each matrix the
  // reader uses, in both ranges.
  const Case cases[] = {{1920, 1080, SWS_CS_ITU709, false}, {641, 359, SWS_CS_ITU601, true},
                        {8, 9, SWS_CS_ITU709, true},        {9, 11, SWS_CS_BT2020, false},
                        {33, 17, SWS_CS_SMPTE240M, false},  {1280, 720, SWS_CS_FCC, true}};
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor has no AVX2";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " matrix " +
                 std::to_string(c.matrix) + (c.full ? " full" : " limited"));
    const int* matrix = sws_getCoefficients(c.matrix);
    auto fast = Yuv420ToArgb::Make(c.width, c.height, matrix, c.full);
    ASSERT_NE(fast, nullptr);
    Sws reference = Reference(c.width, c.height, matrix, c.full);
    EXPECT_TRUE(Agrees(*fast, reference.get()));
    const Frame frame = RampsAndEdges(c.width, c.height);
    // Twice: the second frame must not see the first one's chroma rows.
    EXPECT_EQ(ThroughFast(*fast, frame), ThroughSws(reference.get(), frame));
    EXPECT_EQ(ThroughFast(*fast, frame), ThroughSws(reference.get(), frame));
  }
}

// Where the two would differ (here: built for another matrix or range than
// libswscale was given), the check says so and the reader keeps libswscale.
TEST(Yuv420ToArgb, CheckFindsADifference) {
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
  auto fast = Yuv420ToArgb::Make(64, 48, bt709, false);
  if (fast == nullptr) GTEST_SKIP() << "this processor has no AVX2";
  EXPECT_FALSE(Agrees(*fast, Reference(64, 48, bt601, false).get()));
  EXPECT_FALSE(Agrees(*fast, Reference(64, 48, bt709, true).get()));
  EXPECT_TRUE(Agrees(*fast, Reference(64, 48, bt709, false).get()));
}

TEST(Yuv420ToArgb, OnlyWhereItsFiltersApply) {
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  // Under 8 wide, or under 9 high (two-tap filters down).
  EXPECT_EQ(Yuv420ToArgb::Make(7, 48, bt709, false), nullptr);
  EXPECT_EQ(Yuv420ToArgb::Make(64, 8, bt709, false), nullptr);
  EXPECT_EQ(Yuv420ToArgb::Make(64, 48, nullptr, false), nullptr);
  // The same size is a copy, with no filter.
  EXPECT_EQ(BicubicFilter(100, 100, 4, 1 << 14), nullptr);
}

}  // namespace
}  // namespace prismora::media

#endif  // PRISMORA_HAVE_MOVIES
