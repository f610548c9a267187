// Strobe Light (deliverable QuarlithFlashStrobe): the clip is cut into intervals; at the
// start of each a flash brightens the picture for a share of the interval, and the rest
// of the interval is darkened. Either part can hold a single frame.
//
// Nothing is allocated. One host thread at a time.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "video/families/common/EffectTime.h"
#include "video/families/common/HostFrameView.h"
#include "video/families/strobe/StrobeEffect.h"

namespace video::strobe {
namespace {

enum Id : int32_t { kInterval = 1, kFlashDuration, kFlashBrightness, kSceneDarkness, kHoldFlash, kHoldScene };

constexpr ParameterSpec kParameters[] = {
    NumberSpec(kInterval, u"Interval", 0.5, 0.001, 0.01, 2.0),
    NumberSpec(kFlashDuration, u"Flash Duration", 1, 0.001, 0, 100),
    NumberSpec(kFlashBrightness, u"Flash Brightness", 50, 1, 0, 100),
    NumberSpec(kSceneDarkness, u"Scene Darkness", 50, 1, 0, 100),
    BoolSpec(kHoldFlash, u"Hold Flash", true),
    BoolSpec(kHoldScene, u"Hold Scene", true),
};

// Places the flash on the frame during which the interval boundary falls.
constexpr double kBoundaryNudge = 0.99999;

class StrobeLightEffect final : public StrobeEffect {
 public:
  StrobeLightEffect() : StrobeEffect(Info(), kParameters) {}
  static const EffectInfo& Info();
  Status Render(IFrameHolder* output, const InputsRecord*, IRenderContext* context, ITiming* timing,
                IRenderHost*) override;
};

StrobeEffect* Create() { return new (std::nothrow) StrobeLightEffect(); }

const EffectInfo& StrobeLightEffect::Info() {
  static const EffectInfo info{u"Strobe Light", MakeGuid("{AD05C8E5-79E2-43FE-B1C0-9E674DD98EBB}"), 4, false, false,
                               true, Create};
  return info;
}

Status StrobeLightEffect::Render(IFrameHolder* output, const InputsRecord*, IRenderContext* context, ITiming* timing,
                                 IRenderHost*) {
  HostFrameView out;
  if (output == nullptr || !HostFrameView::Open(output->GetFrame(), out)) return kNoInputFrame;
  if (source_ == nullptr) return kNoSource;
  const SourceIndex clip(source_, context, timing);
  const double interval = Read(context, kInterval);
  const double duration = Read(context, kFlashDuration);
  const double brightness = Read(context, kFlashBrightness) * 0.01;
  const double darkness = Read(context, kSceneDarkness) * 0.01;
  const bool holdFlash = Read(context, kHoldFlash) != 0.0;
  const bool holdScene = Read(context, kHoldScene) != 0.0;

  const double flashGain = 1.0 + 4.0 * brightness * brightness;
  const double sceneGain = 1.0 / (1.0 + 8.0 * darkness * darkness);
  const int32_t n = clip.frameNumber;
  const double d = clip.frameDuration;
  const double fps = clip.framesPerSecond;

  // Without an interval (a parameter the host could not give) every frame is scene.
  bool flash = false;
  int64_t flashStart = n;
  int64_t flashEnd = n;
  if (interval > 0.0) {
    flashStart = TruncateToInt(std::floor((n + kBoundaryNudge) * d / interval) * fps * interval);
    flashEnd = flashStart + TruncateToInt(std::ceil(duration * interval * 0.01 * fps));
    flash = n < flashEnd;
  }
  int64_t f;
  int32_t gain;
  if (flash) {
    f = holdFlash ? flashStart : n;
    gain = TruncateToInt(flashGain * 65536.0);
  } else {
    f = holdScene && interval > 0.0 ? flashEnd : n;
    gain = TruncateToInt(sceneGain * 65536.0);
  }

  InterfacePtr<IFrame> frame;
  HostFrameView view;
  *frame.Out() = clip.Fetch(f);
  if (!HostFrameView::Open(frame.get(), view)) {
    *frame.Out() = clip.Fetch(n);
    if (!HostFrameView::Open(frame.get(), view)) return kNoInputFrame;
  }

  const int32_t rows = std::min(view.height, out.height);
  const int32_t columns = std::min(view.width, out.width);
  // gain = high x 65536 + low, so (byte x gain) >> 16 = byte x high + ((byte x low) >> 16);
  // with high below 128 every sum fits a signed 16-bit lane.
  const int32_t high = gain >> 16;
  const bool inLanes = view.bytesPerPixel == 4 && out.bytesPerPixel == 4 && gain >= 0 && high <= 127;
  const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(255);
  const __m128i highLanes = _mm_set1_epi16(static_cast<int16_t>(high));
  const __m128i lowLanes = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(gain & 0xFFFF)));
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* s = view.Row(y);
    uint8_t* o = out.Row(y);
    int32_t x = 0;
    if (inLanes) {
      // Four pixels at a time: the colour bytes scaled and capped at 255, alpha copied.
      for (; x + 4 <= columns; x += 4, s += 16, o += 16) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        auto scale = [&](__m128i bytes) {
          return _mm_min_epi16(_mm_add_epi16(_mm_mullo_epi16(bytes, highLanes), _mm_mulhi_epu16(bytes, lowLanes)), top);
        };
        const __m128i scaled =
            _mm_packus_epi16(scale(_mm_unpacklo_epi8(pixels, zero)), scale(_mm_unpackhi_epi8(pixels, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_or_si128(_mm_and_si128(pixels, alpha), _mm_andnot_si128(alpha, scaled)));
      }
    }
    for (; x < columns; ++x, s += view.bytesPerPixel, o += out.bytesPerPixel) {
      if (out.HasAlpha()) o[3] = view.HasAlpha() ? s[3] : 255;
      for (int j = 0; j < 3; ++j) o[j] = static_cast<uint8_t>(std::min<int64_t>(255, (int64_t{s[j]} * gain) >> 16));
    }
  }
  return kOk;
}

}  // namespace

const EffectInfo& DeliverableEffect() { return StrobeLightEffect::Info(); }

}  // namespace video::strobe
