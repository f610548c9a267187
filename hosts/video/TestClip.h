// Frames of a generated test clip: eight colour bars, a square that moves 4 pixels per
// frame, and alpha rising from left to right. Interlaced frames show the even rows half
// a frame later than the odd rows.
#pragma once

#include <memory>

#include "hosts/video/HostFrame.h"

namespace videohost {

std::unique_ptr<HostFrame> MakeTestClipFrame(const FrameLayout& layout, int64_t frame, bool interlaced);

}  // namespace videohost
