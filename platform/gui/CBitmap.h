// A reference-counted bitmap of the editor kit, loaded from the module's bitmap resources by
// id. It starts with one reference; forget() drops one and deletes it with the last.
// UI thread only.
#pragma once

#include <cstdint>

#include "platform/gui/GuiTypes.h"
#include "platform/win32/Sync.h"

class CDrawContext;

class CBitmap {
 public:
  explicit CBitmap(int32_t resourceId);
  CBitmap(const CBitmap&) = delete;
  CBitmap& operator=(const CBitmap&) = delete;

  void remember() { platform::InterlockedIncrement(references_); }
  void forget();

  // False when the module has no such resource or it could not be decoded.
  bool isLoaded() const { return loaded_; }
  int32_t getResourceId() const { return resourceId_; }
  int32_t getWidth() const { return pixels_.width; }
  int32_t getHeight() const { return pixels_.height; }
  const CPixels& getPixels() const { return pixels_; }

  // Draws the part of the bitmap that starts at `offset` into `dest`.
  void draw(CDrawContext* context, const CRect& dest, CPoint offset = {}) const;

 private:
  ~CBitmap() = default;

  int32_t resourceId_;
  bool loaded_ = false;
  CPixels pixels_;
  platform::InterlockedCount references_{1};
};
