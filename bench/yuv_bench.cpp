// A decoded 1920x1080 4:2:0 frame (BT.709, limited range) to ARGB: the
// movie reader's own conversion against libswscale at the reader's settings.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "media/yuv420_to_argb.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// The chroma planes of 4:2:0 are half in each dimension, 960x540 here.
constexpr int kWidth = 1920, kHeight = 1080;

// The view points into the plane buffers, so a copy of a Frame would still read the original's
// planes.
struct Frame {
  std::vector<uint8_t> planes[3];
  prismora::media::YuvPlanes view;
  std::vector<uint8_t> argb;
  Frame() {
    const int cw = kWidth / 2, ch = kHeight / 2;
    planes[0].resize(static_cast<std::size_t>(kWidth) * kHeight);
    planes[1].resize(static_cast<std::size_t>(cw) * ch);
    planes[2].resize(planes[1].size());
    // A fixed seed gives the same bytes on every run. Only the top eight bits of the generator's
    // state are kept, because its low bits repeat with short periods.
    uint32_t state = 1;
    for (auto& plane : planes) {
      for (auto& v : plane)
        v = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    }
    // The strides are 1920 for luma and 960 for each chroma plane; the fourth plane is left
    // unused.
    view = {{planes[0].data(), planes[1].data(), planes[2].data(), nullptr}, {kWidth, cw, cw, 0}};
    // Packed ARGB takes 4 bytes a pixel: 1920 x 1080 x 4 = 8,294,400 bytes.
    argb.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
  }
};

// Both benchmarks take their BT.709 matrix from here, so they convert with the same coefficients.
const int* Matrix() { return sws_getCoefficients(SWS_CS_ITU709); }

void BM_YuvToArgbOwn(benchmark::State& state) {
  Frame frame;
  auto fast = prismora::media::Yuv420ToArgb::Make(kWidth, kHeight, Matrix(), false);
  // A null converter skips this benchmark with an error instead of timing it.
  if (fast == nullptr) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  for (auto _ : state) {
    fast->Convert(frame.view, frame.argb.data(), kWidth * 4);
    benchmark::DoNotOptimize(frame.argb.data());
  }
}
BENCHMARK(BM_YuvToArgbOwn)->Unit(benchmark::kMillisecond);

void BM_YuvToArgbLibswscale(benchmark::State& state) {
  Frame frame;
  SwsContext* context =
      sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_ARGB,
                     SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP,
                     nullptr, nullptr, nullptr);
  // Limited-range input (0) and full-range output (1) are set here. Brightness is 0, and contrast
  // and saturation are 1.0 in 16.16 form.
  sws_setColorspaceDetails(context, Matrix(), 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                           1 << 16);
  // ARGB is one packed plane, so only the first pointer and stride are set.
  uint8_t* out[4] = {frame.argb.data(), nullptr, nullptr, nullptr};
  const int stride[4] = {kWidth * 4, 0, 0, 0};
  for (auto _ : state) {
    sws_scale(context, frame.view.data, frame.view.stride, 0, kHeight, out, stride);
    benchmark::DoNotOptimize(frame.argb.data());
  }
  sws_freeContext(context);
}
BENCHMARK(BM_YuvToArgbLibswscale)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
