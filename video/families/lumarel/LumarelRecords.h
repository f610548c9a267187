// The records that cross between the Lumarel adapter and the Lumarel support library, and
// the callback the library calls during its settings dialog. Shared by the adapter and by
// the stand-in library the tests load, so both sides read the same layouts.
//
// Layouts (x86-64, natural alignment; the library's own 32-bit builds had 32-bit pointers
// and strides, widened here to the pointer size):
//   RenderInputRecord   0 index, 4 format, 8 pixels, 16 stride, 24 width, 28 height; 32 bytes
//   RenderOutputRecord  0 format, 8 pixels, 16 stride, 24 width, 28 height; 32 bytes
//   RenderInfoRecord    0 framesPerSecond, 8 position, 16 one, 20 fieldFlags; 24 bytes
//   PreviewInfoRecord   0 fps, 8 lengthSeconds, 16 aspect, 24 flags, 28 reserved; 32 bytes
//   PreviewRequest      0 flags, 4 input, 8 width, 12 height, 16 time, 24 format,
//                       32 buffer, 40 bufferStride, 48 firstRow; 56 bytes
// Pixel rows: `pixels` is the address of the top picture row; `stride` is the signed byte
// distance from one picture row to the one below it (negative when the rows run toward
// lower addresses, as in a bottom-up frame).
#pragma once

#include <cstddef>
#include <cstdint>

namespace video::lumarel {

struct RenderInputRecord {
  int32_t index = 0;        // 0 or 1
  int32_t format = 0;       // format code
  uint8_t* pixels = nullptr;
  intptr_t stride = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct RenderOutputRecord {
  int32_t format = 0;
  uint8_t* pixels = nullptr;
  intptr_t stride = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Field flags of a render pass.
constexpr int32_t kWholeFrame = 0;
constexpr int32_t kFieldFlagA = 4;
constexpr int32_t kFieldFlagB = 8;

struct RenderInfoRecord {
  double framesPerSecond = 0.0;
  double position = 0.0;       // share of the clip elapsed
  float one = 1.0f;            // always 1.0
  int32_t fieldFlags = kWholeFrame;
};

// Flags of PreviewInfoRecord.
constexpr int32_t kPreviewSingleInput = 1;

struct PreviewInfoRecord {
  double fps = 0.0;
  double lengthSeconds = 0.0;
  double aspect = 0.0;         // 1.125 above 26 frames per second, else 1.25
  int32_t flags = 0;           // kPreviewSingleInput for the one-input effect
  int32_t reserved = 0;
};

// Flags of PreviewRequest.
constexpr int32_t kRequestSize = 2;      // compute (code 3) or check (code 4) the preview size
constexpr int32_t kRequestTime = 4;      // the time field is valid
constexpr int32_t kRequestFormat = 8;    // report the pixel format
constexpr int32_t kRequestPixels = 16;   // copy pixels into the buffer

// Codes the library passes to the notify callback.
constexpr int32_t kNotifyOk = 1;
constexpr int32_t kNotifyCancel = 2;
constexpr int32_t kNotifyPreviewSize = 3;
constexpr int32_t kNotifyPreviewPixels = 4;

struct PreviewRequest {
  int32_t flags = 0;
  int32_t input = 0;           // 0 or 1; read only by the two-input effect
  int32_t width = 0;           // of the preview image
  int32_t height = 0;
  double time = 0.0;           // share of the clip, 0 = start, 1 = end
  int32_t format = 0;
  uint8_t* buffer = nullptr;   // the library's destination rows
  intptr_t bufferStride = 0;   // bytes from one destination row to the next
  int32_t firstRow = 0;        // first preview row to deliver
};

// The adapter's function the library calls during the settings dialog.
using NotifyCallbackFunction = int32_t (*)(void* gui, int32_t code, PreviewRequest* request);

static_assert(sizeof(void*) != 8 || (sizeof(RenderInputRecord) == 32 && offsetof(RenderInputRecord, stride) == 16));
static_assert(sizeof(void*) != 8 || (sizeof(RenderOutputRecord) == 32 && offsetof(RenderOutputRecord, pixels) == 8));
static_assert(sizeof(RenderInfoRecord) == 24 && offsetof(RenderInfoRecord, fieldFlags) == 20);
static_assert(sizeof(PreviewInfoRecord) == 32 && offsetof(PreviewInfoRecord, flags) == 24);
static_assert(sizeof(void*) != 8 || (sizeof(PreviewRequest) == 56 && offsetof(PreviewRequest, buffer) == 32 &&
                                     offsetof(PreviewRequest, firstRow) == 48));

}  // namespace video::lumarel
