// Frames that look like filmed footage, for the video benchmarks: a landscape (sky with a
// sun, hills of textured ground, dark tree shapes) with film grain, panned 3 pixels a frame,
// its brightness wavering by up to 2 % from frame to frame as a lamp or shutter flicker
// would. Opaque, stored top-down, 32 bits (B, G, R, A). Deterministic.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hosts/video/HostFrame.h"

namespace videobench {

class NaturalClip {
 public:
  // `count` frames of width x height; frame f of a longer timeline is picture f % count.
  NaturalClip(int32_t width, int32_t height, int32_t count);

  int32_t Count() const { return static_cast<int32_t>(frames_.size()); }
  videohost::HostFrame* Frame(int64_t index) const { return frames_[static_cast<size_t>(index % Count())].get(); }
  // The picture's pixels as one top-down array (for filters that take plain buffers).
  const uint32_t* Pixels(int64_t index) const {
    return reinterpret_cast<const uint32_t*>(Frame(index)->PictureRow(0));
  }

 private:
  std::vector<std::unique_ptr<videohost::HostFrame>> frames_;
};

}  // namespace videobench
