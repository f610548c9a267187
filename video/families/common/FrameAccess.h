// Addressing the pixels of a host frame by picture row: row 0 is always the top of the
// picture, whatever order the frame stores its rows in. No bounds are checked. Also the
// input frames of a render call and the output every family prepares from a frame's format.
#pragma once

#include <climits>
#include <cstdint>

#include "video/families/common/InterfacePtr.h"
#include "video/host/HostInterfaces.h"

namespace video {

// What every family hands PrepareOutput: the host's purpose identifier and its two values.
constexpr Guid kPrepareOutputPurpose = MakeGuid("{85935AD3-4D52-4B64-B3CB-1E43BFF0B411}");
constexpr int32_t kPrepareOutputFirst = 512;
constexpr int32_t kPrepareOutputSecond = 64;

// The frame of input holder `index`; null when the record, the holder or its frame is missing.
inline IFrame* InputFrameAt(const InputsRecord* inputs, int32_t index = 0) {
  if (inputs == nullptr || inputs->holders == nullptr || index < 0 || index >= inputs->count ||
      inputs->holders[index] == nullptr)
    return nullptr;
  return inputs->holders[index]->GetFrame();
}

// Prepares the output holder with the format of `input` (no format when the frame has none):
// kNoInputFrame without an input frame, kNoInterface without a host.
inline Status PrepareOutputFrom(IFrame* input, IFrameHolder* output, IRenderHost* host) {
  if (input == nullptr) return kNoInputFrame;
  InterfacePtr<IFrameFormat> format;
  input->GetInterface(IFrameFormat::kIid, format.Out());
  if (host == nullptr) return kNoInterface;
  return host->PrepareOutput(kPrepareOutputPurpose, output, format.get(), kPrepareOutputFirst, kPrepareOutputSecond);
}

inline uint8_t* RowAddress(IFrame* frame, int32_t y) {
  const int64_t row = frame->IsBottomUp() ? int64_t{frame->GetHeight()} - 1 - y : int64_t{y};
  return frame->GetPixels() + row * frame->GetStride();
}

inline uint8_t* PixelAddress(IFrame* frame, int32_t x, int32_t y) {
  return RowAddress(frame, y) + int64_t{x} * (frame->GetBitsPerPixel() / 8);
}

// Rows of `rowBytes` bytes each (positive) stored `stride` bytes apart, `height` of them:
// whether the stride holds a row and the rows together fit the 32-bit byte counts of the
// interface. A frame beyond that reports a size no buffer of its host can have, and every
// byte count made from it would overflow.
inline bool RowsFit(int64_t rowBytes, int32_t stride, int32_t height) {
  return height > 0 && stride >= rowBytes && int64_t{stride} * height <= INT32_MAX;
}

// A frame the 32-bit pixel code can read and write: it has pixels, 32 bits per pixel, a
// positive size, rows at least as long as its width, and rows that fit (RowsFit).
inline bool IsUsable32BitFrame(IFrame* frame) {
  if (frame == nullptr) return false;
  return frame->GetPixels() != nullptr && frame->GetBitsPerPixel() == 32 && frame->GetWidth() > 0 &&
         RowsFit(int64_t{frame->GetWidth()} * 4, frame->GetStride(), frame->GetHeight());
}

}  // namespace video
