// The effect object every TQV deliverable is built on. Per output frame the host calls
// Begin, Render and End: Begin makes the input and output images (top-down, inside or
// beside a per-frame work block), Render draws the output image, End sees it into the
// host's output frame and frees the work block.
//
// Where the host's input and output frames are two frames of their own with whole-pixel
// rows, the images are views of the frames themselves: the effect reads the input frame
// and draws straight into the output frame, and Render then sets the input's alpha over
// the output when the effect keeps alpha. An effect that draws into its input image gets
// a copy of the input frame in the work block the moment it asks for it. Otherwise (the
// host hands the input frame as the output, or rows that are not whole pixels) Begin
// copies the input frame into the work block and keeps its alpha bytes, and End writes
// the output image to the frame in the frame's row order. The output's bytes are the
// same either way, and the work block is laid out alike.
//
// Allocates in Begin (the work block and the alpha plane, as the family's design asks)
// and nowhere else; Render takes memory only from the work block. The work block comes
// from the library's WorkBlockHeap, which keeps the last one for the next frame. One host
// thread at a time drives an object; references may be added and released from any thread.
//
// Whatever fails, the host gets a whole frame: when the work block cannot hold the images
// (an output much larger than the input, or memory short), or an effect cannot get its
// scratch memory, the output is the input where the two overlap and opaque black elsewhere.
#pragma once

#include <cstdint>
#include <memory>

#include "video/families/common/EffectObject.h"
#include "video/families/tqv/Allocator.h"
#include "video/families/tqv/EffectInfo.h"
#include "video/families/tqv/ImageBuffer.h"
#include "video/families/common/FrameAccess.h"
#include "video/host/EffectInterfaces.h"

namespace video::tqv {

class EffectBase : public EffectObject<IEffectWithMemory> {
 public:
  explicit EffectBase(const EffectInfo& info);
  ~EffectBase() override;

  Status QueryInterface(const Guid& iid, void** out) override;
  Status Reset() override;
  Status DefineParameters(IParameterList* list, IParameterFactory* factory) override;
  Status Begin(IFrameHolder* output, const InputsRecord* inputs, IRenderContext*, int32_t, IRenderHost* host) override;
  // Draws through RenderFrame once Begin has prepared both images. When nothing was
  // drawn (no images, or Render not called after a failed Begin) End passes the input
  // through rather than an output image nobody wrote.
  Status Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context, ITiming* timing,
                IRenderHost* host) final;
  Status End(IFrameHolder* output, int32_t, int32_t, int32_t, int32_t) override;
  // 8 x width x height + 1 MiB unless the effect's record says otherwise.
  int32_t MemoryNeeded(int32_t width, int32_t height) override;
  // MemoryNeeded + 8 x width x height + 1 MiB: the size of the per-frame work block.
  int32_t MemoryTotal(int32_t width, int32_t height) final;
  Bool32 KeepsAlpha() override;

 protected:
  struct Frame {
    const InputsRecord* inputs;
    IRenderContext* context;
    ITiming* timing;
    IRenderHost* host;
  };
  // Fills the whole output image from the input image.
  virtual Status RenderFrame(const Frame& frame) = 0;

  // The current value of parameter `id`, limited to its declared range; a value the host
  // cannot give (or gives as NaN) reads as 0 before the limits apply.
  double ReadParameter(IRenderContext* context, int32_t id) const;

  // What RenderFrame returns when it cannot draw (its scratch memory could not be had):
  // the frame then shows the input, as if nothing had been rendered.
  Status PassInputThrough() {
    passInput_ = true;
    return kOk;
  }

  // `count` items of T from the work block, starting on T's alignment (the bytes before it
  // are skipped, as pieces of other types and odd sizes may come first), or null when it
  // cannot serve them (a count too large to ask for included).
  template <typename T>
  T* AllocWork(int64_t count) {
    const int64_t bytes = count * static_cast<int64_t>(sizeof(T));
    if (count < 0 || bytes > INT32_MAX) return nullptr;
    const uintptr_t next = reinterpret_cast<uintptr_t>(allocator_.Base()) + static_cast<uintptr_t>(allocator_.Used());
    const auto skip = static_cast<int32_t>((alignof(T) - next % alignof(T)) % alignof(T));
    if (skip != 0) allocator_.Alloc(skip);
    return static_cast<T*>(allocator_.Alloc(static_cast<int32_t>(bytes)));
  }

  const ImageBuffer& InputImage() const { return input_; }
  // The input image, for effects that draw into it as a second field: a copy of the input
  // frame in the work block, never the host's frame.
  ImageBuffer& MutableInputImage();
  ImageBuffer& OutputImage() { return output_; }
  Allocator& WorkAllocator() { return allocator_; }
  // Said by RenderFrame when every output pixel within the input's bounds already holds the
  // alpha byte of the input pixel at its place: the pass setting the input's alpha over the
  // output is then left out for this frame.
  void OutputKeepsInputAlpha() { alphaKept_ = true; }

 private:
  struct AlphaPlane {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* bytes = nullptr;
  };

  void SaveAlpha(IFrame* input);
  void RestoreAlpha();
  // Direct frames: what End writes for copied frames, set in the output frame now.
  void FinishOutputFrame();
  void FreeFrameMemory();

  const EffectInfo& info_;
  AlphaPlane alpha_;
  // The work block and its allocator come before the images, which are views into it.
  uint8_t* workBlock_ = nullptr;
  BumpAllocator allocator_;
  ImageBuffer input_;
  ImageBuffer output_;
  bool rendered_ = false;      // Render drew the output image of this frame
  bool passInput_ = false;     // Render gave up and asked for the input to be shown
  bool frameWritten_ = false;  // the output frame holds this frame's result already
  // Direct frames (the images are views of the host's frames): the frames, and the input
  // image's place in the work block while the image is a view of the input frame.
  IFrame* inputFrame_ = nullptr;
  IFrame* outputFrame_ = nullptr;
  Pixel* inputCopy_ = nullptr;
  bool setsAlpha_ = false;  // the input's alpha goes over the output (Reset drops it, as the plane)
  bool alphaKept_ = false;  // this frame's rendering wrote the input's alpha itself
};

}  // namespace video::tqv
