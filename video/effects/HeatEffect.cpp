// Heat: the lower part of the picture shimmers like air over a hot road. Each row is
// remapped in small windows that pull pixels toward their centres; the window positions
// follow the clock and a generator re-seeded for every row, so the picture depends only
// on the input, the parameters and the clock. Takes a row-sized scratch and the places
// of the full-width windows (one set per wave index) from the work block; one host
// thread at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "platform/crt/Random.h"
#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/ImageOps.h"

namespace video::effects {
namespace {

using tqv::ImageBuffer;
using tqv::Pixel;

class HeatEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kHeight = 0, kIntensity = 1 };
  HeatEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr int kShapeSteps = 201;  // a quarter wave from -1 to +1
constexpr double kShapeStep = 0.01;
constexpr double kQuarterTurn = 1.570795;
constexpr int kWaveSteps = 180;  // one full wave
constexpr double kWaveStep = 0.03490658640079712;
constexpr double kRipplesPerIntensity = 80.0;
constexpr double kFewestRipples = 10.0;
constexpr double kGrowthPerRow = 0.2;
constexpr int32_t kWidthPerShimmerPixel = 40;
constexpr int kRippleKinds = 16;
constexpr int32_t kSwing = 32;  // the ripple centres swing 0..32 and back
constexpr double kNoWindow = 0.000001;

constexpr tqv::NumberParameter kParameters[] = {
    {HeatEffect::kHeight, u"TQVHeat Height", 100},
    {HeatEffect::kIntensity, u"TQVHeat Intensity", 50},
};

const tqv::EffectInfo kInfo = {
    u"Heat",
    u"Tellimar Studio Pack 1",
    MakeGuid("{22233962-EC55-4D25-BAD5-2EEAF11148E4}"),
    kParameters,
    false,
    []() -> tqv::EffectBase* { return new (std::nothrow) HeatEffect; },
};

struct HeatTables {
  double shape[kShapeSteps];
  float wave[kWaveSteps];
};

// The blend of RipplePixel between columns k and k + 1 at weight w (0..255): two channels
// share a word, each below 2^16.
inline Pixel RippleBlend(Pixel a, Pixel b, uint32_t w) {
  constexpr uint32_t kPair = 0x00FF00FFu;
  const uint32_t low = ((((a & kPair) * (256 - w) + (b & kPair) * w)) >> 8) & kPair;
  const uint32_t high = (((a >> 8) & kPair) * (256 - w) + ((b >> 8) & kPair) * w) & ~kPair;
  return low | high;
}

// The new pixel of column x of a ripple window: the row read at the shaped position.
inline Pixel RipplePixel(const Pixel* row, int32_t last, double centre, double h, const HeatTables& tables,
                         int32_t x) {
  const double v = (x - centre) / h;
  const double s = v < -1.0 ? tables.shape[0]
                   : v > 1.0 ? tables.shape[kShapeSteps - 1]
                             : tables.shape[std::clamp(TruncateToInt((v + 1.0) * 100.0), 0, kShapeSteps - 1)];
  const double source = s * h + centre;
  if (source < 0.0) return row[0];
  if (source >= last) return row[last];
  const int32_t k = static_cast<int32_t>(std::floor(source));
  const uint32_t w = static_cast<uint32_t>(TruncateToInt(source * 256.0)) & 0xFF;
  return RippleBlend(row[k], row[k + 1], w);
}

// Where RipplePixel reads, for columns lo, lo + 1, ... four at a time with the same
// double-precision operations: (k << 8) | w, or kFirstColumn / kLastColumn for a position
// before or beyond the row. The positions depend on the window alone, so they are all
// worked out before the row is read. Returns the first column not done.
constexpr int32_t kFirstColumn = -1;
constexpr int32_t kLastColumn = -2;
VIDEO_EFFECTS_AVX2 int32_t RipplePlacesAvx2(int32_t last, double centre, double h, const HeatTables& tables,
                                            int32_t lo, int32_t hi, int32_t* places) {
  const __m256d c = _mm256_set1_pd(centre);
  const __m256d width = _mm256_set1_pd(h);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d minusOne = _mm256_set1_pd(-1.0);
  const __m256d lastColumn = _mm256_set1_pd(static_cast<double>(last));
  const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
  const __m256i narrow = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  int32_t x = lo;
  for (; x + 3 <= hi; x += 4) {
    const __m256d column = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x), steps));
    const __m256d v = _mm256_div_pd(_mm256_sub_pd(column, c), width);
    // The table index of TruncateToInt, limited to the table (NaN reads entry 0).
    const __m128i rawIndex = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_add_pd(v, one), _mm256_set1_pd(100.0)));
    const __m128i index = _mm_min_epi32(_mm_max_epi32(rawIndex, _mm_setzero_si128()), _mm_set1_epi32(kShapeSteps - 1));
    __m256d s = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), tables.shape, index,
                                         _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
    s = _mm256_blendv_pd(s, _mm256_set1_pd(tables.shape[0]), _mm256_cmp_pd(v, minusOne, _CMP_LT_OQ));
    s = _mm256_blendv_pd(s, _mm256_set1_pd(tables.shape[kShapeSteps - 1]), _mm256_cmp_pd(v, one, _CMP_GT_OQ));
    const __m256d source = _mm256_add_pd(_mm256_mul_pd(s, width), c);
    const __m256d before = _mm256_cmp_pd(source, _mm256_setzero_pd(), _CMP_LT_OQ);
    const __m256d beyond = _mm256_cmp_pd(source, lastColumn, _CMP_GE_OQ);
    const __m128i k = _mm256_cvttpd_epi32(_mm256_floor_pd(source));
    const __m128i w = _mm_and_si128(_mm256_cvttpd_epi32(_mm256_mul_pd(source, _mm256_set1_pd(256.0))),
                                    _mm_set1_epi32(0xFF));
    __m128i place = _mm_or_si128(_mm_slli_epi32(k, 8), w);
    place = _mm_blendv_epi8(place, _mm_set1_epi32(kFirstColumn),
                            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(before), narrow)));
    place = _mm_blendv_epi8(place, _mm_set1_epi32(kLastColumn),
                            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(beyond), narrow)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(places + (x - lo)), place);
  }
  return x;
}

// The pixels of `count` places, eight at a time; returns how many are done.
VIDEO_EFFECTS_AVX2 int32_t RippleBlendAvx2(const Pixel* row, int32_t last, const int32_t* places, int32_t count,
                                           Pixel* scratch) {
  const __m256i pair = _mm256_set1_epi32(0x00FF00FF);
  const __m256i first = _mm256_set1_epi32(static_cast<int>(row[0]));
  const __m256i final = _mm256_set1_epi32(static_cast<int>(row[last]));
  int32_t n = 0;
  for (; n + 8 <= count; n += 8) {
    const __m256i place = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(places + n));
    const __m256i before = _mm256_cmpeq_epi32(place, _mm256_set1_epi32(kFirstColumn));
    const __m256i beyond = _mm256_cmpeq_epi32(place, _mm256_set1_epi32(kLastColumn));
    // The two markers read column 0 here and are replaced below.
    const __m256i k = _mm256_andnot_si256(_mm256_or_si256(before, beyond), _mm256_srai_epi32(place, 8));
    const __m256i w = _mm256_and_si256(place, _mm256_set1_epi32(0xFF));
    // The columns of eight neighbouring places lie within a few of the first (the window's
    // slope stays below 2): two runs of the row serve them, unless a lane is a marker or the
    // runs would pass the row's end.
    const int32_t k0 = _mm256_cvtsi256_si32(k);
    const __m256i within = _mm256_sub_epi32(k, _mm256_set1_epi32(k0));
    __m256i a, b;
    if (_mm256_testz_si256(_mm256_or_si256(before, beyond), _mm256_or_si256(before, beyond)) && k0 >= 0 &&
        k0 + 16 <= last && PairsNear8(within)) {
      LoadPairsNear8(row, k0, within, a, b);
    } else {
      a = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), k, 4);
      b = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row) + 1, k, 4);
    }
    const __m256i wa = _mm256_sub_epi32(_mm256_set1_epi32(256), w);
    const __m256i low = _mm256_and_si256(
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(a, pair), wa),
                                           _mm256_mullo_epi32(_mm256_and_si256(b, pair), w)),
                          8),
        pair);
    const __m256i high = _mm256_andnot_si256(
        pair, _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(a, 8), pair), wa),
                               _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(b, 8), pair), w)));
    __m256i p = _mm256_or_si256(low, high);
    p = _mm256_blendv_epi8(p, first, before);
    p = _mm256_blendv_epi8(p, final, beyond);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(scratch + n), p);
  }
  return n;
}

// The places of a window are worked out and blended in runs of this many; the scratch
// and the places have room for a run beyond the widest window.
constexpr int32_t kPlaceRun = 8;

// The places of one window that many rows share: `count` of them (-1 before they are
// worked out).
struct SharedPlaces {
  int32_t* places;
  int32_t count;
};

// Remaps the pixels of row y within centre +- |halfWidth| through the quarter-wave shape,
// in place; `scratch` holds the new pixels until the window is done, `places` where they
// are read. The places depend on the window alone: with `shared`, a window met before
// reads them back.
void HeatRipple(double centre, int32_t y, int32_t width, int32_t height, double halfWidth, ImageBuffer& image,
                const HeatTables& tables, Pixel* scratch, int32_t* places, SharedPlaces* shared) {
  const double h = std::fabs(halfWidth);
  if (h < kNoWindow) return;
  int32_t lo = TruncateToInt(std::ceil(centre - h));
  if (lo >= width) return;
  int32_t hi = TruncateToInt(std::floor(centre + h));
  if (hi < 0 || y < 0 || y >= height || y > image.Bottom()) return;
  lo = std::max(lo, 0);
  hi = std::min({hi, width - 1, image.Right()});
  if (hi < lo) return;

  Pixel* row = image.Row(y);
  const int32_t last = image.Right();
  int32_t x = lo;
  if (HasAvx2()) {
    // Whole runs of eight: the places past hi are worked out the same way (inside the
    // row, or a marker) and their pixels are not written back.
    const int32_t count = (hi - lo + kPlaceRun) & ~(kPlaceRun - 1);
    if (shared == nullptr) {
      RipplePlacesAvx2(last, centre, h, tables, lo, lo + count - 1, places);
    } else {
      places = shared->places;
      if (shared->count < 0) shared->count = RipplePlacesAvx2(last, centre, h, tables, lo, lo + count - 1, places) - lo;
    }
    RippleBlendAvx2(row, last, places, count, scratch);
    x = hi + 1;
  }
  for (; x <= hi; ++x) scratch[x - lo] = RipplePixel(row, last, centre, h, tables, x);
  // Word by word: the next window reads these pixels at once, and a block move's stores
  // would hold those reads up.
  for (int32_t n = 0; n <= hi - lo; ++n) row[lo + n] = scratch[n];
}

// The triangle wave of period 64 that runs 0..32 and back.
int32_t Swing(int32_t q) {
  if (q < kSwing) return q;
  return (q / kSwing) % 2 == 1 ? kSwing - q % kSwing : q % kSwing;
}

}  // namespace

HeatEffect::HeatEffect() : EffectBase(kInfo) {}

Status HeatEffect::RenderFrame(const Frame& frame) {
  const double share = ReadParameter(frame.context, kHeight) * kPercent;
  const double intensity = ReadParameter(frame.context, kIntensity) * kPercent;
  const double clock =
      (frame.timing != nullptr ? Seconds(frame.timing->GetFrameRate()) : 0.0) * kAnimationFramesPerSecond;
  ImageBuffer& output = OutputImage();
  tqv::ImageOps::Instance().Copy(output, InputImage());
  const int32_t width = InputImage().Width();
  const int32_t height = InputImage().Height();

  HeatTables tables;
  for (int k = 0; k < kShapeSteps; ++k) tables.shape[k] = std::sin((k * kShapeStep - 1.0) * kQuarterTurn);
  for (int k = 0; k < kWaveSteps; ++k) tables.wave[k] = static_cast<float>(std::sin(k * kWaveStep));
  const int32_t ripples = TruncateToInt(intensity * kRipplesPerIntensity + kFewestRipples);
  const int32_t spacing = width / ripples;
  const int32_t firstRow = std::max(0, TruncateToInt(height - height * share));
  const int32_t cap = width / kWidthPerShimmerPixel;
  const int64_t room = 2 * int64_t{cap} + 2 + kPlaceRun;
  Pixel* scratch = AllocWork<Pixel>(room);
  auto* places = AllocWork<int32_t>(room);
  if (scratch == nullptr || places == nullptr) return PassInputThrough();
  if (firstRow >= height) return kOk;
  // Every row draws the same sequence from the generator: the kind of each window.
  auto* kinds = AllocWork<int32_t>(int64_t{ripples} + 1);
  // Once the windows reach their full width, window k of a row depends only on its wave
  // index: the places of each index are worked out once per window and shared by every
  // row that meets it (rows are independent, so each window is laid over all rows in
  // turn, in the same order within each row).
  SharedPlaces shared[kWaveSteps];
  auto* sharedPlaces = AllocWork<int32_t>(room * kWaveSteps);
  if (kinds == nullptr) return PassInputThrough();
  crt::srand(0);
  for (int32_t k = 0; k <= ripples; ++k) kinds[k] = crt::rand() % kRippleKinds + 1;

  int32_t x0 = 0;
  for (int32_t k = 0; k <= ripples; ++k) {
    const int32_t o = kinds[k];
    const int32_t p = TruncateToInt(o * clock);
    const int32_t q = Swing(TruncateToInt(o + k + clock));
    if (sharedPlaces != nullptr)
      for (int index = 0; index < kWaveSteps; ++index) shared[index] = {sharedPlaces + index * room, -1};
    for (int32_t y = firstRow; y < height; ++y) {
      const double halfWidth = std::min((y - firstRow) * kGrowthPerRow, static_cast<double>(cap));
      // The wave index wraps into 0..179 even for times before the clip.
      int64_t index = (int64_t{p} + y) % kWaveSteps;
      if (index < 0) index += kWaveSteps;
      const float centre = static_cast<float>(q) * tables.wave[index] + static_cast<float>(x0);
      HeatRipple(centre, y, width, height, halfWidth, output, tables, scratch, places,
                 sharedPlaces != nullptr && halfWidth == static_cast<double>(cap) ? &shared[index] : nullptr);
    }
    x0 += spacing;
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
