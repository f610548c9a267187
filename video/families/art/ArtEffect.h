// The effect object of the art family (Pastel Sketch, LineDrawing, Metallic, ColorBalance,
// Color Cycle): the strobe family's object without a source clip. The nine IEffect
// operations and IEffectCapabilities; Render works on the host's current input frame and
// draws straight into the output frame.
//
// Frames of 24 and 32 bits per pixel are drawn, each stepped by its own pixel size, with
// alpha written only into a frame that has it (opaque when the input has none); a frame
// of any other depth is refused and nothing is drawn.
//
// Nothing is allocated per frame. One host thread at a time drives an object; references
// may be added and released from any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "video/families/common/HostFrameView.h"
#include "video/families/common/ParameterTable.h"
#include "video/families/common/EffectObject.h"
#include "video/families/common/FrameAccess.h"
#include "video/host/EffectInterfaces.h"

namespace video::art {

class ArtEffect;

// What an art deliverable tells the host about its one effect.
struct EffectInfo {
  const char16_t* name;
  Guid classId;
  bool setsInteger;  // calls SetInteger(0) while registering
  int32_t kind;      // SetKind(kind, 0, 0)
  ArtEffect* (*create)();
};

// The effect of this deliverable, defined by the deliverable's effect file.
const EffectInfo& DeliverableEffect();


// Parameters read as 0..100 become 0..0.999.
constexpr double kPercentScale = 0.00999;
constexpr uint8_t kOpaque = 255;

// The input and output frames of one render and the picture area both cover.
struct ArtFrames {
  HostFrameView in;
  HostFrameView out;
  int32_t width = 0;
  int32_t height = 0;
};

class ArtEffect : public EffectObject<IEffect, IEffectCapabilities> {
 public:
  ArtEffect(const EffectInfo& info, std::span<const ParameterSpec> parameters);

  Status QueryInterface(const Guid& iid, void** out) override;
  Status Reset() override;
  Status DefineParameters(IParameterList* list, IParameterFactory* factory) override;
  Status Begin(IFrameHolder* output, const InputsRecord* inputs, IRenderContext*, int32_t, IRenderHost* host) override;
  Status End(IFrameHolder*, int32_t, int32_t, int32_t, int32_t) override;

  Bool32 SupportsFeature(const Guid&) override;
  int32_t GetOptionCount(int32_t) override;
  double GetOptionValue(int32_t) override;
  int32_t GetOptionFlags(int32_t) override;

 protected:
  ~ArtEffect() override = default;

  // The parameter's current value, limited to its declared range; 0 when it cannot be read.
  double Read(IRenderContext* context, int32_t id) const;
  // The first input holder's frame, or null.
  static IFrame* InputFrame(const InputsRecord* inputs);
  // The frames of this render; false (draw nothing) when either is missing or has no
  // pixels, an empty size or a depth other than 24 or 32 bits.
  static bool OpenFrames(IFrameHolder* output, const InputsRecord* inputs, ArtFrames& frames);

 private:
  const EffectInfo& info_;
  std::span<const ParameterSpec> parameters_;
};

// Calls rule(inputPixel, outputPixel) for every pixel of the common area, rows top to
// bottom; the rule writes the three colour bytes, the alpha byte is the input's.
// Instantiated for each pair of pixel sizes, so the steps are constants in the loop.
template <int InBytes, int OutBytes, typename Rule>
void ForEachPixelAt(const ArtFrames& frames, Rule& rule) {
  for (int32_t y = 0; y < frames.height; ++y) {
    const uint8_t* s = frames.in.Row(y);
    uint8_t* o = frames.out.Row(y);
    for (int32_t x = 0; x < frames.width; ++x, s += InBytes, o += OutBytes) {
      rule(s, o);
      if constexpr (OutBytes == 4) o[3] = InBytes == 4 ? s[3] : kOpaque;
    }
  }
}

template <typename Rule>
void ForEachPixel(const ArtFrames& frames, Rule rule) {
  const bool in32 = frames.in.bytesPerPixel == 4;
  const bool out32 = frames.out.bytesPerPixel == 4;
  if (in32 && out32) ForEachPixelAt<4, 4>(frames, rule);
  else if (in32) ForEachPixelAt<4, 3>(frames, rule);
  else if (out32) ForEachPixelAt<3, 4>(frames, rule);
  else ForEachPixelAt<3, 3>(frames, rule);
}

}  // namespace video::art
