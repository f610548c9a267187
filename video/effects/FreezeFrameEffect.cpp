// Freeze Frame (deliverable QuarlithStrobe): the clip is cut into intervals and the first
// frame of each is shown for the whole interval.
//
// Copies whole source frames; nothing is allocated. One host thread at a time.
#include <cmath>
#include <new>

#include "video/families/common/EffectTime.h"
#include "video/families/strobe/StrobeEffect.h"

namespace video::strobe {
namespace {

enum Id : int32_t { kInterval = 1 };

constexpr ParameterSpec kParameters[] = {
    NumberSpec(kInterval, u"Interval (in Seconds)", 0.5, 0.001, 0.01, 2.0),
};

class FreezeFrameEffect final : public StrobeEffect {
 public:
  FreezeFrameEffect() : StrobeEffect(Info(), kParameters) {}
  static const EffectInfo& Info();
  Status Render(IFrameHolder* output, const InputsRecord*, IRenderContext* context, ITiming* timing,
                IRenderHost*) override;
};

StrobeEffect* Create() { return new (std::nothrow) FreezeFrameEffect(); }

const EffectInfo& FreezeFrameEffect::Info() {
  static const EffectInfo info{u"Freeze Frame", MakeGuid("{B507B2D4-915B-44AB-AB7C-A466A14AB69B}"), -1, false, false,
                               false, Create};
  return info;
}

Status FreezeFrameEffect::Render(IFrameHolder* output, const InputsRecord*, IRenderContext* context, ITiming* timing,
                                 IRenderHost*) {
  IFrame* out = output != nullptr ? output->GetFrame() : nullptr;
  if (out == nullptr) return kNoInputFrame;
  if (source_ == nullptr) return kNoSource;
  out->Lock();
  const double interval = Read(context, kInterval);
  const SourceIndex clip(source_, context, timing);
  const double d = clip.frameDuration;
  // Without an interval (a parameter the host could not give) the current frame is shown.
  const int64_t f = interval > 0.0 ? TruncateToInt(std::floor(clip.frameNumber * d / interval) * (interval / d))
                                   : clip.frameNumber;
  InterfacePtr<IFrame> frame;
  *frame.Out() = clip.Fetch(f);
  // No frame to show: the host hears so, rather than taking the untouched output for a render.
  if (!frame) return kNoInputFrame;
  frame->CopyTo(out, kCopyMode);
  return kOk;
}

}  // namespace

const EffectInfo& DeliverableEffect() { return FreezeFrameEffect::Info(); }

}  // namespace video::strobe
