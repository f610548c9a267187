// The settings dialog of the Lumarel adapter: the support library's own dialog run as a
// modal dialog box, its preview fed with frames of the clip that the host finds through
// the dialog site, and the library's settings bytes stored in (or restored to) the
// effect's "Custom" parameter when it closes.
//
// The dialog holds SupportLibraryLock from before it opens until it has stored the
// settings, so the effect's renders wait meanwhile; a preview fetch takes the lock again
// (the same thread) with a time limit, and marks previewBusy while the host looks for the
// frame, so that a render the host runs to serve it gives up instead of waiting.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/win32/Dialog.h"
#include "video/families/common/EffectTime.h"
#include "video/families/common/InterfacePtr.h"
#include "video/families/lumarel/LumarelAdapterEffect.h"
#include "video/families/lumarel/PreviewRows.h"
#include "video/families/lumarel/SupportLibrary.h"

namespace video::lumarel {
namespace {

constexpr Guid kFetchPurpose = MakeGuid("{6C1FA43A-8FEB-4788-B5FC-920E18569E32}");
// The frame the host makes for the preview, with the host's fixed arguments.
constexpr int32_t kPreviewFrameWidth = 160;
constexpr int32_t kPreviewFrameHeight = 120;
constexpr int32_t kCreateFrameArguments[4] = {8, 0, 1, 0};
constexpr float kCreateFrameScale = 1.0f;
constexpr int32_t kCreateFrameLast = 0;

// Clips shorter than this preview as kShortClipPreviewSeconds long.
constexpr double kShortestPreviewClip = 0.1;
constexpr int64_t kShortClipPreviewSeconds = 2;
// The preview's pixel aspect value: 1.125 above 26 frames per second, else 1.25.
constexpr double kFastRateAspect = 1.125;
constexpr double kSlowRateAspect = 1.25;
constexpr float kFastRate = 26.0f;

constexpr int32_t kTemplateKind = 1;
constexpr int32_t kChangedFlag = 1;
constexpr auto kFetchLockWait = std::chrono::milliseconds(2000);
// What the library answers for a request and the format it is told a computed preview has.
constexpr int32_t kServed = 1;
constexpr int32_t kNotServed = 0;
constexpr int32_t kComputedPreviewFormat = 2;

// Two clip times are equal in the same base when their words are; in different bases
// when their seconds are.
bool SameTime(const TimeRecord& x, const TimeRecord& y) {
  if (x.b == y.b && x.c == y.c) return x.a == y.a;
  return Seconds(x) == Seconds(y);
}

void ReleaseFrame(IFrame*& frame) {
  if (frame != nullptr) std::exchange(frame, nullptr)->Release();
}

}  // namespace

Bool32 LumarelAdapterEffect::ShowSettings(IRenderContext* context, int32_t, IRenderHost* host, IDialogSite* site) {
  return RunSettings(context, host, nullptr, site);
}

Bool32 LumarelAdapterEffect::ShowSettings(IRenderContext* context, IFrameService* service, IDialogSite* site) {
  return RunSettings(context, nullptr, service, site);
}

Bool32 LumarelAdapterEffect::RunSettings(IRenderContext* context, IRenderHost* host, IFrameService* service,
                                         IDialogSite* site) {
  site_ = site;
  renderHost_ = host;
  frameService_ = service;
  const auto [first, second, third, fourth] = kCreateFrameArguments;
  if (renderHost_ != nullptr)
    renderHost_->CreateFrame(IFrameFormat::kIid, &previewFrame_, kPreviewFrameWidth, kPreviewFrameHeight, first,
                             second, third, fourth, kCreateFrameScale, kCreateFrameLast);
  else if (frameService_ != nullptr)
    frameService_->CreateFrame(IFrameFormat::kIid, &previewFrame_, kPreviewFrameWidth, kPreviewFrameHeight, first,
                               second, third, fourth, kCreateFrameScale, kCreateFrameLast);

  gui_ = Lum_NewGui();
  const bool result = gui_ != nullptr && RunDialog(context);

  ReleaseFrame(sourceFrame_[0]);
  ReleaseFrame(sourceFrame_[1]);
  ReleaseFrame(previewFrame_);
  if (gui_ != nullptr) Lum_FreeGui(std::exchange(gui_, nullptr));
  site_ = nullptr;
  renderHost_ = nullptr;
  frameService_ = nullptr;
  return result ? 1 : 0;
}

bool LumarelAdapterEffect::RunDialog(IRenderContext* context) {
  if (previewFrame_ == nullptr || context == nullptr) return false;
  context->AddRef();
  contextRef_ = context;
  dialogResult_ = 0;

  // A zero denominator reads as 1, as everywhere time is read.
  duration_ = context->GetDuration();
  if (duration_.b == 0) duration_.b = 1;
  if (duration_.c == 0) duration_.c = 1;
  fetchTime_[0] = fetchTime_[1] = TimeRecord{0, duration_.b, duration_.c};
  frameRate_ = static_cast<float>(FramesPerSecond(duration_));
  previewWidth_ = kPreviewFrameWidth;
  previewHeight_ = kPreviewFrameHeight;
  if (Seconds(duration_) < kShortestPreviewClip) {
    // The preview treats so short a clip as 2 seconds long.
    if (__builtin_mul_overflow(kShortClipPreviewSeconds, duration_.b, &duration_.a))
      duration_.a = std::numeric_limits<int64_t>::max();
  }

  ApplySettingsToDialog();
  auto* owner = site_ != nullptr ? static_cast<platform::WindowHandle>(site_->GetParentWindow()) : nullptr;
  generation_ = Lum_GetGuiFxGernerationID(gui_);
  Lum_SetGuiUsrData(gui_, this);
  Lum_SetGuiNtCallback(gui_, &NotifyCallback);
  PreviewInfoRecord preview;
  preview.fps = frameRate_;
  preview.lengthSeconds = Seconds(duration_);
  preview.aspect = frameRate_ > kFastRate ? kFastRateAspect : kSlowRateAspect;
  preview.flags = singleInput_ ? kPreviewSingleInput : 0;
  Lum_SetGuiPreview(gui_, &preview);

  std::recursive_timed_mutex& lock = SupportLibraryLock();
  lock.lock();
  RenderedDuringDialog().store(false);
  fetchFailed_ = false;
  FetchPreview(TimeRecord{0, duration_.b, duration_.c}, 0, false);

  const intptr_t result = platform::RunModalDialog(Lum_DlgTmplateGui2(gui_, kTemplateKind), SupportLibraryModule(),
                                                   owner, &SettingsDialogProc, reinterpret_cast<intptr_t>(this));
  const bool changed = Lum_GetGuiBoolData(gui_, kChangedFlag) != 0 || RenderedDuringDialog().load();
  if (result == kNotifyOk) {
    if (changed) Lum_TouchGuiFx(gui_);
    if (Lum_GetGuiFxGernerationID(gui_) != generation_) StoreSettings();
  } else if (changed) {
    // Cancelled: the dialog gets the stored settings back, and they are stored again.
    ApplySettingsToDialog();
    Lum_TouchGuiFx(gui_);
    StoreSettings();
  }

  std::exchange(contextRef_, nullptr)->Release();
  lock.unlock();
  return true;
}

void LumarelAdapterEffect::ApplySettingsToDialog() {
  const uint8_t* bytes = nullptr;
  int32_t size = 0;
  if (ReadSettings(contextRef_, bytes, size)) Lum_SetGuiFx(gui_, bytes, size);
}

void LumarelAdapterEffect::StoreSettings() {
  auto buffer = std::make_unique<uint8_t[]>(kMaxSettingsBytes);
  const int32_t n = Lum_GetGuiFx(gui_, buffer.get(), kMaxSettingsBytes);
  // A count beyond the buffer would have the host read past it: nothing is stored then.
  if (n < 0 || n > kMaxSettingsBytes) return;
  InterfacePtr<IEffectParameter> parameter;
  if (contextRef_->GetParameter(kCustomParameterId, IEffectParameter::kIid, parameter.Out()) != kOk || !parameter)
    return;
  InterfacePtr<IDataValue> value;
  if (parameter->GetValue(IDataValue::kIid, value.Out()) != kOk || !value) return;
  value->SetData(n, buffer.get());
}

intptr_t LumarelAdapterEffect::SettingsDialogProc(platform::DialogWindow* window, uint32_t message, uintptr_t wParam,
                                                  intptr_t lParam) {
  auto* object = reinterpret_cast<LumarelAdapterEffect*>(platform::GetWindowUserData(window));
  if (message == platform::kDialogInitMessage) {
    platform::SetWindowUserData(window, lParam);
    auto* starting = reinterpret_cast<LumarelAdapterEffect*>(lParam);
    return starting != nullptr ? Lum_DlgProc(starting->gui_, window, message, wParam, lParam) : 0;
  }
  if (object == nullptr) return 0;
  if (message != platform::kDialogCommandMessage) return Lum_DlgProc(object->gui_, window, message, wParam, lParam);
  Lum_DlgProc(object->gui_, window, message, wParam, lParam);
  if (object->dialogResult_ == kNotifyOk || object->dialogResult_ == kNotifyCancel)
    platform::EndDialog(window, object->dialogResult_);
  return 0;
}

int32_t LumarelAdapterEffect::NotifyCallback(void* gui, int32_t code, PreviewRequest* request) {
  auto* object = static_cast<LumarelAdapterEffect*>(Lum_GetGuiUsrData(gui));
  if (object == nullptr) return kNotServed;
  switch (code) {
    case kNotifyOk:
    case kNotifyCancel:
      object->dialogResult_ = code;
      return 0;
    case kNotifyPreviewSize:
      return request != nullptr ? object->AnswerPreviewSize(*request) : kNotServed;
    case kNotifyPreviewPixels:
      return request != nullptr ? object->AnswerPreviewPixels(*request) : kNotServed;
    default:
      return kNotServed;
  }
}

TimeRecord LumarelAdapterEffect::PreviewTime(double time) const {
  // The library's share of the clip, kept to 0..1 (NaN as 0).
  const double share = std::isnan(time) ? 0.0 : std::clamp(time, 0.0, 1.0);
  TimeRecord t = duration_;
  // Kept inside the int64 range, whose ends are not exact doubles.
  constexpr double kLargest = 9.2e18;
  const double first = std::trunc(static_cast<double>(duration_.a) * share + 0.5);
  t.a = static_cast<int64_t>(std::clamp(first, -kLargest, kLargest));
  return t;
}

int32_t LumarelAdapterEffect::AnswerPreviewSize(PreviewRequest& request) {
  const int32_t libraryInput = singleInput_ ? 0 : request.input;
  if (libraryInput != 0 && libraryInput != 1) return kNotServed;
  if (previewFrame_ == nullptr) return kNotServed;
  if ((request.flags & kRequestTime) != 0 && !FetchPreview(PreviewTime(request.time), libraryInput, true))
    return kNotServed;
  if ((request.flags & kRequestSize) != 0) {
    IFrame* frame = sourceFrame_[HostInput(libraryInput)];
    if (frame == nullptr) return kNotServed;
    const int32_t w = frame->GetWidth();
    const int32_t h = frame->GetHeight();
    if (w <= 0 || h <= 0) return kNotServed;
    const Decimation d = PreviewDecimation(w, h);
    request.width = w / d.dx;
    request.height = h / d.dy;
    if (request.width == 0 || request.height == 0) return kNotServed;
  }
  if ((request.flags & kRequestFormat) != 0) request.format = kComputedPreviewFormat;
  return kServed;
}

int32_t LumarelAdapterEffect::AnswerPreviewPixels(PreviewRequest& request) {
  const int32_t libraryInput = singleInput_ ? 0 : request.input;
  if (libraryInput != 0 && libraryInput != 1) return kNotServed;
  if ((request.flags & kRequestTime) != 0 && !FetchPreview(PreviewTime(request.time), libraryInput, false))
    return kNotServed;
  const int32_t input = HostInput(libraryInput);
  IFrame* frame = sourceFrame_[input];
  if (frame == nullptr) return kNotServed;
  if ((request.flags & kRequestFormat) != 0) request.format = LibraryFormatCode(frame->GetPixelFormat());

  // The frame's own size, stride and depth bound every request; the bitmap header the host
  // gave must describe the same frame.
  PreviewSource source;
  source.pixels = frame->GetPixels();
  source.width = frame->GetWidth();
  source.height = frame->GetHeight();
  source.stride = frame->GetStride();
  source.bitsPerPixel = frame->GetBitsPerPixel();
  source.bottomUp = frame->IsBottomUp() != 0;
  const BitmapInfoHeader& header = bitmapInfo_[input].header;
  if (header.width != source.width || header.bitCount != source.bitsPerPixel ||
      (header.height != source.height && header.height != -int64_t{source.height}))
    return kNotServed;
  if ((request.flags & kRequestSize) != 0) {
    const Decimation d = PreviewDecimation(source.width, source.height);
    if (source.width / d.dx != request.width || int64_t{request.firstRow} + request.height > source.height / d.dy)
      return kNotServed;
  }
  if ((request.flags & kRequestPixels) == 0) return kServed;
  return CopyPreviewRows(source, request) ? kServed : kNotServed;
}

bool LumarelAdapterEffect::FetchPreview(TimeRecord time, int32_t input, bool keep) {
  const int32_t i = HostInput(input);
  if (fetchFailed_) return sourceFrame_[i] != nullptr;
  if (sourceFrame_[i] != nullptr && (keep || SameTime(fetchTime_[i], time))) return true;
  std::recursive_timed_mutex& lock = SupportLibraryLock();
  if (!lock.try_lock_for(kFetchLockWait)) {
    fetchFailed_ = true;
    return sourceFrame_[i] != nullptr;
  }
  ReleaseFrame(sourceFrame_[i]);
  bitmapInfo_[i] = BitmapInfo{};
  bitmapInfo_[i].header.size = sizeof(BitmapInfoHeader);

  int32_t id = 0, a = 0, b = 0, c = 0;
  PreviewBusy().store(true);
  if (site_ != nullptr) site_->LocateFrame(i, &time, &id, previewFrame_, &a, &b, &c);
  PreviewBusy().store(false);
  fetchTime_[i] = time;
  if (id != 0) {
    if (renderHost_ != nullptr)
      renderHost_->FetchFrameAtTime(kFetchPurpose, &sourceFrame_[i], id, a, previewFrame_, b, c);
    else if (frameService_ != nullptr)
      frameService_->FetchFrame(kFetchPurpose, &sourceFrame_[i], id, a, previewFrame_, b, c);
    if (sourceFrame_[i] != nullptr) sourceFrame_[i]->DescribeBitmap(&bitmapInfo_[i].header);
  }
  lock.unlock();
  return sourceFrame_[i] != nullptr;
}

}  // namespace video::lumarel
