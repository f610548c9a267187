// The kit's draw context: draws into a frame's 32-bit offscreen picture, clipped to it.
#pragma once

#include <cstdint>

#include "platform/gui/GuiTypes.h"

class CDrawContext {
 public:
  explicit CDrawContext(CPixels* target) : target_(target) {}

  // Copies the part of `source` that starts at `offset` into `dest` (as much as both hold).
  void drawPixels(const CPixels& source, const CRect& dest, CPoint offset);
  void fillRect(const CRect& rect, uint32_t color);

 private:
  CPixels* target_;
};
