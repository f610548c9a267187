// Calls through which our hosts drive an editor opened without a window (effEditOpen with a
// null parent) and read what it drew: the dispatcher's effVendorSpecific opcode with index
// kEditorHostCall, value one of EditorHostCall and ptr as named there. The dispatcher
// answers 1 when the open editor handled the call, else 0.
#pragma once

#include <cstdint>

#include "platform/vst2/VstInterface.h"

constexpr int32_t kEditorHostCall = FourCharCode('E', 'd', 'H', 'c');

enum EditorHostCall : intptr_t {
  kEditorMouseDown = 1,  // ptr: EditorPoint, the left button pressed there
  kEditorMouseMove = 2,  // ptr: EditorPoint, the pointer moved there
  kEditorMouseUp = 3,    // ptr: EditorPoint, the left button released there
  kEditorPicture = 4,    // ptr: EditorPicture, filled with the editor's last drawn picture
};

struct EditorPoint {
  int32_t x;
  int32_t y;
};

// Pixels 0xAARRGGBB, rows top-down; valid until the next call into the editor.
struct EditorPicture {
  const uint32_t* pixels;
  int32_t width;
  int32_t height;
};
