// DeFlicker (deliverable BrellinDeFlicker): evens out brightness flicker. Each output frame
// is compared, by average HSL lightness, with up to ten frames on either side, which the
// effect asks the host for; when a neighbour of nearly the same brightness is brighter,
// the frame's lightness is scaled up to it. Lightness is never scaled down.
//
// The averages are cached per effect object (one clip per object), so two effects on
// different clips never read each other's brightness, and no lock is held across a host
// call. Render allocates only the cache entries of frames it has not measured yet. One
// host thread at a time drives an object.
#include <cmath>
#include <cstdlib>
#include <map>
#include <new>

#include "video/effects/HslColor.h"
#include "video/families/brellin/BrellinEffect.h"
#include "video/families/common/HostFrameView.h"
#include "video/families/common/InterfacePtr.h"

namespace video::brellin {
namespace {

enum Id : int32_t { kFrames = 0, kIgnore = 1 };

constexpr ParameterSpec kParameters[] = {
    NumberSpec(kFrames, u"Frames", 3, 1, 1, 10),
    BoolSpec(kIgnore, u"Ignore", false),
};

constexpr Guid kFetchPurpose = MakeGuid("{6C1FA43A-8FEB-4788-B5FC-920E18569E32}");
constexpr Guid kNeighbourFeature = MakeGuid("{6148DBDF-B771-42D7-AB0F-8AD102C84AD1}");
constexpr int32_t kCopyMode = 2;
constexpr int32_t kIgnoredFormatKind = 360;
constexpr int32_t kCacheKeepDistance = 5;      // a larger jump between frames clears the cache
constexpr double kSimilarLightness = 0.05;     // neighbours this close in average lightness count
constexpr int32_t kNoFrameYet = -1000;

struct FrameStats {
  int32_t formatKind;
  double averageLightness;
};

double AverageLightness(const HostFrameView& frame) {
  const double sum = HslColor::SumLightness(frame.top, frame.rowStep, frame.height, frame.width, frame.bytesPerPixel);
  return sum / (static_cast<double>(frame.width) * frame.height);
}

class DeFlickerEffect final : public BrellinEffect {
 public:
  DeFlickerEffect();
  Status Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context, ITiming* timing,
                IRenderHost* host) override;

 private:
  const FrameStats* Find(int32_t index, int32_t kind) const {
    auto [first, last] = cache_.equal_range(index);
    for (auto it = first; it != last; ++it)
      if (it->second.formatKind == kind) return &it->second;
    return nullptr;
  }
  void Measure(int32_t index, int32_t offset, IFrameFormat* format, IRenderHost* host);
  static int32_t Kind(IFrameFormat* format) { return format != nullptr ? format->GetFormatKind() : 0; }

  std::multimap<int32_t, FrameStats> cache_;
  int32_t lastFrame_ = kNoFrameYet;
};

BrellinEffect* Create();

const EffectInfo kInfo{u"DeFlicker", MakeGuid("{1ECB6166-1AE7-447E-A383-47D37B4F9F6A}"), 8,
                       SourceInterface::kNeighbourFrames, kNeighbourFeature, Create};

BrellinEffect* Create() { return new (std::nothrow) DeFlickerEffect(); }

DeFlickerEffect::DeFlickerEffect() : BrellinEffect(kInfo, kParameters) {}

// Asks the host for the frame `offset` frames from the current one and caches its
// average lightness; a frame the host cannot describe or give, or one without pixels,
// adds nothing.
void DeFlickerEffect::Measure(int32_t index, int32_t offset, IFrameFormat* format, IRenderHost* host) {
  if (neighbourSource_ == nullptr || host == nullptr) return;
  int32_t a = 0, b = 0, c = 0, d = 0;
  if (neighbourSource_->GetNeighbourRequest(offset, &a, format, &b, &c, &d) != kOk) return;
  IFrame* fetched = nullptr;
  host->FetchFrameAtTime(kFetchPurpose, &fetched, a, b, reinterpret_cast<IUnknownLike*>(format), c, d);
  if (fetched == nullptr) return;
  InterfacePtr<IFrame> held;
  *held.Out() = fetched;
  HostFrameView view;
  if (!HostFrameView::Open(fetched, view)) return;
  cache_.emplace(index, FrameStats{Kind(format), AverageLightness(view)});
}

Status DeFlickerEffect::Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context,
                               ITiming* timing, IRenderHost* host) {
  IFrame* input = InputFrame(inputs);
  HostFrameView out;
  if (input == nullptr || output == nullptr || !HostFrameView::Open(output->GetFrame(), out)) return kNoInputFrame;
  out.frame->Lock();

  const double frames = Read(context, kFrames);
  const bool ignore = Read(context, kIgnore) != 0.0;
  InterfacePtr<IFrameFormat> format;
  out.frame->GetInterface(IFrameFormat::kIid, format.Out());
  if (ignore && Kind(format.get()) == kIgnoredFormatKind) {
    input->CopyTo(out.frame, kCopyMode);
    return kOk;
  }

  try {
    if (timing == nullptr) throw std::invalid_argument("no timing");
    const int32_t current = timing->GetFrameIndex();
    const int64_t distance = int64_t{current} - lastFrame_;
    if (current == 0 || std::llabs(distance) > kCacheKeepDistance) cache_.clear();

    const int32_t first = static_cast<int32_t>(std::trunc(-frames));
    for (int32_t i = first; i <= frames; ++i) {
      const int64_t index = int64_t{current} + i;
      if (index < 0 || index > INT32_MAX) continue;
      if (Find(static_cast<int32_t>(index), Kind(format.get())) != nullptr) continue;
      Measure(static_cast<int32_t>(index), i, format.get(), host);
    }

    const FrameStats* own = Find(current, Kind(format.get()));
    const double currentAverage = own != nullptr ? own->averageLightness : -1.0;
    double best = -1.0;
    for (int32_t i = first; i <= frames; ++i) {
      const int64_t index = int64_t{current} + i;
      if (index < 0 || index > INT32_MAX) continue;
      const FrameStats* stats = Find(static_cast<int32_t>(index), Kind(format.get()));
      if (stats == nullptr) continue;
      if (std::fabs(stats->averageLightness - currentAverage) * 100.0 < kSimilarLightness * 100.0 &&
          stats->averageLightness > best)
        best = stats->averageLightness;
    }

    HostFrameView in;
    if (best > currentAverage && currentAverage != 0.0 && HostFrameView::Open(input, in)) {
      const double factor = best / currentAverage;
      const int32_t rows = std::min(in.height, out.height);
      const int32_t columns = std::min(in.width, out.width);
      // The alpha goes with the colour, as in a frame passed through (a fresh output frame
      // holds zero).
      for (int32_t y = 0; y < rows; ++y)
        HslColor::ScaleLightness(in.Row(y), in.bytesPerPixel, out.Row(y), out.bytesPerPixel, columns, factor);
    } else {
      input->CopyTo(out.frame, kCopyMode);
    }
    lastFrame_ = current;
  } catch (...) {
    input->CopyTo(out.frame, kCopyMode);
  }
  return kOk;
}

}  // namespace

const EffectInfo& DeliverableEffect() { return kInfo; }

}  // namespace video::brellin
