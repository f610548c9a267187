// Trail Strobe (deliverable QuarlithTrailStrobe): each output frame is a weighted sum of
// the current source frame and earlier ones taken at a fixed time step behind it, so
// moving things leave a trail of fading copies; "Hold" steps the sample times, which
// makes the trail stroboscopic.
//
// Begin fills the weights; Render adds each position's share of 65536 into the output,
// which it clears first where the trail will be drawn, so the result is the weighted
// average whatever the host hands over. When every position's frame has the output's size
// and depth, all of them are added in one pass over the output, each byte taking the
// same sums in the same order. Nothing is allocated. One host thread at a time.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "video/families/common/EffectTime.h"
#include "video/families/common/HostFrameView.h"
#include "video/families/strobe/StrobeEffect.h"

namespace video::strobe {
namespace {

enum Id : int32_t { kInterval = 1, kTrailCount, kTrailShape, kHold };

constexpr ParameterSpec kParameters[] = {
    NumberSpec(kInterval, u"Interval", 0.5, 0.001, 0.01, 2.0),
    IntegerSpec(kTrailCount, u"Trail Count", 4, 1, 0, 10),
    ChoiceSpec(kTrailShape, u"Trail Shape", 0, 3),
    BoolSpec(kHold, u"Hold", false),
};

constexpr int kMaxPositions = 20;
constexpr int kBrightensTowardCurrent = 0;
constexpr int kEven = 1;

class TrailStrobeEffect final : public StrobeEffect {
 public:
  TrailStrobeEffect() : StrobeEffect(Info(), kParameters) {}
  static const EffectInfo& Info();
  Status Begin(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context, int32_t,
               IRenderHost* host) override;
  Status Render(IFrameHolder* output, const InputsRecord*, IRenderContext* context, ITiming* timing,
                IRenderHost*) override;

 private:
  void ComputeWeights(IRenderContext* context);

  int32_t weights_[kMaxPositions] = {};
  int32_t weightTotal_ = 0;
};

StrobeEffect* Create() { return new (std::nothrow) TrailStrobeEffect(); }

const EffectInfo& TrailStrobeEffect::Info() {
  static const EffectInfo info{u"Trail Strobe", MakeGuid("{A11EC30C-82DB-4159-83A6-C23F5418B139}"), 4, true, false,
                               true, Create};
  return info;
}

void TrailStrobeEffect::ComputeWeights(IRenderContext* context) {
  const int32_t count = static_cast<int32_t>(Read(context, kTrailCount));
  const int32_t shape = static_cast<int32_t>(Read(context, kTrailShape));
  weightTotal_ = 0;
  for (int32_t i = 0; i <= count && i < kMaxPositions; ++i) {
    if (shape == kBrightensTowardCurrent) {
      weights_[i] = i == count ? 2 * count + 3 : i + 1;
    } else if (shape == kEven) {
      weights_[i] = count + 1;
    } else {
      weights_[i] = i == 0 ? 2 * count + 3 : count - i + 1;
    }
    weightTotal_ += weights_[i];
  }
}

Status TrailStrobeEffect::Begin(IFrameHolder* output, const InputsRecord*, IRenderContext* context, int32_t,
                                IRenderHost* host) {
  if (source_ == nullptr) return kNoSource;
  InterfacePtr<IFrameFormat> format;
  SourceFormat(source_, format);
  const Status status = host != nullptr ? host->PrepareOutput(kPrepareOutputPurpose, output, format.get(),
                                                              kPrepareOutputFirst, kPrepareOutputSecond)
                                        : kNoInterface;
  ComputeWeights(context);
  return status;
}

// Adds `share` / 65536 of every byte of `source` into the overlapping part of `out`; a
// source without alpha counts as opaque.
void AddShare(const HostFrameView& source, const HostFrameView& out, int32_t share) {
  const int32_t rows = std::min(source.height, out.height);
  const int32_t columns = std::min(source.width, out.width);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* s = source.Row(y);
    uint8_t* o = out.Row(y);
    if (source.bytesPerPixel == out.bytesPerPixel) {
      // Same layout: one run of bytes, which the compiler vectorises.
      const int32_t bytes = columns * out.bytesPerPixel;
      for (int32_t i = 0; i < bytes; ++i) o[i] = static_cast<uint8_t>(std::min(255, o[i] + ((s[i] * share) >> 16)));
      continue;
    }
    for (int32_t x = 0; x < columns; ++x, s += source.bytesPerPixel, o += out.bytesPerPixel) {
      for (int j = 0; j < out.bytesPerPixel; ++j) {
        const int32_t byte = j < source.bytesPerPixel ? s[j] : 255;
        o[j] = static_cast<uint8_t>(std::min(255, o[j] + ((byte * share) >> 16)));
      }
    }
  }
}

struct Share {
  HostFrameView view;
  int32_t share;
};

// ClearOverlap and AddShare of every position in turn, for sources of the output's size
// and depth, in one pass: each byte starts at 0 and takes min(255, byte + share of the
// source's byte) for each source in order.
void AddSharesAtOnce(const Share* shares, int32_t count, const HostFrameView& out) {
  const int32_t bytes = out.width * out.bytesPerPixel;
  const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(255);
  for (int32_t y = 0; y < out.height; ++y) {
    uint8_t* o = out.Row(y);
    int32_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
      __m128i low = zero, high = zero;
      for (int32_t k = 0; k < count; ++k) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shares[k].view.Row(y) + i));
        __m128i sLow = _mm_unpacklo_epi8(s, zero), sHigh = _mm_unpackhi_epi8(s, zero);
        if (shares[k].share < 65536) {  // (byte x share) >> 16; a share of 65536 is the byte itself
          const __m128i share = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(shares[k].share)));
          sLow = _mm_mulhi_epu16(sLow, share);
          sHigh = _mm_mulhi_epu16(sHigh, share);
        }
        low = _mm_min_epi16(_mm_add_epi16(low, sLow), top);
        high = _mm_min_epi16(_mm_add_epi16(high, sHigh), top);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(low, high));
    }
    for (; i < bytes; ++i) {
      int32_t byte = 0;
      for (int32_t k = 0; k < count; ++k)
        byte = std::min(255, byte + ((shares[k].view.Row(y)[i] * shares[k].share) >> 16));
      o[i] = static_cast<uint8_t>(byte);
    }
  }
}

void ClearOverlap(const HostFrameView& source, const HostFrameView& out) {
  const int32_t rows = std::min(source.height, out.height);
  const size_t bytes = static_cast<size_t>(std::min(source.width, out.width)) * out.bytesPerPixel;
  for (int32_t y = 0; y < rows; ++y) std::memset(out.Row(y), 0, bytes);
}

Status TrailStrobeEffect::Render(IFrameHolder* output, const InputsRecord*, IRenderContext* context, ITiming* timing,
                                 IRenderHost*) {
  HostFrameView out;
  if (output == nullptr || !HostFrameView::Open(output->GetFrame(), out)) return kNoInputFrame;
  if (source_ == nullptr) return kNoSource;
  out.frame->Lock();
  out.frame->AddRef();
  InterfacePtr<IFrame> heldOutput;
  *heldOutput.Out() = out.frame;

  if (weightTotal_ <= 0) ComputeWeights(context);
  const SourceIndex clip(source_, context, timing);
  const double interval = Read(context, kInterval);
  const int32_t count = std::min(static_cast<int32_t>(Read(context, kTrailCount)), kMaxPositions - 1);
  const bool hold = Read(context, kHold) != 0.0;

  const double n = clip.frameNumber;
  const double d = clip.frameDuration;
  const double step = count != 0 ? interval / count : 0.0;
  double t = n * d;
  if (hold && step != 0.0) t = std::floor(t / step) * step;

  // The frames of the positions that have one, with their shares, held until drawn.
  InterfacePtr<IFrame> frames[kMaxPositions];
  Share shares[kMaxPositions];
  int32_t drawn = 0;
  for (int32_t i = 0; i <= count; ++i) {
    const int32_t k = count - i;
    InterfacePtr<IFrame>& frame = frames[drawn];
    HostFrameView view;
    if (i < count) {
      const int32_t p = TruncateToInt((t - k * step) / d);
      if (p >= 0) *frame.Out() = clip.Fetch(p);
    }
    if (!HostFrameView::Open(frame.get(), view)) {
      *frame.Out() = clip.Fetch(clip.frameNumber);
      if (!HostFrameView::Open(frame.get(), view)) continue;
    }
    if (weightTotal_ <= 0) continue;
    shares[drawn++] = {view, static_cast<int32_t>((int64_t{weights_[i]} * 65536) / weightTotal_)};
  }
  const bool alike = std::all_of(shares, shares + drawn, [&out](const Share& s) {
    return s.view.width == out.width && s.view.height == out.height && s.view.bytesPerPixel == out.bytesPerPixel &&
           s.view.frame != out.frame && s.view.top != out.top;  // a source the output would overwrite: in turn
  });
  if (drawn > 0 && alike) {
    AddSharesAtOnce(shares, drawn, out);
  } else {
    for (int32_t k = 0; k < drawn; ++k) {
      if (k == 0) ClearOverlap(shares[k].view, out);
      AddShare(shares[k].view, out, shares[k].share);
    }
  }
  weightTotal_ = 0;  // the next Render without a Begin takes the weights afresh
  return kOk;
}

}  // namespace

const EffectInfo& DeliverableEffect() { return TrailStrobeEffect::Info(); }

}  // namespace video::strobe
