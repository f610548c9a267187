// DreamBorder: the picture fades into a white border outside an ellipse-shaped centre
// (round on screen through the pixel aspect). Takes three rows of distances and alphas
// from the work block (and draws without them when it cannot have them); one host
// thread at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <new>

#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

using tqv::Pixel;

class DreamBorderEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kInner = 0, kFade = 1 };
  DreamBorderEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr Pixel kBorder = 0xFFF8F8F8u;

constexpr tqv::NumberParameter kParameters[] = {
    {DreamBorderEffect::kInner, u"TQVDreamBorder_Param0", 50},
    {DreamBorderEffect::kFade, u"TQVDreamBorder_Param1", 50},
};

const tqv::EffectInfo kInfo = {
    u"DreamBorder",
    u"Tellimar Studio Pack 2",
    MakeGuid("{638C9380-C23D-41FE-9407-38A693AB79B6}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) DreamBorderEffect; },
};

// The fade's blends, computed once: mixed[alpha][channel] is the channel blended
// toward the border's by alpha, as tqv::BlendPixel mixes it.
struct FadeTable {
  uint8_t mixed[256][256];
};

const FadeTable& FadeBlends() {
  static const FadeTable table = [] {
    FadeTable t{};
    const int border = tqv::Blue(kBorder);
    for (int alpha = 0; alpha < 256; ++alpha) {
      const double a = alpha * tqv::kByteToUnit;
      for (int from = 0; from < 256; ++from) {
        const int value = static_cast<int>((1.0 - a) * from + a * border);
        t.mixed[alpha][from] = static_cast<uint8_t>(std::clamp(value, tqv::kChannelFloor, tqv::kChannelCeiling));
      }
    }
    return t;
  }();
  return table;
}

// A row's distances from the centre and their fade alphas (truncated, not yet limited),
// four at a time in the same double-precision steps. Returns the first column not done.
VIDEO_EFFECTS_AVX2 int32_t DistancesAvx2(const double* across, double dy2, float r0, float r1, double* distance,
                                         int32_t* alphas, int32_t columns) {
  const __m256d vertical = _mm256_set1_pd(dy2), inner = _mm256_set1_pd(r0), band = _mm256_set1_pd(r1 - r0);
  int32_t i = 0;
  for (; i + 4 <= columns; i += 4) {
    const __m256d d = _mm256_sqrt_pd(_mm256_add_pd(_mm256_loadu_pd(across + i), vertical));
    _mm256_storeu_pd(distance + i, d);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(alphas + i),
                     _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_div_pd(_mm256_sub_pd(d, inner), band),
                                                       _mm256_set1_pd(255.0))));
  }
  return i;
}

// The pixels of a row from its distances and alphas, eight at a time: the picture inside
// r0, the border beyond r1 or at a full alpha, and between them each channel mixed with
// the border in the steps FadeBlends tabulates. Returns the first column not done.
VIDEO_EFFECTS_AVX2 int32_t DreamPixelsAvx2(const double* distance, const int32_t* alphas, const Pixel* in,
                                           Pixel* out, int32_t columns, float r0, float r1) {
  const __m256d inner = _mm256_set1_pd(r0);
  const __m256 outer = _mm256_set1_ps(r1);
  const __m256i noFade = _mm256_set1_epi32(r1 <= r0 ? -1 : 0);
  const __m256i full = _mm256_set1_epi32(255);
  const __m256i border = _mm256_set1_epi32(static_cast<int>(kBorder));
  const __m256i low8 = _mm256_set1_epi32(0xFF);
  const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256d borderLevel = _mm256_set1_pd(tqv::Blue(kBorder));
  const __m256d unit = _mm256_set1_pd(tqv::kByteToUnit);
  const __m128i floor = _mm_set1_epi32(tqv::kChannelFloor);
  const __m128i ceiling = _mm_set1_epi32(tqv::kChannelCeiling);
  // The low halves of two sets of four 64-bit lanes, as eight 32-bit lanes.
  auto narrow = [&](__m256d a, __m256d b) VIDEO_EFFECTS_AVX2 {
    return _mm256_permute2x128_si256(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(a), evens),
                                     _mm256_permutevar8x32_epi32(_mm256_castpd_si256(b), evens), 0x20);
  };
  int32_t i = 0;
  for (; i + 8 <= columns; i += 8) {
    const __m256d d0 = _mm256_loadu_pd(distance + i);
    const __m256d d1 = _mm256_loadu_pd(distance + i + 4);
    const __m256i inside = narrow(_mm256_cmp_pd(d0, inner, _CMP_LE_OQ), _mm256_cmp_pd(d1, inner, _CMP_LE_OQ));
    const __m256 single = _mm256_set_m128(_mm256_cvtpd_ps(d1), _mm256_cvtpd_ps(d0));
    const __m256i alpha = _mm256_min_epi32(
        _mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(alphas + i)), _mm256_setzero_si256()),
        full);
    const __m256i past = _mm256_castps_si256(_mm256_cmp_ps(single, outer, _CMP_GT_OQ));
    const __m256i beyond = _mm256_or_si256(_mm256_or_si256(past, noFade), _mm256_cmpeq_epi32(alpha, full));
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i mixed = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (int half = 0; half < 2; ++half) {
      const __m128i level = half == 0 ? _mm256_castsi256_si128(alpha) : _mm256_extracti128_si256(alpha, 1);
      const __m256d a = _mm256_mul_pd(_mm256_cvtepi32_pd(level), unit);
      const __m256d keep = _mm256_sub_pd(_mm256_set1_pd(1.0), a);
      const __m256d added = _mm256_mul_pd(a, borderLevel);
      const __m128i four = half == 0 ? _mm256_castsi256_si128(pixels) : _mm256_extracti128_si256(pixels, 1);
      __m128i result = _mm_setzero_si128();
      for (int shift = 0; shift < 24; shift += 8) {
        const __m128i from = _mm_and_si128(_mm_srli_epi32(four, shift), _mm256_castsi256_si128(low8));
        const __m128i value = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(keep, _mm256_cvtepi32_pd(from)), added));
        result = _mm_or_si128(result, _mm_slli_epi32(_mm_min_epi32(_mm_max_epi32(value, floor), ceiling), shift));
      }
      mixed = half == 0 ? _mm256_or_si256(mixed, _mm256_castsi128_si256(result))
                        : _mm256_or_si256(mixed, _mm256_inserti128_si256(_mm256_setzero_si256(), result, 1));
    }
    __m256i p = _mm256_blendv_epi8(mixed, border, beyond);
    p = _mm256_blendv_epi8(p, pixels, inside);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), p);
  }
  return i;
}

}  // namespace

DreamBorderEffect::DreamBorderEffect() : EffectBase(kInfo) {}

Status DreamBorderEffect::RenderFrame(const Frame& frame) {
  const double inner = ReadParameter(frame.context, kInner) * kPercent;
  const double fade = ReadParameter(frame.context, kFade) * kPercent;
  const double aspect = PixelAspect(frame.timing);
  const tqv::ImageBuffer& input = InputImage();
  tqv::ImageBuffer& output = OutputImage();
  const int32_t width = input.Width();
  const int32_t height = input.Height();
  // An output smaller than the input already holds the input scaled to it, and is drawn
  // over; otherwise each output pixel comes straight from the input.
  const bool sameBounds = output.SameBounds(input);
  const int32_t columns = std::min(width, output.Width());
  const int32_t rows = std::min(height, output.Height());

  const int32_t cx = width / 2;
  const int32_t cy = height / 2;
  const float r0 = static_cast<float>((width / 3) * inner);
  const float r1 = static_cast<float>((width / 2) * fade + width / 4 + r0);
  const FadeTable& blends = FadeBlends();

  // The squared horizontal distance of each column, and one row's distances.
  double* across = AllocWork<double>(columns);
  double* distance = AllocWork<double>(columns);
  int32_t* alphas = AllocWork<int32_t>(columns);
  const bool byColumns = across != nullptr && distance != nullptr && alphas != nullptr;
  if (byColumns) {
    for (int32_t i = 0; i < columns; ++i) {
      const double dx = TruncateToInt((i - cx) * aspect);
      across[i] = dx * dx;
    }
  }
  // The fade's alpha before limiting, for a pixel inside the fade (where it lies in
  // 0..255 and truncation needs no guard).
  const bool wide = HasAvx2();
  auto fadeAlpha = [r0, r1](double d) { return TruncateToInt((d - r0) / (r1 - r0) * 255.0); };

  for (int32_t j = 0; j < rows; ++j) {
    const double dy2 = static_cast<double>(j - cy) * (j - cy);
    const Pixel* in = sameBounds ? input.Row(j) : output.Row(j);
    Pixel* out = output.Row(j);
    if (byColumns) {
      // A row's distances and fade alphas four or two columns at a time, in the same
      // double-precision steps; the alphas of pixels outside the fade go unused.
      int32_t i = wide ? DistancesAvx2(across, dy2, r0, r1, distance, alphas, columns) : 0;
      const __m128d vertical = _mm_set1_pd(dy2), inner = _mm_set1_pd(r0), band = _mm_set1_pd(r1 - r0);
      for (; i + 2 <= columns; i += 2) {
        const __m128d d = _mm_sqrt_pd(_mm_add_pd(_mm_loadu_pd(across + i), vertical));
        _mm_storeu_pd(distance + i, d);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(alphas + i),
                         _mm_cvttpd_epi32(_mm_mul_pd(_mm_div_pd(_mm_sub_pd(d, inner), band), _mm_set1_pd(255.0))));
      }
      for (; i < columns; ++i) {
        distance[i] = std::sqrt(across[i] + dy2);
        alphas[i] = fadeAlpha(distance[i]);
      }
    }
    for (int32_t i = byColumns && wide ? DreamPixelsAvx2(distance, alphas, in, out, columns, r0, r1) : 0;
         i < columns; ++i) {
      double d;
      if (byColumns) {
        d = distance[i];
      } else {
        const double dx = TruncateToInt((i - cx) * aspect);
        d = std::sqrt(dx * dx + dy2);
      }
      if (d <= r0) {
        out[i] = in[i];
        continue;
      }
      // The fade needs r1 above r0; a border with none is white at once.
      if (static_cast<float>(d) > r1 || r1 <= r0) {
        out[i] = kBorder;
        continue;
      }
      const int alpha = std::clamp(byColumns ? alphas[i] : fadeAlpha(d), 0, 255);
      if (alpha == 255) {
        out[i] = kBorder;
        continue;
      }
      const uint8_t* mix = blends.mixed[alpha];
      const Pixel p = in[i];
      out[i] = tqv::MakePixel(mix[tqv::Red(p)], mix[tqv::Green(p)], mix[tqv::Blue(p)], 255);
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
