// Frames to and from PNG files (8-bit RGBA), through libpng.
#pragma once

#include <memory>
#include <string>

#include "hosts/video/HostFrame.h"

namespace videohost {

// Reads a PNG into a 32-bit frame stored in `layout` (its size comes from the file).
std::unique_ptr<HostFrame> ReadPng(const std::string& path, const FrameLayout& layout, std::string& error);
// Writes a 32-bit frame's picture, alpha included.
bool WritePng(const std::string& path, const HostFrame& frame, std::string& error);

}  // namespace videohost
