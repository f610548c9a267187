// The bitmap resources of a module: Windows bitmap files (24-bit, uncompressed) compiled into
// the library and found by id, as a module's RT_BITMAP resources are. The module names its
// table once at load (SetModuleBitmaps); the kit's bitmaps load from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gui/GuiTypes.h"

struct BitmapResource {
  int32_t id;
  const unsigned char* bytes;  // the whole .bmp file
  size_t size;
};

class BitmapResources {
 public:
  virtual ~BitmapResources() = default;
  // The resource with this id, or null.
  virtual const BitmapResource* Find(int32_t id) const = 0;
};

// A fixed table of resources.
class BitmapResourceTable : public BitmapResources {
 public:
  BitmapResourceTable(const BitmapResource* entries, size_t count) : entries_(entries), count_(count) {}
  const BitmapResource* Find(int32_t id) const override;

 private:
  const BitmapResource* entries_;
  size_t count_;
};

namespace platform::gui {

// The module's resources; null until the module names them.
void SetModuleBitmaps(const BitmapResources* resources);
const BitmapResources* ModuleBitmaps();

// Decodes a bottom-up or top-down 24-bit uncompressed Windows bitmap file; false (and *out
// untouched) for anything else or for a file shorter than its headers say.
bool DecodeBitmapFile(const unsigned char* bytes, size_t size, CPixels* out);

}  // namespace platform::gui
