// The field-aware bilinear sampler of the distortion effects: a filtered sample of an
// image at a fractional position that interpolates between two rows of the destination
// row's parity, two rows apart, so the two fields of interlaced video never mix.
// Integer weights in 1/256 steps that sum to 255 x 255, so a flat 255 samples as 253.
// Allocates nothing; reads outside the image repeat the edge pixel.
//
// SampleBilinear8 takes eight positions at once (AVX2), with the same results bit for bit:
// runs of pixels are read whole when the positions allow it.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "video/families/tqv/ImageBuffer.h"

// The eight-lane paths are compiled for AVX2 and chosen at run time (HasAvx2).
#define VIDEO_EFFECTS_AVX2 __attribute__((target("avx2")))

namespace video::effects {

// Positions beyond this many 1/256 steps are limited here: far outside any image, and
// far from the int32 limits the row and column arithmetic must not reach.
constexpr int32_t kSamplerPositionLimit = 1 << 30;

// trunc(v) toward zero, limited to +-kSamplerPositionLimit; NaN gives 0.
inline int32_t SamplerPosition(float v) {
  if (!(v == v)) return 0;
  if (v >= static_cast<float>(kSamplerPositionLimit)) return kSamplerPositionLimit;
  if (v <= -static_cast<float>(kSamplerPositionLimit)) return -kSamplerPositionLimit;
  return static_cast<int32_t>(v);
}

// The weighted sum of the four pixels, each channel shifted right by 16. Blending each
// column pair vertically first and then the two columns gives the same sums as the four
// products (exact integers below 2^24), with half the multiplications: two channels share
// a word in the vertical step, each below 255 x 255.
inline tqv::Pixel BlendFour(tqv::Pixel p00, tqv::Pixel p01, tqv::Pixel p10, tqv::Pixel p11, uint32_t r,
                            uint32_t u) {
  constexpr uint32_t kPair = 0x00FF00FFu;
  const uint32_t leftLow = (p00 & kPair) * (255 - r) + (p10 & kPair) * r;
  const uint32_t leftHigh = ((p00 >> 8) & kPair) * (255 - r) + ((p10 >> 8) & kPair) * r;
  const uint32_t rightLow = (p01 & kPair) * (255 - r) + (p11 & kPair) * r;
  const uint32_t rightHigh = ((p01 >> 8) & kPair) * (255 - r) + ((p11 >> 8) & kPair) * r;
  auto mix = [u](uint32_t left, uint32_t right) { return (left * (255 - u) + right * u) >> 16; };
  return mix(leftLow & 0xFFFF, rightLow & 0xFFFF) | (mix(leftHigh & 0xFFFF, rightHigh & 0xFFFF) << 8) |
         (mix(leftLow >> 16, rightLow >> 16) << 16) | (mix(leftHigh >> 16, rightHigh >> 16) << 24);
}

// The upper of the two rows a sample at height y reads, and its weight r for the lower
// one; rowParity is the destination row's index modulo 2.
inline int32_t SamplerRow(float y, int rowParity, uint32_t& r) {
  const int32_t py = SamplerPosition(y * 256.0f + 128.0f);
  int32_t ry = py & ~0xFF;
  if ((ry >> 8) % 2 != rowParity % 2) ry -= 256;
  r = static_cast<uint32_t>(py - ry) >> 1;
  return ry / 256;
}

inline tqv::Pixel SampleBilinear(const tqv::ImageBuffer& image, float x, float y, int rowParity) {
  if (image.IsEmpty()) return 0;
  const int32_t px = SamplerPosition(x * 256.0f + 128.0f);
  uint32_t r = 0;
  const int32_t row = SamplerRow(y, rowParity, r);
  const int32_t column = px >> 8;
  const uint32_t u = static_cast<uint32_t>(px - (px & ~0xFF));

  const int32_t right = image.Right();
  const int32_t bottom = image.Bottom();
  if (column >= 0 && column < right && row >= 0 && row + 2 <= bottom) {
    const tqv::Pixel* top = image.Row(row) + column;
    const tqv::Pixel* below = image.Row(row + 2) + column;
    return BlendFour(top[0], top[1], below[0], below[1], r, u);
  }
  const int32_t c0 = std::clamp(column, 0, right);
  const int32_t c1 = std::clamp(column + 1, 0, right);
  const tqv::Pixel* top = image.Row(std::clamp(row, 0, bottom));
  const tqv::Pixel* below = image.Row(std::clamp(row + 2, 0, bottom));
  return BlendFour(top[c0], top[c1], below[c0], below[c1], r, u);
}

// Whether this processor runs the eight-lane paths.
inline bool HasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
}

// SamplerPosition of eight values.
VIDEO_EFFECTS_AVX2 inline __m256i SamplerPosition8(__m256 v) {
  const __m256 limit = _mm256_set1_ps(static_cast<float>(kSamplerPositionLimit));
  const __m256 limited = _mm256_min_ps(_mm256_max_ps(v, _mm256_sub_ps(_mm256_setzero_ps(), limit)), limit);
  const __m256 number = _mm256_blendv_ps(limited, _mm256_setzero_ps(), _mm256_cmp_ps(v, v, _CMP_UNORD_Q));
  return _mm256_cvttps_epi32(number);
}

// Gathered column pairs come as lanes 0, 1, 4, 5, 2, 3, 6, 7: back into lane order.
VIDEO_EFFECTS_AVX2 inline __m256i SamplerLaneOrder(__m256 pairs) {
  return _mm256_permute4x64_epi64(_mm256_castps_si256(pairs), _MM_SHUFFLE(3, 1, 2, 0));
}

// One pair of weights for runs of eight samples (BlendRun8): u between a column and the
// next, r between a row and the one two below. The horizontal weights 255 - u and u are
// split as 128 + (127 - u) and 128 + (u - 128), so that both parts fit signed bytes.
struct RunWeights {
  __m256i horizontal;       // bytes 127 - u, u - 128
  __m256i vertical;         // words r
  __m256i verticalInverse;  // words 255 - r
};

VIDEO_EFFECTS_AVX2 inline RunWeights MakeRunWeights(uint32_t r, uint32_t u) {
  const auto left = static_cast<uint8_t>(127 - static_cast<int32_t>(u));
  const auto right = static_cast<uint8_t>(static_cast<int32_t>(u) - 128);
  return {_mm256_set1_epi16(static_cast<int16_t>(left | (right << 8))), _mm256_set1_epi16(static_cast<int16_t>(r)),
          _mm256_set1_epi16(static_cast<int16_t>(255 - r))};
}

// Eight neighbouring samples that share their weights: sample k blends pixels k and k + 1
// of `top` and of `below` (nine of each are read) as BlendFour does, bit for bit. The
// channels come out as 16-bit words, pixels 0, 1, 4, 5 in `low` and 2, 3, 6, 7 in `high`:
// _mm256_packus_epi16(low, high) puts them back in order. The blend runs along the row
// first (each sum below 2^16 in a word, from byte products), then down; the weighted
// sum of four is the same exact integer either way. The vertical step keeps the high
// halves of the 32-bit products and the carry out of their low halves.
//
// AlongRun8 is the step along one row from its runs run0 = p[0..7] and run1 = p[1..8]:
// the words of pixels 0, 1, 4, 5 in `low` (at weights `lw`) and 2, 3, 6, 7 in `high` (at
// `hw`). DownRun8 blends the sums along two rows two apart. A row's sums along serve the
// rows above and below it alike.
VIDEO_EFFECTS_AVX2 inline void AlongRun8(__m256i run0, __m256i run1, const RunWeights& lw, const RunWeights& hw,
                                         __m256i& low, __m256i& high) {
  const __m256i ones = _mm256_set1_epi8(1);
  auto along = [&](__m256i pairs, const RunWeights& w) VIDEO_EFFECTS_AVX2 {
    return _mm256_add_epi16(_mm256_maddubs_epi16(pairs, w.horizontal),
                            _mm256_slli_epi16(_mm256_maddubs_epi16(pairs, ones), 7));
  };
  low = along(_mm256_unpacklo_epi8(run0, run1), lw);
  high = along(_mm256_unpackhi_epi8(run0, run1), hw);
}

VIDEO_EFFECTS_AVX2 inline __m256i DownRun8(__m256i upper, __m256i lower, const RunWeights& w) {
  const __m256i upperLow = _mm256_mullo_epi16(upper, w.verticalInverse);
  const __m256i lowerLow = _mm256_mullo_epi16(lower, w.vertical);
  const __m256i noCarry =
      _mm256_cmpeq_epi16(_mm256_add_epi16(upperLow, lowerLow), _mm256_adds_epu16(upperLow, lowerLow));
  return _mm256_add_epi16(
      _mm256_add_epi16(_mm256_mulhi_epu16(upper, w.verticalInverse), _mm256_mulhi_epu16(lower, w.vertical)),
      _mm256_sub_epi16(noCarry, _mm256_set1_epi16(-1)));
}

// The blend from the four runs already read: top0 = top[0..7], top1 = top[1..8] and the
// same of `below`; pixels 0, 1, 4, 5 blend at weights `lw`, pixels 2, 3, 6, 7 at `hw`
// (words of each pixel's four channels).
VIDEO_EFFECTS_AVX2 inline void BlendRun8(__m256i top0, __m256i top1, __m256i below0, __m256i below1,
                                         const RunWeights& lw, const RunWeights& hw, __m256i& low, __m256i& high) {
  __m256i topLow, topHigh, belowLow, belowHigh;
  AlongRun8(top0, top1, lw, hw, topLow, topHigh);
  AlongRun8(below0, below1, lw, hw, belowLow, belowHigh);
  low = DownRun8(topLow, belowLow, lw);
  high = DownRun8(topHigh, belowHigh, hw);
}

VIDEO_EFFECTS_AVX2 inline void BlendRun8(__m256i top0, __m256i top1, __m256i below0, __m256i below1,
                                         const RunWeights& w, __m256i& low, __m256i& high) {
  BlendRun8(top0, top1, below0, below1, w, w, low, high);
}

VIDEO_EFFECTS_AVX2 inline void BlendRun8(const tqv::Pixel* top, const tqv::Pixel* below, const RunWeights& w,
                                         __m256i& low, __m256i& high) {
  auto load = [&](const tqv::Pixel* p) VIDEO_EFFECTS_AVX2 {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  };
  BlendRun8(load(top), load(top + 1), load(below), load(below + 1), w, low, high);
}

// The weighted sums of BlendFour, eight lanes at a time, each lane at its own weights r
// and u (0..255): the run blend's byte and 16-bit steps with each pixel's weights
// spread over the words of its four channels.
VIDEO_EFFECTS_AVX2 inline __m256i BlendFour8(__m256i p00, __m256i p01, __m256i p10, __m256i p11, __m256i r,
                                             __m256i u) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  __m256i horizontal =
      _mm256_or_si256(_mm256_and_si256(_mm256_sub_epi32(_mm256_set1_epi32(127), u), byte),
                      _mm256_slli_epi32(_mm256_and_si256(_mm256_sub_epi32(u, _mm256_set1_epi32(128)), byte), 8));
  horizontal = _mm256_or_si256(horizontal, _mm256_slli_epi32(horizontal, 16));
  const __m256i vertical = _mm256_or_si256(r, _mm256_slli_epi32(r, 16));
  const __m256i inverse = _mm256_sub_epi16(_mm256_set1_epi16(255), vertical);
  const RunWeights lw{_mm256_unpacklo_epi32(horizontal, horizontal), _mm256_unpacklo_epi32(vertical, vertical),
                      _mm256_unpacklo_epi32(inverse, inverse)};
  const RunWeights hw{_mm256_unpackhi_epi32(horizontal, horizontal), _mm256_unpackhi_epi32(vertical, vertical),
                      _mm256_unpackhi_epi32(inverse, inverse)};
  __m256i low, high;
  BlendRun8(p00, p01, p10, p11, lw, hw, low, high);
  return _mm256_packus_epi16(low, high);
}

// Lanes that reach beyond the image: each of the four pixels read at its own clamped
// place, as SampleBilinear reads them.
VIDEO_EFFECTS_AVX2 __attribute__((noinline)) inline __m256i SampleClamped8(const tqv::ImageBuffer& image,
                                                                          __m256i column, __m256i row, __m256i r,
                                                                          __m256i u) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i right = _mm256_set1_epi32(image.Right());
  const __m256i bottom = _mm256_set1_epi32(image.Bottom());
  auto clamp = [&](__m256i v, __m256i high) VIDEO_EFFECTS_AVX2 {
    return _mm256_min_epi32(_mm256_max_epi32(v, zero), high);
  };
  const __m256i stride = _mm256_set1_epi32(image.Stride());
  const __m256i c0 = _mm256_slli_epi32(clamp(column, right), 2);
  const __m256i c1 = _mm256_slli_epi32(clamp(_mm256_add_epi32(column, _mm256_set1_epi32(1)), right), 2);
  const __m256i top = _mm256_mullo_epi32(clamp(row, bottom), stride);
  const __m256i below = _mm256_mullo_epi32(clamp(_mm256_add_epi32(row, _mm256_set1_epi32(2)), bottom), stride);
  const auto* base = reinterpret_cast<const int*>(image.Pixels());
  return BlendFour8(_mm256_i32gather_epi32(base, _mm256_add_epi32(top, c0), 1),
                    _mm256_i32gather_epi32(base, _mm256_add_epi32(top, c1), 1),
                    _mm256_i32gather_epi32(base, _mm256_add_epi32(below, c0), 1),
                    _mm256_i32gather_epi32(base, _mm256_add_epi32(below, c1), 1), r, u);
}

// The pixels at columns k and k + 1 of a row for eight lanes whose columns lie at
// k0 + within, within 0..15 in every lane: two runs of 17 pixels from column k0 sorted into
// the lanes, no gather. Reads row[k0..k0 + 16].
VIDEO_EFFECTS_AVX2 inline void LoadPairsNear8(const tqv::Pixel* row, int32_t k0, __m256i within, __m256i& a,
                                              __m256i& b) {
  auto load = [&](int32_t at) VIDEO_EFFECTS_AVX2 {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + k0 + at));
  };
  // The permutes take the low three bits of each lane; the upper run serves lanes 8..15.
  const __m256i upper = _mm256_cmpgt_epi32(within, _mm256_set1_epi32(7));
  a = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(load(0), within),
                         _mm256_permutevar8x32_epi32(load(8), within), upper);
  b = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(load(1), within),
                         _mm256_permutevar8x32_epi32(load(9), within), upper);
}

// Whether every lane of `within` lies in 0..15 (LoadPairsNear8 can take it).
VIDEO_EFFECTS_AVX2 inline bool PairsNear8(__m256i within) {
  const __m256i limit = _mm256_set1_epi32(15);
  return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_min_epu32(within, limit), within)) == -1;
}

// Eight samples: lane k of the result is SampleBilinear(image, x[k], y[k], rowParity).
VIDEO_EFFECTS_AVX2 __attribute__((always_inline)) inline __m256i SampleBilinear8(const tqv::ImageBuffer& image,
                                                                                __m256 x, __m256 y, int rowParity) {
  if (image.IsEmpty()) return _mm256_setzero_si256();
  const __m256i px = SamplerPosition8(_mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(256.0f)), _mm256_set1_ps(128.0f)));
  const __m256i py = SamplerPosition8(_mm256_add_ps(_mm256_mul_ps(y, _mm256_set1_ps(256.0f)), _mm256_set1_ps(128.0f)));
  const __m256i low8 = _mm256_set1_epi32(0xFF);
  const __m256i one = _mm256_set1_epi32(1);
  __m256i ry = _mm256_andnot_si256(low8, py);
  // The row moves up one when its remainder modulo 2 (toward zero, so -1 for odd rows
  // above the image) differs from the destination row's parity.
  const __m256i odd = _mm256_and_si256(_mm256_srai_epi32(ry, 8), one);
  const __m256i wrongParity =
      _mm256_or_si256(_mm256_xor_si256(odd, _mm256_set1_epi32(rowParity & 1)),
                      _mm256_and_si256(odd, _mm256_srli_epi32(ry, 31)));
  ry = _mm256_sub_epi32(ry, _mm256_slli_epi32(wrongParity, 8));
  const __m256i r = _mm256_srli_epi32(_mm256_sub_epi32(py, ry), 1);
  const __m256i column = _mm256_srai_epi32(px, 8);
  const __m256i u = _mm256_and_si256(px, low8);
  const __m256i row = _mm256_srai_epi32(ry, 8);

  // Interior: columns column and column + 1, rows row and row + 2 all inside the image.
  const __m256i minusOne = _mm256_set1_epi32(-1);
  const __m256i interior = _mm256_and_si256(
      _mm256_and_si256(_mm256_cmpgt_epi32(column, minusOne), _mm256_cmpgt_epi32(_mm256_set1_epi32(image.Right()), column)),
      _mm256_and_si256(_mm256_cmpgt_epi32(row, minusOne),
                       _mm256_cmpgt_epi32(_mm256_set1_epi32(image.Bottom() - 1), row)));
  if (_mm256_movemask_ps(_mm256_castsi256_ps(interior)) != 0xFF) return SampleClamped8(image, column, row, r, u);

  // One row and consecutive columns (a plain shift of the picture): two runs of eight
  // pixels in each row.
  const __m256i firstRow = _mm256_permutevar8x32_epi32(row, _mm256_setzero_si256());
  const __m256i firstColumn = _mm256_permutevar8x32_epi32(column, _mm256_setzero_si256());
  const __m256i run = _mm256_add_epi32(firstColumn, _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i straight = _mm256_and_si256(_mm256_cmpeq_epi32(row, firstRow), _mm256_cmpeq_epi32(column, run));
  if (_mm256_movemask_ps(_mm256_castsi256_ps(straight)) == 0xFF) {
    const int32_t rowIndex = _mm256_cvtsi256_si32(row);
    const int32_t columnIndex = _mm256_cvtsi256_si32(column);
    const tqv::Pixel* top = image.Row(rowIndex) + columnIndex;
    const tqv::Pixel* below = image.Row(rowIndex + 2) + columnIndex;
    return BlendFour8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top)),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 1)),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(below)),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(below + 1)), r, u);
  }

  // One row and columns within 16 of the leftmost: two runs of each row sorted into the
  // lanes (the runs stay inside the row).
  __m256i leftmost = _mm256_min_epi32(column, _mm256_permute2x128_si256(column, column, 1));
  leftmost = _mm256_min_epi32(leftmost, _mm256_shuffle_epi32(leftmost, _MM_SHUFFLE(1, 0, 3, 2)));
  leftmost = _mm256_min_epi32(leftmost, _mm256_shuffle_epi32(leftmost, _MM_SHUFFLE(2, 3, 0, 1)));
  const __m256i within = _mm256_sub_epi32(column, leftmost);
  const int32_t leftColumn = _mm256_cvtsi256_si32(leftmost);
  if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(row, firstRow))) == 0xFF && PairsNear8(within) &&
      leftColumn + 16 <= image.Right()) {
    const int32_t rowIndex = _mm256_cvtsi256_si32(row);
    __m256i p00, p01, p10, p11;
    LoadPairsNear8(image.Row(rowIndex), leftColumn, within, p00, p01);
    LoadPairsNear8(image.Row(rowIndex + 2), leftColumn, within, p10, p11);
    return BlendFour8(p00, p01, p10, p11, r, u);
  }

  // Byte offsets of the top-left pixels (the image is smaller than 2 GB); each column
  // pair is one 64-bit read, lanes 0-3 and 4-7 in two halves sorted back into order.
  const __m256i offset =
      _mm256_add_epi32(_mm256_mullo_epi32(row, _mm256_set1_epi32(image.Stride())), _mm256_slli_epi32(column, 2));
  const auto* base = reinterpret_cast<const long long*>(image.Pixels());
  const auto* below = reinterpret_cast<const long long*>(image.Row(2));
  const __m128i offsetLow = _mm256_castsi256_si128(offset);
  const __m128i offsetHigh = _mm256_extracti128_si256(offset, 1);
  const __m256 topLow = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, offsetLow, 1));
  const __m256 topHigh = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, offsetHigh, 1));
  const __m256 belowLow = _mm256_castsi256_ps(_mm256_i32gather_epi64(below, offsetLow, 1));
  const __m256 belowHigh = _mm256_castsi256_ps(_mm256_i32gather_epi64(below, offsetHigh, 1));
  return BlendFour8(SamplerLaneOrder(_mm256_shuffle_ps(topLow, topHigh, _MM_SHUFFLE(2, 0, 2, 0))),
                    SamplerLaneOrder(_mm256_shuffle_ps(topLow, topHigh, _MM_SHUFFLE(3, 1, 3, 1))),
                    SamplerLaneOrder(_mm256_shuffle_ps(belowLow, belowHigh, _MM_SHUFFLE(2, 0, 2, 0))),
                    SamplerLaneOrder(_mm256_shuffle_ps(belowLow, belowHigh, _MM_SHUFFLE(3, 1, 3, 1))), r, u);
}

// Pixels row[c], row[c + 1] ... row[c + 7], each column limited to 0..last: the edge
// pixel repeats past either end, as the sampler's clamped reads give it. One load and a
// permute when the row holds eight pixels or more.
VIDEO_EFFECTS_AVX2 inline __m256i LoadClampedRun8(const tqv::Pixel* row, int32_t c, int32_t last) {
  if (c >= 0 && c + 7 <= last) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + c));
  const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(c), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i limited =
      _mm256_min_epi32(_mm256_max_epi32(columns, _mm256_setzero_si256()), _mm256_set1_epi32(last));
  if (last < 7) return _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), limited, 4);
  // Within the first eight pixels or the last eight.
  const int32_t base = c < 0 ? 0 : last - 7;
  return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + base)),
                                     _mm256_sub_epi32(limited, _mm256_set1_epi32(base)));
}

// Columns 0, 1, ... of an output row, eight at a time, from the sample points that
// points(j, x, y) gives for columns j..j+3 (as four singles each). Returns the first column
// not done: fewer than eight remain. The points of a stretch of columns are worked out
// before any of them is sampled: two short loops keep more columns in flight than one
// long one.
template <typename Points>
VIDEO_EFFECTS_AVX2 inline int32_t SampleRowAvx2(const tqv::ImageBuffer& image, int rowParity, tqv::Pixel* out,
                                                int32_t width, const Points& points) {
  constexpr int32_t kStretch = 64;
  alignas(32) float xs[kStretch], ys[kStretch];
  int32_t j = 0;
  while (j + 8 <= width) {
    const int32_t count = std::min(kStretch, (width - j) & ~7);
    for (int32_t n = 0; n < count; n += 4) {
      __m128 x, y;
      points(j + n, x, y);
      _mm_store_ps(xs + n, x);
      _mm_store_ps(ys + n, y);
    }
    for (int32_t n = 0; n < count; n += 8) {
      const __m256i p = SampleBilinear8(image, _mm256_load_ps(xs + n), _mm256_load_ps(ys + n), rowParity);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j + n), p);
    }
    j += count;
  }
  return j;
}

}  // namespace video::effects
