// The edge filter of Pastel Sketch and LineDrawing: a 3 x 3 Laplacian-like kernel whose
// rows lie two picture rows apart (so the two interlaced fields are never compared), a
// gain set by "Density", and a fixed threshold on the three gained channel responses.
//
// SketchEffect is the art-family object with the kernel; RunSketch walks the picture in
// the effects' order: the interior (rows 2..H-3, columns 1..W-2) first, then the border
// rows and columns. Neighbours lie one pixel away in either depth. Nothing is allocated.
// One host thread at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "video/families/art/ArtEffect.h"

namespace video::art {

constexpr int32_t kKernelSize = 9;
// An interior pixel is an edge when its three gained responses add up to this.
constexpr int32_t kEdgeThreshold = 400;

// trunc((20 e^3 + 0.3) x 256) with e = density x 0.00999 (density 0..100).
int32_t EdgeGain(double density);

// Which side of the picture a border pixel lies on.
enum class BorderSide { kTopOrLeft, kBottomOrRight };

class SketchEffect : public ArtEffect {
 public:
  using ArtEffect::ArtEffect;

 protected:
  // The kernel, column by column: entries 0..2 the left column (rows y-2, y, y+2), 3..5
  // the centre column (4 the centre), 6..8 the right column. Rewritten by every Render.
  void SetKernel();
  int32_t kernel_[kKernelSize] = {};
};

// Pixels whose responses are worked out together, byte by byte along the row, before
// the effect draws them: a run the compiler vectorises, in a buffer on the stack.
constexpr int32_t kEdgeRun = 256;

// The gained responses v = ((kernel . samples) x gain) >> 8, limited to 0..255, of the
// `bytes` bytes from `mid` on (alpha bytes included, then unused); `up` and `down` are the
// same columns two rows above and below, `Step` the input's pixel size.
template <int Step>
inline void EdgeResponses(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int32_t bytes,
                          const int16_t (&k)[kKernelSize], int32_t gain, int32_t* v) {
  for (int32_t i = 0; i < bytes; ++i) {
    // The kernel's weights (-8 and 1) keep the sum within 16 bits.
    const int16_t sum = static_cast<int16_t>(
        k[0] * up[i - Step] + k[1] * mid[i - Step] + k[2] * down[i - Step] + k[3] * up[i] + k[4] * mid[i] +
        k[5] * down[i] + k[6] * up[i + Step] + k[7] * mid[i + Step] + k[8] * down[i + Step]);
    v[i] = std::clamp((int32_t{sum} * gain) >> 8, 0, 255);
  }
}

// interior(s, o, edge, alpha) and border(s, o, side, alpha) write the three colour bytes
// of output pixel o from input pixel s and return the alpha byte to write (used only
// when the output has alpha); alpha is the input's own (opaque when it has none).
template <int InBytes, int OutBytes, typename Interior, typename Border>
void RunSketchAt(const ArtFrames& f, const int32_t (&kernel)[kKernelSize], int32_t gain, Interior& interior,
                 Border& border) {
  const int32_t w = f.width;
  const int32_t h = f.height;
  auto alphaOf = [](const uint8_t* s) -> uint8_t { return InBytes == 4 ? s[3] : kOpaque; };
  auto put = [](uint8_t* o, int32_t alpha) {
    if constexpr (OutBytes == 4) o[3] = static_cast<uint8_t>(alpha);
  };

  if (h >= 5 && w >= 3) {
    // The weights in 16 bits, held apart from the effect's own kernel (which the output
    // bytes written below could otherwise alias): the responses then run eight bytes at a
    // time.
    int16_t k[kKernelSize];
    for (int i = 0; i < kKernelSize; ++i) k[i] = static_cast<int16_t>(kernel[i]);
    for (int32_t y = 2; y <= h - 3; ++y) {
      const uint8_t* up = f.in.Row(y - 2);
      const uint8_t* mid = f.in.Row(y);
      const uint8_t* down = f.in.Row(y + 2);
      uint8_t* out = f.out.Row(y);
      for (int32_t x0 = 1; x0 <= w - 2; x0 += kEdgeRun) {
        const int32_t run = std::min(kEdgeRun, w - 1 - x0);
        const int64_t at = int64_t{x0} * InBytes;
        int32_t v[kEdgeRun * InBytes];
        EdgeResponses<InBytes>(up + at, mid + at, down + at, run * InBytes, k, gain, v);
        const uint8_t* s = mid + at;
        uint8_t* o = out + int64_t{x0} * OutBytes;
        for (int32_t i = 0; i < run; ++i, s += InBytes, o += OutBytes) {
          const int32_t* r = v + i * InBytes;
          const bool edge = r[0] + r[1] + r[2] >= kEdgeThreshold;
          put(o, interior(s, o, edge, alphaOf(s)));
        }
      }
    }
  }

  auto borderPixel = [&](int32_t x, int32_t y, BorderSide side) {
    const uint8_t* s = f.in.Row(y) + int64_t{x} * InBytes;
    uint8_t* o = f.out.Row(y) + int64_t{x} * OutBytes;
    put(o, border(s, o, side, alphaOf(s)));
  };
  // Rows 0, 1, H-1, H-2 column by column, then columns 0 and W-1 row by row: where a
  // pixel is written twice (corners, small frames) the later write stands.
  const int32_t rows[4] = {0, 1, h - 1, h - 2};
  const BorderSide rowSides[4] = {BorderSide::kTopOrLeft, BorderSide::kTopOrLeft, BorderSide::kBottomOrRight,
                                  BorderSide::kBottomOrRight};
  for (int32_t x = 0; x < w; ++x)
    for (int i = 0; i < 4; ++i)
      if (rows[i] >= 0 && rows[i] < h) borderPixel(x, rows[i], rowSides[i]);
  for (int32_t y = 0; y < h; ++y) {
    borderPixel(0, y, BorderSide::kTopOrLeft);
    borderPixel(w - 1, y, BorderSide::kBottomOrRight);
  }
}

template <typename Interior, typename Border>
void RunSketch(const ArtFrames& f, const int32_t (&kernel)[kKernelSize], int32_t gain, Interior interior,
               Border border) {
  const bool in32 = f.in.bytesPerPixel == 4;
  const bool out32 = f.out.bytesPerPixel == 4;
  if (in32 && out32) RunSketchAt<4, 4>(f, kernel, gain, interior, border);
  else if (in32) RunSketchAt<4, 3>(f, kernel, gain, interior, border);
  else if (out32) RunSketchAt<3, 4>(f, kernel, gain, interior, border);
  else RunSketchAt<3, 3>(f, kernel, gain, interior, border);
}

}  // namespace video::art
