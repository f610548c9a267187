// A frame of the test host: pixels in a buffer it owns, with any row stride, stored
// top-down or bottom-up, 32 bits per pixel (B, G, R, A) or another depth for testing
// refusals. Pixel access here is by picture row (0 = top) whatever the storage order.
//
// What the frame reports about itself, in this host's meaning:
// - GetPixelFormat: 8 for 32-bit B,G,R,A, 4 for 24-bit B,G,R, 1 for 16-bit, 0 for any
//   other depth (a test may set another code).
// - IsInterlaced and GetFieldOrder: 0 unless set; an output prepared from an input takes
//   the input's.
// - DescribeBitmap: a Windows bitmap information header of the frame as it is stored:
//   size 40, width, height positive for a bottom-up frame and negative for a top-down
//   one (the Windows convention), 1 plane, the bit count, no compression, and the image
//   size |stride| x height.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "hosts/video/HostObject.h"

namespace videohost {

struct FrameLayout {
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowPadding = 0;  // bytes after each row's pixels
  bool bottomUp = false;
  int32_t bitsPerPixel = 32;
};

class HostFrame final : public video::IFrame {
 public:
  // The format a frame hands out through GetInterface: the options the plug-in sets, and
  // the picture size the host prepares an output for.
  class Format final : public video::IFrameFormat {
   public:
    explicit Format(const HostFrame& frame) : frame_(frame) {}
    VIDEOHOST_REFCOUNTED
    VIDEOHOST_UNUSED(3)
    int32_t GetFormatKind() override { return kind; }
    VIDEOHOST_UNUSED(5) VIDEOHOST_UNUSED(6)
    VIDEOHOST_UNUSED(7) VIDEOHOST_UNUSED(8) VIDEOHOST_UNUSED(9) VIDEOHOST_UNUSED(10)
    int32_t GetFieldMode() override { return fieldMode_; }
    VIDEOHOST_UNUSED(12) VIDEOHOST_UNUSED(13) VIDEOHOST_UNUSED(14)
    VIDEOHOST_UNUSED(15) VIDEOHOST_UNUSED(16) VIDEOHOST_UNUSED(17) VIDEOHOST_UNUSED(18)
    Status SetOptionA(int32_t value) override { return Store(0, value); }
    VIDEOHOST_UNUSED(20)
    Status SetOptionB(int32_t value) override { return Store(1, value); }
    Status SetOptionC(int32_t value) override { return Store(2, value); }

    const HostFrame& Frame() const { return frame_; }
    // Option values as set, -1 while unset (A, B, C).
    int32_t Option(int index) const { return options_[index]; }
    // What GetFieldMode answers: 1 keeps the interlaced fields apart; 0 by default.
    void SetFieldMode(int32_t mode) { fieldMode_ = mode; }
    // What GetFormatKind answers.
    int32_t kind = 0;

   private:
    void* Find(const Guid& iid) { return iid == kIid ? this : nullptr; }
    Status Store(int index, int32_t value) {
      options_[index] = value;
      return video::kOk;
    }
    HostRefCount refs_;
    const HostFrame& frame_;
    int32_t options_[3] = {-1, -1, -1};
    int32_t fieldMode_ = 0;
  };

  explicit HostFrame(const FrameLayout& layout);
  HostFrame(const HostFrame&) = delete;
  HostFrame& operator=(const HostFrame&) = delete;

  VIDEOHOST_REFCOUNTED
  VIDEOHOST_UNUSED(3)
  int32_t GetWidth() override { return report_.width.value_or(view_ ? view_->width : layout_.width); }
  int32_t GetHeight() override { return report_.height.value_or(view_ ? view_->height : layout_.height); }
  VIDEOHOST_UNUSED(6)
  int32_t GetStride() override { return report_.stride.value_or(view_ ? view_->stride : stride_); }
  VIDEOHOST_UNUSED(8)
  VIDEOHOST_UNUSED(9)
  uint8_t* GetPixels() override;
  VIDEOHOST_UNUSED(11)
  int32_t GetBitsPerPixel() override { return report_.bitsPerPixel.value_or(layout_.bitsPerPixel); }
  int32_t GetPixelFormat() override;
  // A transformed view is stored top-down.
  video::Bool32 IsBottomUp() override { return !view_ && layout_.bottomUp ? 1 : 0; }
  VIDEOHOST_UNUSED(15) VIDEOHOST_UNUSED(16)
  int32_t IsInterlaced() override { return interlaced_; }
  int32_t GetFieldOrder() override { return fieldOrder_; }
  VIDEOHOST_UNUSED(19)
  Status DescribeBitmap(video::BitmapInfoHeader* out) override;
  Status GetInterface(const Guid& iid, void** out) override;
  // Copies the picture into a frame of the same size and depth; the mode is recorded.
  Status CopyTo(video::IFrame* destination, int32_t mode) override;
  // This host's meaning: the frame then reports trunc(w x scaleX) x trunc(h x scaleY) and
  // serves a nearest-neighbour scaled view of its picture, moved right by shiftX and down
  // by shiftY of the new size (outside the picture black); its own buffer stays as it
  // was. Each call replaces the previous view.
  Status Transform(double scaleX, double scaleY, double shiftX, double shiftY) override;
  VIDEOHOST_UNUSED(24) VIDEOHOST_UNUSED(25) VIDEOHOST_UNUSED(26)
  VIDEOHOST_UNUSED(27) VIDEOHOST_UNUSED(28) VIDEOHOST_UNUSED(29) VIDEOHOST_UNUSED(30)
  VIDEOHOST_UNUSED(31) VIDEOHOST_UNUSED(32) VIDEOHOST_UNUSED(33) VIDEOHOST_UNUSED(34)
  VIDEOHOST_UNUSED(35)
  Status Lock() override { return video::kOk; }

  const FrameLayout& Layout() const { return layout_; }
  int32_t Width() const { return layout_.width; }
  int32_t Height() const { return layout_.height; }
  int32_t Stride() const { return stride_; }
  // 24- and 32-bit frames: the pixel of picture row y, column x (0xAARRGGBB; a 24-bit
  // pixel reads with alpha 255 and is written without it).
  uint32_t PixelAt(int32_t x, int32_t y) const;
  void SetPixel(int32_t x, int32_t y, uint32_t pixel);
  void Fill(uint32_t pixel);
  // Picture row y (0 = top), as stored.
  uint8_t* PictureRow(int32_t y);
  const uint8_t* PictureRow(int32_t y) const;
  // The same picture in another layout: any depth to the same depth, and 24-bit to
  // 32-bit (opaque) or 32-bit to 24-bit (alpha dropped); other depths stay blank.
  std::unique_ptr<HostFrame> CopyAs(const FrameLayout& layout) const;
  // Bytes of the buffer outside the rows' pixels (padding) keep this value.
  static constexpr uint8_t kPaddingByte = 0xA5;
  bool PaddingIntact() const;

  // Host pixel format codes.
  static constexpr int32_t kFormat16Bit = 1;
  static constexpr int32_t kFormat24Bit = 4;
  static constexpr int32_t kFormat32Bit = 8;
  // Another code for GetPixelFormat than the depth's.
  void SetPixelFormat(int32_t code) { pixelFormat_ = code; }
  // What IsInterlaced and GetFieldOrder answer.
  void SetInterlaced(int32_t interlaced, int32_t fieldOrder) {
    interlaced_ = interlaced;
    fieldOrder_ = fieldOrder;
  }
  int32_t Interlaced() const { return interlaced_; }
  int32_t FieldOrder() const { return fieldOrder_; }

  // What a careless host's frame might report instead of its own layout: each value set
  // replaces the frame's answer, and `noPixels` makes GetPixels answer null. The buffer
  // stays as it is, so a plug-in that believes the report reaches outside it. The host
  // itself does not copy from or into such a frame.
  struct Report {
    std::optional<int32_t> width, height, stride, bitsPerPixel;
    bool noPixels = false;
    bool Any() const { return width || height || stride || bitsPerPixel || noPixels; }
  };
  void Misreport(const Report& report) { report_ = report; }
  bool Misreported() const { return report_.Any(); }

  const Format& FrameFormat() const { return format_; }
  void SetFieldMode(int32_t mode) { format_.SetFieldMode(mode); }
  Format& FrameFormat() { return format_; }
  // Modes of the CopyTo calls made on this frame, in order.
  const std::vector<int32_t>& CopyModes() const { return copyModes_; }
  bool Transformed() const { return view_ != nullptr; }
  // References the plug-in holds on the frame and its format.
  int32_t OutstandingReferences() const { return RefCount() + format_.RefCount(); }

 private:
  void* Find(const Guid&) { return nullptr; }

  struct View {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    std::vector<uint8_t> pixels;
  };

  HostRefCount refs_;
  FrameLayout layout_;
  int32_t stride_ = 0;
  std::vector<uint8_t> pixels_;
  Format format_{*this};
  std::vector<int32_t> copyModes_;
  std::unique_ptr<View> view_;
  Report report_;
  int32_t pixelFormat_ = -1;  // -1: the depth's code
  int32_t interlaced_ = 0;
  int32_t fieldOrder_ = 0;
};

// Holds the frame of one input or of the output; the output's is made by PrepareOutput.
class HostFrameHolder final : public video::IFrameHolder {
 public:
  VIDEOHOST_REFCOUNTED
  VIDEOHOST_UNUSED(3)
  video::IFrame* GetFrame() override { return frame_; }

  void Borrow(HostFrame* frame) {
    owned_.reset();
    frame_ = frame;
  }
  void Own(std::unique_ptr<HostFrame> frame) {
    owned_ = std::move(frame);
    frame_ = owned_.get();
  }
  HostFrame* Frame() const { return frame_; }
  std::unique_ptr<HostFrame> TakeOwned() {
    frame_ = nullptr;
    return std::move(owned_);
  }

 private:
  void* Find(const Guid&) { return nullptr; }
  HostRefCount refs_;
  HostFrame* frame_ = nullptr;
  std::unique_ptr<HostFrame> owned_;
};

}  // namespace videohost
