// Decoded 8-bit 4:2:0 frames to ARGB, fast, with exactly the numbers
// libswscale gives at the reader's settings (bicubic, accurate rounding,
// full chroma, same size). libswscale answers those settings with its
// plain-C output path, the largest part of reading a frame; this one forms
// the same whole-number sums eight pixels at a time.
//
// The same numbers are a matter of arithmetic, not of design: the filters
// are built by the steps libswscale takes, and the reader compares both
// conversions on a frame of noise before it trusts this one (Agrees).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct SwsContext;

namespace prismora::media {

// The filter libswscale builds for one direction of a bicubic resize
// (its default B = 0, C = 0.6): for every output sample, the first source
// sample and `size` weights in units of `one`.
struct ScaleFilter {
  int size = 0;
  std::vector<int32_t> first;
  std::vector<int16_t> weights;  // size per output sample
};

// Null where the resize has no filter of this kind (the same size, which
// libswscale copies).
std::unique_ptr<ScaleFilter> BicubicFilter(int source, int target, int align, int one);

// Y, U and V; the fourth entry (alpha, for libswscale) unused.
struct YuvPlanes {
  const uint8_t* data[4];
  int stride[4];
};

class Yuv420ToArgb {
 public:
  // Null where this form does not apply: a frame too small for filters of
  // four taps (under 8 x 9 pixels), or a processor without AVX2.
  // `matrix` is libswscale's (sws_getCoefficients), `full_range` the
  // source's range.
  static std::unique_ptr<Yuv420ToArgb> Make(int width, int height, const int matrix[4],
                                            bool full_range);

  // Rows of width x 4 bytes, alpha first. Not for two threads at once: the
  // object keeps the chroma rows it is working on.
  void Convert(const YuvPlanes& source, uint8_t* argb, std::ptrdiff_t row_bytes);

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  struct Colour {
    int32_t y_offset, y_coeff, v2r, v2g, u2g, u2b;
  };
  Yuv420ToArgb(int width, int height, ScaleFilter across, ScaleFilter down, Colour colour);
  const int16_t* ChromaRow(int plane, int row, const YuvPlanes& source);

  int width_, height_;
  ScaleFilter down_;
  // The horizontal filter, its weights in a column each, widened.
  std::vector<int32_t> first_;
  std::vector<int32_t> across_[4];
  Colour colour_;
  // Chroma rows filtered across, by source row, in a ring of eight a plane.
  static constexpr int kRing = 8;
  std::vector<int16_t> ring_;
  int ring_row_[2][kRing];
};

// Whether `fast` gives what `context` (set up for the same frames, and its
// colour details) gives, on a frame of noise with its extremes.
bool Agrees(Yuv420ToArgb& fast, SwsContext* context);

}  // namespace prismora::media
