// Time Warp (deliverable QuarlithWarpStrobe): the clip is cut into intervals; the first
// frame of each is frozen for a share of the interval, then the interval's frames play
// fast until the picture catches up with the interval's end.
//
// Copies whole source frames; nothing is allocated. One host thread at a time.
#include <cmath>
#include <new>

#include "video/families/common/EffectTime.h"
#include "video/families/strobe/StrobeEffect.h"

namespace video::strobe {
namespace {

enum Id : int32_t { kInterval = 1, kWarpDuration };

constexpr ParameterSpec kParameters[] = {
    NumberSpec(kInterval, u"Interval", 0.5, 0.001, 0.01, 2.0),
    NumberSpec(kWarpDuration, u"Warp Duration", 90, 0.001, 0, 100),
};

class TimeWarpEffect final : public StrobeEffect {
 public:
  TimeWarpEffect() : StrobeEffect(Info(), kParameters) {}
  static const EffectInfo& Info();
  Status Render(IFrameHolder* output, const InputsRecord*, IRenderContext* context, ITiming* timing,
                IRenderHost*) override;
};

StrobeEffect* Create() { return new (std::nothrow) TimeWarpEffect(); }

const EffectInfo& TimeWarpEffect::Info() {
  static const EffectInfo info{u"Time Warp", MakeGuid("{78A649BC-C5FE-4256-8525-6A351F401B38}"), -1, false, true,
                               false, Create};
  return info;
}

Status TimeWarpEffect::Render(IFrameHolder* output, const InputsRecord*, IRenderContext* context, ITiming* timing,
                              IRenderHost*) {
  IFrame* out = output != nullptr ? output->GetFrame() : nullptr;
  if (out == nullptr) return kNoInputFrame;
  if (source_ == nullptr) return kNoSource;
  const SourceIndex clip(source_, context, timing);
  const double interval = Read(context, kInterval);
  const double warp = Read(context, kWarpDuration);
  const int64_t n = clip.frameNumber;

  // Without an interval, or when the catch-up would have no frames to play, the
  // current frame is shown.
  int64_t f = n;
  if (interval > 0.0) {
    const double framesPerInterval = clip.framesPerSecond * interval;
    const int64_t segStart = TruncateToInt(std::floor(n * clip.frameDuration / interval) * framesPerInterval);
    const int64_t warpEnd = segStart + TruncateToInt(std::floor(clip.framesPerSecond * warp * interval * 0.01));
    const int64_t segEnd = segStart + TruncateToInt(std::ceil(framesPerInterval));
    if (warpEnd >= n) {
      f = segStart;
    } else if (segEnd != warpEnd) {
      f = segStart + ((segEnd - segStart) * (n - warpEnd)) / (segEnd - warpEnd);
    }
  }

  InterfacePtr<IFrame> frame;
  *frame.Out() = clip.Fetch(f);
  if (!frame) *frame.Out() = clip.Fetch(n);
  // No frame to show: the host hears so, rather than taking the untouched output for a render.
  if (!frame) return kNoInputFrame;
  frame->CopyTo(out, kCopyMode);
  return kOk;
}

}  // namespace

const EffectInfo& DeliverableEffect() { return TimeWarpEffect::Info(); }

}  // namespace video::strobe
