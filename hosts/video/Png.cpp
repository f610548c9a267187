/*
 * Converts between frames and PNG files with libpng's simplified API. Both directions go through a
 * tightly packed, top-down buffer, and PictureRow finds each row in the frame, so padding and
 * storage order never reach the file. Failures are reported through the error text and a null or
 * false result.
 */
#include "hosts/video/Png.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace videohost {

std::unique_ptr<HostFrame> ReadPng(const std::string& path, const FrameLayout& layout, std::string& error) {
  png_image image;
  // Libpng expects a zeroed structure with its version set before the read begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = path + ": " + image.message;
    return nullptr;
  }
  // Must be set before PNG_IMAGE_SIZE, which depends on it; libpng then converts the file's own
  // pixel format to 4 bytes per pixel.
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    error = path + ": " + image.message;
    png_image_free(&image);
    return nullptr;
  }
  FrameLayout target = layout;
  target.width = static_cast<int32_t>(image.width);
  target.height = static_cast<int32_t>(image.height);
  // Overrides the caller's depth, because the rows copied below hold 4 bytes per pixel.
  target.bitsPerPixel = 32;
  auto frame = std::make_unique<HostFrame>(target);
  const size_t rowBytes = static_cast<size_t>(image.width) * 4;
  for (int32_t y = 0; y < target.height; ++y) std::memcpy(frame->PictureRow(y), pixels.data() + y * rowBytes, rowBytes);
  return frame;
}

bool WritePng(const std::string& path, const HostFrame& frame, std::string& error) {
  const int32_t bits = frame.Layout().bitsPerPixel;
  if ((bits != 32 && bits != 24) || frame.Width() <= 0 || frame.Height() <= 0) {
    error = path + ": only 24- and 32-bit frames with pixels are written";
    return false;
  }
  // A 24-bit frame 5 pixels wide gives 15 bytes, with no rounding up; the stride of 0 passed to
  // libpng below means packed rows.
  const size_t rowBytes = static_cast<size_t>(frame.Width()) * static_cast<size_t>(bits / 8);
  std::vector<uint8_t> pixels(rowBytes * static_cast<size_t>(frame.Height()));
  for (int32_t y = 0; y < frame.Height(); ++y) std::memcpy(pixels.data() + y * rowBytes, frame.PictureRow(y), rowBytes);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(frame.Width());
  image.height = static_cast<png_uint_32>(frame.Height());
  image.format = bits == 32 ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) {
    error = path + ": " + image.message;
    return false;
  }
  return true;
}

}  // namespace videohost
