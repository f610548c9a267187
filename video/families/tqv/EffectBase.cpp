#include "video/families/tqv/EffectBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "video/families/common/FrameAccess.h"
#include "video/families/common/InterfacePtr.h"
#include "video/families/common/ParameterHelpers.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"
#include "video/families/tqv/WorkBlockHeap.h"

namespace video::tqv {
namespace {

constexpr int64_t kBytesPerPixelPair = 8;      // an input and an output pixel
constexpr int64_t kMemoryReserve = 1048576;    // room for what Render asks of the work block
constexpr double kParameterStep = 1.0;
constexpr int kAlphaByte = 3;                  // the top byte of a little-endian pixel

int32_t SaturateToInt(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

// Writes a picture of width x height, whose picture row y starts at rowAt(y), into the
// frame: the part both share from the picture, every other pixel opaque black.
template <typename RowAt>
void WriteOverlap(IFrame* frame, int32_t width, int32_t height, RowAt rowAt) {
  const int32_t frameWidth = frame->GetWidth();
  const int32_t shared = std::clamp(width, 0, frameWidth);
  for (int32_t y = 0; y < frame->GetHeight(); ++y) {
    uint8_t* row = RowAddress(frame, y);
    int32_t x = 0;
    if (y < height) {
      std::memmove(row, rowAt(y), size_t(shared) * 4);  // the host may hand the input frame as the output
      x = shared;
    }
    for (; x < frameWidth; ++x) StorePixel(row + int64_t{x} * 4, kOpaque);
  }
}

void WriteImage(IFrame* frame, const ImageBuffer& image) {
  if (image.IsEmpty()) return;
  WriteOverlap(frame, image.Width(), image.Height(), [&image](int32_t y) { return image.Row(y); });
}

IFrame* FirstInputFrame(const InputsRecord* inputs) {
  if (inputs == nullptr || inputs->count < 1 || inputs->holders == nullptr || inputs->holders[0] == nullptr)
    return nullptr;
  return inputs->holders[0]->GetFrame();
}

}  // namespace

EffectBase::EffectBase(const EffectInfo& info) : info_(info), input_(allocator_), output_(allocator_) {
  WorkBlockHeap::AddUser();
}

EffectBase::~EffectBase() {
  FreeFrameMemory();
  WorkBlockHeap::RemoveUser();
}

Status EffectBase::QueryInterface(const Guid& iid, void** out) {
  if (out == nullptr) return kNoInterface;
  if (iid == IEffect::kIid || iid == IEffect::kIidAlternate) {
    *out = static_cast<IEffect*>(this);
    AddRef();
    return kOk;
  }
  *out = nullptr;
  return kNoInterface;
}

int32_t EffectBase::AddRef() { return RefCounted::AddRef(); }

int32_t EffectBase::Release() { return RefCounted::Release(); }

int32_t EffectBase::GetRefCount() { return Count(); }

Status EffectBase::Reset() {
  // The plane would otherwise be dropped without being freed.
  delete[] alpha_.bytes;
  alpha_ = {};
  return kOk;
}

Status EffectBase::DefineParameters(IParameterList* list, IParameterFactory* factory) {
  for (const NumberParameter& p : info_.parameters) {
    AddNumberParameter(list, factory, p.name, p.id, p.defaultValue, kParameterStep, p.min, p.max,
                       kDisplayRangeFromLimits, kDisplayRangeFromLimits);
  }
  return kOk;
}

Status EffectBase::Begin(IFrameHolder* output, const InputsRecord* inputs, IRenderContext*, int32_t, IRenderHost* host) {
  FreeFrameMemory();  // a frame the host never ended
  IFrame* input = FirstInputFrame(inputs);
  if (!IsUsable32BitFrame(input)) return kNoInputFrame;

  InterfacePtr<IFrameFormat> format;
  if (input->GetInterface(IFrameFormat::kIid, format.Out()) == kOk && format) format->SetOptionC(0);
  const Status status =
      host != nullptr
          ? host->PrepareOutput(kPrepareOutputPurpose, output, format.get(), kPrepareOutputFirst, kPrepareOutputSecond)
          : kNoInterface;
  IFrame* outputFrame = output != nullptr ? output->GetFrame() : nullptr;
  if (!IsUsable32BitFrame(outputFrame)) return status != kOk ? status : kNoInputFrame;

  const int32_t width = input->GetWidth();
  const int32_t height = input->GetHeight();
  if (KeepsAlpha()) SaveAlpha(input);

  const int32_t size = MemoryTotal(width, height);
  workBlock_ = WorkBlockHeap::Acquire(size);
  allocator_.Attach(workBlock_, size);

  const int64_t inputBytes = int64_t{width} * height * 4;
  auto* inputPixels = inputBytes <= std::numeric_limits<int32_t>::max()
                          ? static_cast<Pixel*>(allocator_.Alloc(static_cast<int32_t>(inputBytes)))
                          : nullptr;
  if (inputPixels != nullptr) {
    input_.SetView(inputPixels, width, height, width * 4);
    for (int32_t y = 0; y < height; ++y) std::memcpy(input_.Row(y), RowAddress(input, y), size_t(width) * 4);
  }

  const int32_t outWidth = outputFrame->GetWidth();
  const int32_t outHeight = outputFrame->GetHeight();
  const int64_t outputBytes = int64_t{outWidth} * outHeight * 4;
  // An output larger than the input is not rendered: the effects draw over the input's
  // picture, which would leave the rest of such an output undrawn.
  const bool fits = outWidth <= width && outHeight <= height;
  auto* outputPixels = fits && outputBytes <= std::numeric_limits<int32_t>::max()
                           ? static_cast<Pixel*>(allocator_.Alloc(static_cast<int32_t>(outputBytes)))
                           : nullptr;
  if (inputPixels != nullptr && outputPixels != nullptr) {
    output_.SetView(outputPixels, outWidth, outHeight, outWidth * 4);
    // A smaller output starts as the input scaled to it, so every pixel is written even
    // where an effect's copy of the input does not apply.
    if (!output_.SameBounds(input_)) ImageOps::Instance().ResampleBilinear(output_, input_);
  } else {
    // Nothing can be rendered: the output frame gets the input now, and Render and End
    // leave it alone.
    input_.Clear();
    WriteOverlap(outputFrame, width, height, [input](int32_t y) { return RowAddress(input, y); });
    frameWritten_ = true;
  }
  return status;
}

Status EffectBase::Render(IFrameHolder*, const InputsRecord* inputs, IRenderContext* context, ITiming* timing,
                          IRenderHost* host) {
  if (input_.IsEmpty() || output_.IsEmpty()) return kOk;
  passInput_ = false;
  const Status status = RenderFrame({inputs, context, timing, host});
  rendered_ = !passInput_;
  return status;
}

Status EffectBase::End(IFrameHolder* output, int32_t, int32_t, int32_t, int32_t) {
  RestoreAlpha();
  IFrame* frame = output != nullptr ? output->GetFrame() : nullptr;
  if (IsUsable32BitFrame(frame) && !frameWritten_) WriteImage(frame, rendered_ ? output_ : input_);
  FreeFrameMemory();
  return kOk;
}

int32_t EffectBase::MemoryNeeded(int32_t width, int32_t height) {
  return SaturateToInt(info_.memory.perPixel * width * height + info_.memory.fixed);
}

int32_t EffectBase::MemoryTotal(int32_t width, int32_t height) {
  return SaturateToInt(int64_t{MemoryNeeded(width, height)} + kBytesPerPixelPair * width * height +
                       kMemoryReserve);
}

Bool32 EffectBase::KeepsAlpha() { return info_.keepsAlpha ? 1 : 0; }

double EffectBase::ReadParameter(IRenderContext* context, int32_t id) const {
  double value = 0.0;
  GetNumberParameter(context, id, value);
  if (std::isnan(value)) value = 0.0;
  for (const NumberParameter& p : info_.parameters) {
    if (p.id == id) return std::clamp(value, p.min, p.max);
  }
  return value;
}

void EffectBase::SaveAlpha(IFrame* input) {
  const int32_t width = input->GetWidth();
  const int32_t height = input->GetHeight();
  alpha_.bytes = new (std::nothrow) uint8_t[static_cast<size_t>(width) * static_cast<size_t>(height)];
  if (alpha_.bytes == nullptr) return;
  alpha_.width = width;
  alpha_.height = height;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = RowAddress(input, y);
    uint8_t* saved = alpha_.bytes + int64_t{y} * width;
    for (int32_t x = 0; x < width; ++x) saved[x] = row[int64_t{x} * 4 + kAlphaByte];
  }
}

void EffectBase::RestoreAlpha() {
  if (alpha_.bytes == nullptr) return;
  if (KeepsAlpha()) {
    const ImageBuffer& image = rendered_ ? output_ : input_;
    if (!image.IsEmpty()) {
      const int32_t width = std::min(alpha_.width, image.Width());
      const int32_t height = std::min(alpha_.height, image.Height());
      for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint8_t*>(image.Row(y));
        const uint8_t* saved = alpha_.bytes + int64_t{y} * alpha_.width;
        for (int32_t x = 0; x < width; ++x) row[int64_t{x} * 4 + kAlphaByte] = saved[x];
      }
    }
  }
  delete[] alpha_.bytes;
  alpha_ = {};
}

void EffectBase::FreeFrameMemory() {
  rendered_ = false;
  passInput_ = false;
  frameWritten_ = false;
  input_.Clear();
  output_.Clear();
  allocator_.Attach(nullptr, 0);
  WorkBlockHeap::Release(std::exchange(workBlock_, nullptr));
  delete[] alpha_.bytes;
  alpha_ = {};
}

}  // namespace video::tqv
