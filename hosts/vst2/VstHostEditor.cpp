// The host's side of a plug-in's editor: open and close, idle calls, and for an editor opened
// offscreen the mouse input and the picture, through our vendor-specific editor calls.
#include <algorithm>

#include "hosts/vst2/VstHost.h"
#include "platform/vst2/EditorHostCalls.h"

namespace vsthost {

void Plugin::RecordAutomation(int32_t index, float value) {
  ++record_.automateCalls;
  record_.lastAutomatedIndex = index;
  record_.lastAutomatedValue = value;
  record_.automations.push_back({index, value});
}

bool Plugin::OpenEditor(void* parent) const { return Dispatch(effEditOpen, 0, 0, parent) != 0; }
void Plugin::CloseEditor() const { Dispatch(effEditClose); }
void Plugin::IdleEditor() const { Dispatch(effEditIdle); }

bool Plugin::EditorSize(int* width, int* height) const {
  ERect* rect = nullptr;
  if (Dispatch(effEditGetRect, 0, 0, &rect) == 0 || rect == nullptr) return false;
  *width = rect->right - rect->left;
  *height = rect->bottom - rect->top;
  return true;
}

// The mouse call travels in the value argument and the point through the pointer, which refers to
// a local and so is valid only until Dispatch returns.
bool Plugin::EditorMouse(intptr_t call, int x, int y) const {
  EditorPoint point{x, y};
  return Dispatch(effVendorSpecific, kEditorHostCall, call, &point) != 0;
}

bool Plugin::EditorClick(int x, int y) const {
  // The release is sent only when the press was taken.
  return EditorMouse(kEditorMouseDown, x, y) && EditorMouse(kEditorMouseUp, x, y);
}

bool Plugin::EditorDrag(int fromX, int fromY, int toX, int toY, int steps) const {
  // At least one step keeps the division below defined and sends a move to the end point.
  steps = std::max(steps, 1);
  bool taken = EditorMouse(kEditorMouseDown, fromX, fromY);
  // Each point is worked out from the start, so rounding does not build up and the last lands
  // exactly on the target: 0 to 10 in 4 steps gives 2, 5, 7, 10.
  for (int i = 1; taken && i <= steps; ++i)
    taken = EditorMouse(kEditorMouseMove, fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
  return taken && EditorMouse(kEditorMouseUp, toX, toY);
}

Plugin::Picture Plugin::EditorPicture() const {
  // The idle call comes first so that pending changes are drawn before the pixels are copied.
  IdleEditor();
  ::EditorPicture picture{};
  Picture out;
  if (Dispatch(effVendorSpecific, kEditorHostCall, kEditorPicture, &picture) == 0 || picture.pixels == nullptr)
    return out;
  out.width = picture.width;
  out.height = picture.height;
  out.pixels.assign(picture.pixels, picture.pixels + static_cast<size_t>(picture.width) * picture.height);
  return out;
}

}  // namespace vsthost
