/*
 * Holds the setup and teardown shared by the strobe effects and the arithmetic that turns host
 * time into clip indexes. SetSource stores the clip, Begin hands its format to the host to prepare
 * the output, and a SourceIndex built from the same clip then fetches frames by clamped index.
 * Begin refuses to run until a source is set, and Reset drops the source, so SetSource must come
 * again after it.
 */
#include "video/families/strobe/StrobeEffect.h"

#include <algorithm>
#include <limits>

#include "video/families/common/EffectTime.h"

namespace video::strobe {
namespace {

constexpr double kFrameRateAfterReset = 30.0;
constexpr int32_t kSourceOptionA = 1;
constexpr int32_t kSourcePairFirst = 1;
constexpr int32_t kSourcePairSecond = 0;
constexpr int32_t kFormatOptionA = 4;
constexpr int32_t kFormatOptionB = 0;

// a / c of a clip-range record as a whole frame number; false when c is 0 or the
// quotient does not fit (the range then counts as absent).
bool FrameOfRecord(const TimeRecord& time, int32_t& frame) {
  if (time.c == 0) return false;
  // The lowest 64-bit value divided by -1 has no 64-bit result, so it is refused before the
  // division. Other quotients drop their fraction: 7 / 2 gives frame 3.
  if (time.a == std::numeric_limits<int64_t>::min() && time.c == -1) return false;
  const int64_t quotient = time.a / time.c;
  if (quotient < std::numeric_limits<int32_t>::min() || quotient > std::numeric_limits<int32_t>::max()) return false;
  frame = static_cast<int32_t>(quotient);
  return true;
}

}  // namespace

SourceIndex::SourceIndex(IEffectSource* source, IRenderContext* context, ITiming* timing) : source_(source) {
  if (context != nullptr) {
    const TimeRecord now = context->GetCurrentTime();
    frameNumber = TruncateToInt(FramesPerSecond(now) * Seconds(now));
  }
  // Without timing the duration stays 1, so the rate computed next is 1 as well.
  if (timing != nullptr) frameDuration = FrameDuration(timing->GetFrameRateAt());
  framesPerSecond = 1.0 / frameDuration;

  if (source_ == nullptr) return;
  InterfacePtr<IClipRange> range;
  if (source_->QueryInterface(IClipRange::kIid, range.Out()) != kOk || !range) return;
  TimeRecord startRecord, endRecord;
  int32_t start = 0, end = 0;
  if (range->GetStart(&startRecord) != kOk || range->GetEnd(&endRecord) != kOk) return;
  // Both ends are converted before either member is set; on failure start_ and last_ stay 0 and
  // Clamp answers 0 for every frame.
  if (!FrameOfRecord(startRecord, start) || !FrameOfRecord(endRecord, end)) return;
  start_ = start;
  // The end is exclusive: start 10 and end 40 give last_ 29. The subtraction is done in 64 bits
  // because two 32-bit ends can lie further apart than 32 bits hold.
  last_ = static_cast<int32_t>(std::clamp<int64_t>(int64_t{end} - start - 1, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
}

int32_t SourceIndex::Clamp(int64_t f) const {
  const int64_t r = f - start_;
  // Also covers an empty or reversed range, where last_ is negative. With start 10 and last_ 29,
  // frame 5 gives 0, frame 25 gives 15 and frame 100 gives 29.
  if (std::min<int64_t>(r, last_) < 1) return 0;
  if (r >= last_) return last_;
  return static_cast<int32_t>(r);
}

IFrame* SourceIndex::Fetch(int64_t f) const { return source_ != nullptr ? source_->GetFrame(Clamp(f)) : nullptr; }

StrobeEffect::StrobeEffect(const EffectInfo& info, std::span<const ParameterSpec> parameters)
    : info_(info), parameters_(parameters) {}

Status StrobeEffect::QueryInterface(const Guid& iid, void** out) {
  // Each cast selects the base subobject that belongs to the id; out is untyped, so the compiler
  // could not adjust the pointer later.
  return AnswerInterface(iid, out,
                         {{IEffect::kIid, static_cast<IEffect*>(this)},
                          {IEffect::kIidAlternate, static_cast<IEffect*>(this)},
                          {ISourceAccess::kIid, static_cast<ISourceAccess*>(this)},
                          {IEffectCapabilities::kIid, static_cast<IEffectCapabilities*>(this)}});
}

Status StrobeEffect::Reset() {
  source_ = nullptr;
  frameRate_ = kFrameRateAfterReset;
  return kOk;
}

Status StrobeEffect::DefineParameters(IParameterList* list, IParameterFactory* factory) {
  DeclareParameters(list, factory, parameters_);
  return kOk;
}

void StrobeEffect::SourceFormat(IEffectSource* source, InterfacePtr<IFrameFormat>& format) {
  if (source != nullptr) source->GetInterface(IFrameFormat::kIid, format.Out());
}

Status StrobeEffect::Begin(IFrameHolder* output, const InputsRecord*, IRenderContext*, int32_t, IRenderHost* host) {
  if (source_ == nullptr) return kNoSource;
  InterfacePtr<IFrameFormat> format;
  SourceFormat(source_, format);
  if (host == nullptr) return kNoInterface;
  // A source without a format still gets here, with a null format.
  return host->PrepareOutput(kPrepareOutputPurpose, output, format.get(), kPrepareOutputFirst, kPrepareOutputSecond);
}

Status StrobeEffect::End(IFrameHolder*, int32_t, int32_t, int32_t, int32_t) { return kOk; }

Status StrobeEffect::SetSource(IEffectSource* source) {
  // Only the pointer is kept and no reference is added, so the source must outlive its use here.
  // Null clears the old source before the error is returned.
  source_ = source;
  if (source == nullptr) return kNoInterface;
  source->SetOptionA(kSourceOptionA);
  return source->SetOptionPair(kSourcePairFirst, kSourcePairSecond);
}

IFrameFormat* StrobeEffect::RequestSourceFormat(IEffectSource* source, int32_t, int32_t) {
  if (!info_.asksForFormat || source == nullptr) return nullptr;
  // A raw pointer, not an InterfacePtr: nothing here releases the format before the caller
  // receives it.
  IFrameFormat* format = nullptr;
  if (source->GetInterface(IFrameFormat::kIid, reinterpret_cast<void**>(&format)) != kOk || format == nullptr)
    return nullptr;
  format->SetOptionA(kFormatOptionA);
  format->SetOptionB(kFormatOptionB);
  return format;
}

Bool32 StrobeEffect::SupportsFeature(const Guid&) { return 0; }
int32_t StrobeEffect::GetOptionCount(int32_t) { return 0; }
double StrobeEffect::GetOptionValue(int32_t) { return 0.0; }
int32_t StrobeEffect::GetOptionFlags(int32_t) { return 0; }

double StrobeEffect::Read(IRenderContext* context, int32_t id) const {
  return ReadParameter(context, parameters_, id, 0.0);
}

}  // namespace video::strobe
