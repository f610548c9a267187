// 16x9: squeezes a 4:3 picture vertically into a letterbox between two dark bars. Every
// group of eight source rows becomes six, each mixing two rows of its own parity so the
// interlaced fields stay apart. Integer arithmetic only; allocates nothing.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "video/effects/FourPixels.h"
#include "video/effects/RowLanes.h"
#include "video/families/tqv/EffectBase.h"

namespace video::effects {
namespace {

using tqv::ImageBuffer;
using tqv::Pixel;

class Widescreen16x9Effect final : public tqv::EffectBase {
 public:
  Widescreen16x9Effect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr Pixel kBarColour = 0xFF0F0F0Fu;
constexpr int32_t kSourceRowsPerGroup = 8;
constexpr int32_t kPictureRowsPerGroup = 6;

const tqv::EffectInfo kInfo = {
    u"16x9",
    u"Tellimar Studio Pack 1",
    MakeGuid("{DD6C00AF-67EB-4180-A53D-80E9354959BF}"),
    {},
    false,
    []() -> tqv::EffectBase* { return new (std::nothrow) Widescreen16x9Effect; },
};

// Each channel (wa x a + wb x b) >> shift, where wa + wb = 1 << shift.
template <uint32_t wa, uint32_t wb, int shift>
inline Pixel Mix(Pixel a, Pixel b) {
  static_assert(wa + wb == (1u << shift));
  const uint32_t low = (((a & 0x00FF00FFu) * wa + (b & 0x00FF00FFu) * wb) >> shift) & 0x00FF00FFu;
  const uint32_t high = ((((a >> 8) & 0x00FF00FFu) * wa + ((b >> 8) & 0x00FF00FFu) * wb) >> shift) & 0x00FF00FFu;
  return low | (high << 8);
}

// Mix over a row: four pixels at a time in 16-bit lanes (each sum is at most 255 x 8),
// the rest one at a time.
template <uint32_t wa, uint32_t wb, int shift>
void MixRow(const Pixel* a, const Pixel* b, Pixel* out, int32_t n) {
  const __m128i weightA = _mm_set1_epi16(wa), weightB = _mm_set1_epi16(wb), zero = _mm_setzero_si128();
  auto half = [&](__m128i x, __m128i y) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(x, weightA), _mm_mullo_epi16(y, weightB)), shift);
  };
  int32_t j = lanes::HasAvx2() ? lanes::MixRun8<wa, wb, shift>(a, b, out, n) : 0;
  for (; j + 4 <= n; j += 4) {
    const __m128i x = four::Load(a + j), y = four::Load(b + j);
    four::Store(out + j, _mm_packus_epi16(half(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero)),
                                          half(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero))));
  }
  for (; j < n; ++j) out[j] = Mix<wa, wb, shift>(a[j], b[j]);
}

void FillRows(ImageBuffer& image, int32_t first, int32_t end) {
  first = std::max(first, 0);
  end = std::min(end, image.Height());
  for (int32_t y = first; y < end; ++y) std::fill(image.Row(y), image.Row(y) + image.Width(), kBarColour);
}

// Bars above and below, the squeezed picture between. Every destination row that the
// picture does not cover takes the bar colour, also when the height is not a multiple of
// eight, so no unwritten row reaches the host.
void Letterbox16x9(const ImageBuffer& source, ImageBuffer& destination) {
  const int32_t height = source.Height();
  const int32_t bar = height / kSourceRowsPerGroup;
  const int32_t groups = height / kSourceRowsPerGroup;
  const int32_t pictureEnd = bar + kPictureRowsPerGroup * groups;
  const int32_t columns = std::min(source.Width(), destination.Width());

  FillRows(destination, 0, bar);
  FillRows(destination, pictureEnd, destination.Height());
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t o = g * kSourceRowsPerGroup;
    const Pixel* s[kSourceRowsPerGroup];
    for (int32_t r = 0; r < kSourceRowsPerGroup; ++r) s[r] = source.Row(std::min(o + r, source.Bottom()));
    const int32_t first = bar + kPictureRowsPerGroup * g;
    for (int32_t r = 0; r < kPictureRowsPerGroup; ++r) {
      const int32_t y = first + r;
      if (y > destination.Bottom()) return;
      Pixel* out = destination.Row(y);
      switch (r) {
        case 0: MixRow<7, 1, 3>(s[0], s[2], out, columns); break;
        case 1: MixRow<3, 1, 2>(s[1], s[3], out, columns); break;
        case 2: MixRow<5, 3, 3>(s[2], s[4], out, columns); break;
        case 3: MixRow<3, 5, 3>(s[3], s[5], out, columns); break;
        case 4: MixRow<1, 3, 2>(s[4], s[6], out, columns); break;
        default: MixRow<1, 7, 3>(s[5], s[7], out, columns); break;
      }
      std::fill(out + columns, out + destination.Width(), kBarColour);
    }
  }
}

}  // namespace

Widescreen16x9Effect::Widescreen16x9Effect() : EffectBase(kInfo) {}

Status Widescreen16x9Effect::RenderFrame(const Frame&) {
  Letterbox16x9(InputImage(), OutputImage());
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
