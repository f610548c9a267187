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

// Pixels of a width x height picture; 0 for a size that is not positive (at most 2^62).
int64_t PixelCount(int32_t width, int32_t height) { return width > 0 && height > 0 ? int64_t{width} * height : 0; }

// perPixel x pixels + fixed bytes, limited to 0..2^31-1 without overflowing on the way
// (a host may ask for any size).
int32_t BytesFor(int64_t perPixel, int64_t pixels, int64_t fixed) {
  constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
  if (perPixel > 0 && pixels > kLargest / perPixel) return static_cast<int32_t>(kLargest);
  return SaturateToInt(perPixel * pixels + fixed);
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

// A view of the frame's picture, top row first, when its rows hold whole 32-bit pixels.
bool ViewFrame(IFrame* frame, ImageBuffer& image) {
  const int64_t stride = frame->IsBottomUp() ? -int64_t{frame->GetStride()} : int64_t{frame->GetStride()};
  uint8_t* top = RowAddress(frame, 0);
  if (reinterpret_cast<uintptr_t>(top) % alignof(Pixel) != 0 || stride % int64_t{sizeof(Pixel)} != 0) return false;
  image.SetView(reinterpret_cast<Pixel*>(top), frame->GetWidth(), frame->GetHeight(), static_cast<int32_t>(stride));
  return true;
}

// The bytes from the start of the frame's buffer to the end of its last stored row's pixels.
std::pair<uintptr_t, uintptr_t> FrameExtent(IFrame* frame) {
  const auto first = reinterpret_cast<uintptr_t>(frame->GetPixels());
  const uintptr_t last = first + uintptr_t(frame->GetHeight() - 1) * uintptr_t(frame->GetStride());
  return {first, last + uintptr_t(frame->GetWidth()) * 4};
}

bool FramesOverlap(IFrame* a, IFrame* b) {
  const auto [aBegin, aEnd] = FrameExtent(a);
  const auto [bBegin, bEnd] = FrameExtent(b);
  return aBegin < bEnd && bBegin < aEnd;
}

// Pixels x < width of rows y < height of `to` take the alpha byte of the frame's pixel.
void SetAlpha(ImageBuffer& to, IFrame* from, int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = RowAddress(from, y);
    Pixel* out = to.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      Pixel alpha;
      std::memcpy(&alpha, in + int64_t{x} * 4, sizeof alpha);
      out[x] = (out[x] & 0x00FFFFFFu) | (alpha & 0xFF000000u);
    }
  }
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
  return AnswerInterface(iid, out,
                         {{IEffect::kIid, static_cast<IEffect*>(this)},
                          {IEffect::kIidAlternate, static_cast<IEffect*>(this)}});
}

Status EffectBase::Reset() {
  // The plane would otherwise be dropped without being freed. A direct frame forgets the
  // input's alpha alike.
  delete[] alpha_.bytes;
  alpha_ = {};
  setsAlpha_ = false;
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
  IFrame* input = InputFrameAt(inputs, 0);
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
  ImageBuffer inputView, outputView;
  const bool direct =
      !FramesOverlap(input, outputFrame) && ViewFrame(input, inputView) && ViewFrame(outputFrame, outputView);
  if (KeepsAlpha() && !direct) SaveAlpha(input);

  const int32_t size = MemoryTotal(width, height);
  workBlock_ = WorkBlockHeap::Acquire(size);
  allocator_.Attach(workBlock_, size);

  const int64_t inputBytes = int64_t{width} * height * 4;
  auto* inputPixels = inputBytes <= std::numeric_limits<int32_t>::max()
                          ? static_cast<Pixel*>(allocator_.Alloc(static_cast<int32_t>(inputBytes)))
                          : nullptr;
  if (inputPixels != nullptr && direct) {
    input_.SetView(inputView.Pixels(), width, height, inputView.Stride());
    inputCopy_ = inputPixels;
  } else if (inputPixels != nullptr) {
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
    if (direct) {
      output_.SetView(outputView.Pixels(), outWidth, outHeight, outputView.Stride());
      inputFrame_ = input;
      outputFrame_ = outputFrame;
      setsAlpha_ = KeepsAlpha();
    } else {
      output_.SetView(outputPixels, outWidth, outHeight, outWidth * 4);
    }
    // A smaller output starts as the input scaled to it, so every pixel is written even
    // where an effect's copy of the input does not apply.
    if (!output_.SameBounds(input_)) ImageOps::Instance().ResampleBilinear(output_, input_);
  } else {
    // Nothing can be rendered: the output frame gets the input now, and Render and End
    // leave it alone.
    input_.Clear();
    inputCopy_ = nullptr;
    WriteOverlap(outputFrame, width, height, [input](int32_t y) { return RowAddress(input, y); });
    frameWritten_ = true;
  }
  return status;
}

Status EffectBase::Render(IFrameHolder*, const InputsRecord* inputs, IRenderContext* context, ITiming* timing,
                          IRenderHost* host) {
  if (input_.IsEmpty() || output_.IsEmpty()) return kOk;
  passInput_ = false;
  alphaKept_ = false;
  const Status status = RenderFrame({inputs, context, timing, host});
  rendered_ = !passInput_;
  if (outputFrame_ != nullptr) FinishOutputFrame();
  return status;
}

Status EffectBase::End(IFrameHolder* output, int32_t, int32_t, int32_t, int32_t) {
  IFrame* frame = output != nullptr ? output->GetFrame() : nullptr;
  if (outputFrame_ != nullptr) {
    // Render not called: the input as it is. A host that ends with another frame than it
    // began with gets the picture drawn into the first.
    if (!frameWritten_) FinishOutputFrame();
    if (IsUsable32BitFrame(frame) && frame != outputFrame_) WriteImage(frame, output_);
  } else {
    RestoreAlpha();
    if (IsUsable32BitFrame(frame) && !frameWritten_) WriteImage(frame, rendered_ ? output_ : input_);
  }
  FreeFrameMemory();
  return kOk;
}

ImageBuffer& EffectBase::MutableInputImage() {
  if (inputCopy_ != nullptr) {
    const int32_t width = input_.Width();
    const int32_t height = input_.Height();
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(inputCopy_ + int64_t{y} * width, input_.Row(y), size_t(width) * 4);
    input_.SetView(std::exchange(inputCopy_, nullptr), width, height, width * 4);
  }
  return input_;
}

void EffectBase::FinishOutputFrame() {
  const int32_t width = std::min(input_.Width(), output_.Width());
  const int32_t height = std::min(input_.Height(), output_.Height());
  // A picture nobody drew: the input, as End writes it for copied frames.
  if (!rendered_) WriteImage(outputFrame_, input_);
  if (setsAlpha_ && !(rendered_ && alphaKept_)) SetAlpha(output_, inputFrame_, width, height);
  alphaKept_ = false;
  frameWritten_ = true;
}

int32_t EffectBase::MemoryNeeded(int32_t width, int32_t height) {
  return BytesFor(info_.memory.perPixel, PixelCount(width, height), info_.memory.fixed);
}

int32_t EffectBase::MemoryTotal(int32_t width, int32_t height) {
  return BytesFor(kBytesPerPixelPair, PixelCount(width, height),
                  int64_t{MemoryNeeded(width, height)} + kMemoryReserve);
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
    ImageBuffer& image = rendered_ ? output_ : input_;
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
  inputFrame_ = nullptr;
  outputFrame_ = nullptr;
  inputCopy_ = nullptr;
  setsAlpha_ = false;
  input_.Clear();
  output_.Clear();
  allocator_.Attach(nullptr, 0);
  WorkBlockHeap::Release(std::exchange(workBlock_, nullptr));
  delete[] alpha_.bytes;
  alpha_ = {};
}

}  // namespace video::tqv
