// Where the voice editor's pictures and controls are: the bitmap ids of the module, their
// sizes and the controls' rectangles in frame pixels. The editor and the tool that draws the
// pictures both read it.
#pragma once

#include <cstdint>

#include "platform/gui/GuiTypes.h"

namespace voice_editor_layout {

inline constexpr int32_t kEditorWidth = 380;
inline constexpr int32_t kEditorHeight = 260;

enum BitmapId : int32_t {
  kBackgroundBitmap = 1111,
  kBypassBitmap = 1104,
  kVariationSliderBitmap = 1102,
  kVariationHandleBitmap = 1103,
  kGainSliderBitmap = 1107,
  kGainHandleBitmap = 1108,
  kSplashBitmap = 1110,
  // Held by the module beside the editor's own, unused by it.
  kPlainBackgroundBitmap = 1101,
  kDarkBackgroundBitmap = 1109,
  kBypassAmberBitmap = 1105,
  kBypassRedBitmap = 1106,
};

inline constexpr int32_t kCategoryCount = 9;
// Button bitmap of each category tag (tag 1 uses 1002, tag 2 uses 1001).
inline constexpr int32_t kButtonBitmaps[kCategoryCount] = {1104, 1002, 1001, 1003, 1004, 1005, 1006, 1007, 1008};

inline constexpr int32_t kBypassWidth = 64, kBypassHeight = 13;        // one state
inline constexpr int32_t kCategoryWidth = 40, kCategoryHeight = 70;    // one state
inline constexpr int32_t kSliderWidth = 13, kSliderHeight = 70;
inline constexpr int32_t kHandleSize = 13;
inline constexpr int32_t kSplashWidth = 267, kSplashHeight = 206;

// Category buttons: tag 0 alone at the top right, then two rows of four with a pitch of 65.
inline constexpr int32_t kRowX = 20, kPitch = 65, kFirstRowY = 65, kSecondRowY = 165;
constexpr CRect ButtonRect(int32_t tag) {
  if (tag == 0) return CRect{285, 25, 285 + kBypassWidth, 25 + kBypassHeight};
  const int32_t column = (tag - 1) % 4, row = (tag - 1) / 4;
  const int32_t x = kRowX + column * kPitch, y = row == 0 ? kFirstRowY : kSecondRowY;
  return CRect{x, y, x + kCategoryWidth, y + kCategoryHeight};
}

inline constexpr int32_t kSliderTop = 65;
inline constexpr CRect kVariationSliderRect{280, kSliderTop, 280 + kSliderWidth, kSliderTop + kSliderHeight};
inline constexpr CRect kGainSliderRect{330, kSliderTop, 330 + kSliderWidth, kSliderTop + kSliderHeight};
// Rows of the handle's top edge at the two ends of its travel.
inline constexpr int32_t kHandleMinPos = kSliderTop;
// (the background height minus the handle height, plus one less than the slider top).
inline constexpr int32_t kHandleMaxPos = kSliderTop - 1 + kSliderHeight - kHandleSize;

inline constexpr CRect kSplashArea{270, 145, 380, 260};
inline constexpr CRect kSplashDisplay{4, 44, 4 + kSplashWidth, 44 + kSplashHeight};

}  // namespace voice_editor_layout
