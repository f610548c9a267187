#include "video/families/lumarel/LumarelAdapterEffect.h"

#include <mutex>
#include <utility>

#include "video/families/common/EffectTime.h"
#include "video/families/common/FrameAccess.h"
#include "video/families/common/HostFrameView.h"
#include "video/families/common/InterfacePtr.h"
#include "video/families/lumarel/SupportLibrary.h"

namespace video::lumarel {
namespace {

// Shortest clip length a position is measured against, in seconds.
constexpr double kShortestClip = 0.001;

// The host's field modes: one field (0 or 1), or both fields one after the other.
constexpr int32_t kFieldModeSecond = 1;
constexpr int32_t kFieldModeBoth = 2;
constexpr int32_t kFirstFieldOrderB = 1;

// Holds SupportLibraryLock taken by AcquireForRender and releases it when it goes.
class RenderLock {
 public:
  RenderLock() : held_(AcquireForRender()) {}
  ~RenderLock() {
    if (held_) SupportLibraryLock().unlock();
  }
  RenderLock(const RenderLock&) = delete;
  RenderLock& operator=(const RenderLock&) = delete;
  bool Held() const { return held_; }

 private:
  bool held_;
};

IFrame* HolderFrame(IFrameHolder* holder) { return holder != nullptr ? holder->GetFrame() : nullptr; }

// The library takes 32-bit frames only, and reads or writes every row of the size it is
// told: it is handed only such frames, with pixels, size and rows as the pixel code of
// every family needs them.
constexpr int32_t kLibraryBitsPerPixel = 32;

bool CanHandOver(IFrame* frame) {
  HostFrameView view;
  return HostFrameView::Open(frame, view) && frame->GetBitsPerPixel() == kLibraryBitsPerPixel;
}

// Pixels of the top picture row and the signed distance to the row below it.
template <typename Record>
void DescribeRows(IFrame* frame, Record& record) {
  record.format = LibraryFormatCode(frame->GetPixelFormat());
  record.width = frame->GetWidth();
  record.height = frame->GetHeight();
  record.pixels = frame->GetPixels();
  record.stride = frame->GetStride();
  if (frame->IsBottomUp() && record.pixels != nullptr && record.height > 0) {
    record.pixels += static_cast<intptr_t>(record.height - 1) * record.stride;
    record.stride = -record.stride;
  }
}

}  // namespace

Status AddDataParameter(IParameterList* list, IParameterFactory* factory, const char16_t* name, int32_t id,
                        const uint8_t* bytes, int32_t size) {
  if (list == nullptr || factory == nullptr) return kParameterNotCreated;
  InterfacePtr<IEffectParameter> parameter;
  Status status = factory->CreateParameter(kDataParameter, IEffectParameter::kIid, parameter.Out());
  if (status != kOk || !parameter) return kParameterNotCreated;
  parameter->SetName(name);
  parameter->SetId(id);
  for (const bool defaults : {false, true}) {
    InterfacePtr<IDataValue> value;
    status = defaults ? parameter->GetDefaultValue(IDataValue::kIid, value.Out())
                      : parameter->GetValue(IDataValue::kIid, value.Out());
    if (status != kOk) return status;
    if (!value) return kNoInterface;
    value->SetData(size, bytes);
  }
  return list->AddParameter(parameter.get());
}

int32_t LibraryFormatCode(int32_t pixelFormat) {
  switch (pixelFormat) {
    case 1: return 5;
    case 4: return 1;
    case 8: return 3;
    default: return 0;
  }
}

LumarelAdapterEffect::LumarelAdapterEffect(bool singleInput) : singleInput_(singleInput) {
  holdsLibrary_ = LoadSupportLibrary();
  if (holdsLibrary_)
    fx_ = Lum_NewFx();
  else
    ReportMissingLibrary();
}

LumarelAdapterEffect::~LumarelAdapterEffect() {
  if (fx_ != nullptr) Lum_FreeFx(std::exchange(fx_, nullptr));
  if (holdsLibrary_) UnloadSupportLibrary();
}

Status LumarelAdapterEffect::QueryInterface(const Guid& iid, void** out) {
  return AnswerInterface(iid, out,
                         {{IEffect::kIid, static_cast<IEffect*>(this)},
                          {IEffect::kIidAlternate, static_cast<IEffect*>(this)},
                          {ISettingsDialog::kIid, static_cast<ISettingsDialog*>(this)},
                          {ISettingsDialog2::kIid, static_cast<ISettingsDialog2*>(this)}});
}

Status LumarelAdapterEffect::Reset() { return fx_ != nullptr ? kOk : kNoEffectHandle; }

Status LumarelAdapterEffect::DefineParameters(IParameterList* list, IParameterFactory* factory) {
  static constexpr uint8_t kNoSettings[4] = {0, 0, 0, 0};
  AddDataParameter(list, factory, kCustomParameterName, kCustomParameterId, kNoSettings, sizeof kNoSettings);
  return kOk;
}

bool LumarelAdapterEffect::ReadSettings(IRenderContext* context, const uint8_t*& bytes, int32_t& size) {
  bytes = nullptr;
  size = 0;
  if (context == nullptr) return false;
  InterfacePtr<IEffectParameter> parameter;
  if (context->GetParameter(kCustomParameterId, IEffectParameter::kIid, parameter.Out()) != kOk || !parameter)
    return false;
  InterfacePtr<IDataValue> value;
  if (parameter->GetValue(IDataValue::kIid, value.Out()) != kOk || !value) return false;
  // The bytes stay the host's; they are read before anything can change them.
  size = value->GetSize();
  bytes = value->GetData();
  return size > 0 && bytes != nullptr;
}

Status LumarelAdapterEffect::Begin(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context,
                                   int32_t, IRenderHost* host) {
  RenderedDuringDialog().store(true);
  RenderLock lock;
  if (!lock.Held()) return kLibraryLockBusy;
  frameBegun_.store(true);
  IFrame* frame = InputFrameAt(inputs, 0);
  if (frame == nullptr) return kNoInputFrame;
  InterfacePtr<IFrameFormat> format;
  frame->GetInterface(IFrameFormat::kIid, format.Out());
  const uint8_t* bytes = nullptr;
  int32_t size = 0;
  if (fx_ != nullptr && ReadSettings(context, bytes, size)) Lum_ObtainFx(fx_, bytes, size);
  if (host == nullptr) return kNoInterface;
  return host->PrepareOutput(kPrepareOutputPurpose, output, format.get(), kPrepareOutputFirst, kPrepareOutputSecond);
}

bool LumarelAdapterEffect::RenderPass(IFrameHolder* output, const InputsRecord* inputs,
                                      const RenderInfoRecord& info) {
  if (fx_ == nullptr) return false;
  // The two-input effect hands the library the host's second input first.
  const bool twoHolders = inputs != nullptr && inputs->count >= 2;
  const int32_t inputCount = twoHolders ? 2 : 1;
  IFrame* const in[2] = {InputFrameAt(inputs, twoHolders ? 1 : 0), twoHolders ? InputFrameAt(inputs, 0) : nullptr};
  IFrame* const out = HolderFrame(output);
  // A frame the library cannot take fails the pass before any call into it.
  if (out != nullptr && !CanHandOver(out)) return false;
  for (int32_t index = 0; index < inputCount; ++index)
    if (in[index] != nullptr && !CanHandOver(in[index])) return false;

  if (Lum_BeginRenderFxDef(fx_) == 0) return false;
  if (out != nullptr) {
    RenderOutputRecord record;
    DescribeRows(out, record);
    if (Lum_SetRenderFxOutput(fx_, &record) == 0) return false;
  }
  for (int32_t index = 0; index < inputCount; ++index) {
    IFrame* frame = in[index];
    if (frame == nullptr) continue;
    RenderInputRecord record;
    record.index = index;
    DescribeRows(frame, record);
    if (Lum_SetRenderFxInput(fx_, &record) == 0) return false;
  }
  if (Lum_SetRenderFxInfo(fx_, &info) == 0) return false;
  return Lum_RenderFx(fx_) != 0;
}

Status LumarelAdapterEffect::Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context,
                                    ITiming* timing, IRenderHost*) {
  RenderLock lock;
  if (!lock.Held()) return kLibraryLockBusy;
  double start = 0.0, now = 0.0, length = 0.0;
  if (context != nullptr) {
    start = Seconds(context->GetStartTime());
    now = Seconds(context->GetCurrentTime());
    length = Seconds(context->GetDuration());
  }
  if (!(length >= kShortestClip)) length = kShortestClip;

  const TimeRecord rate = timing != nullptr ? timing->GetFrameRateAt() : TimeRecord{0, 1, 1};
  RenderInfoRecord info;
  info.framesPerSecond = FramesPerSecond(rate);
  info.position = (now - start) / length;
  info.one = 1.0f;
  info.fieldFlags = kWholeFrame;

  IFrame* out = HolderFrame(output);
  bool rendered = false;
  if (out != nullptr && out->IsInterlaced() == 1) {
    const int32_t mode = timing != nullptr ? timing->GetFieldMode() : 0;
    if (mode == 0 || mode == kFieldModeSecond) {
      info.fieldFlags = mode == kFieldModeSecond ? kFieldFlagB : kFieldFlagA;
      rendered = RenderPass(output, inputs, info);
    } else if (mode == kFieldModeBoth) {
      info.fieldFlags = out->GetFieldOrder() == kFirstFieldOrderB ? kFieldFlagB : kFieldFlagA;
      rendered = RenderPass(output, inputs, info);
      if (rendered) {
        // The second field, half a frame later.
        info.position = (0.5 * FrameDuration(rate) + now - start) / length;
        info.fieldFlags = info.fieldFlags == kFieldFlagA ? kFieldFlagB : kFieldFlagA;
        rendered = RenderPass(output, inputs, info);
      }
    }
    // Any other mode: no pass can run, which is a failure.
  } else {
    rendered = RenderPass(output, inputs, info);
  }
  return rendered ? kOk : kRenderPassFailed;
}

Status LumarelAdapterEffect::End(IFrameHolder*, int32_t, int32_t, int32_t, int32_t) {
  // Only a frame whose Begin reached the library has state there to release; a dialog may
  // hold the library, so the call waits for the lock as renders do and is skipped without it.
  if (fx_ == nullptr || !frameBegun_.exchange(false)) return kOk;
  RenderLock lock;
  if (lock.Held()) Lum_ReleaseFx(fx_);
  return kOk;
}

}  // namespace video::lumarel
