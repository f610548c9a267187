// Pastel Sketch (deliverable QuarlithPastelPaint): black lines where the edge filter finds
// edges, on a paper colour through which the picture shows as much as "Blend" says; the
// lines themselves are the picture scaled by the same share.
//
// Each frame first tabulates both mixes for every byte value, so a pixel costs the edge
// test and three lookups. Nothing is allocated. One host thread at a time.
#include <new>

#include "video/effects/SketchEdgeFilter.h"

namespace video::art {
namespace {

enum Id : int32_t { kPaperRed = 1, kPaperGreen, kPaperBlue, kDensity, kBlend };

constexpr ParameterSpec kParameters[] = {
    IntegerSpec(kPaperRed, u"PaperRed", 205, 1, 0, 255),
    IntegerSpec(kPaperGreen, u"PaperGreen", 127, 1, 0, 255),
    IntegerSpec(kPaperBlue, u"PaperBlue", 50, 1, 0, 255),
    NumberSpec(kDensity, u"Density", 66, 1, 0, 100),
    NumberSpec(kBlend, u"Blend", 0, 1, 0, 100),
};

class PastelSketchEffect final : public SketchEffect {
 public:
  PastelSketchEffect() : SketchEffect(Info(), kParameters) {}
  static const EffectInfo& Info();
  Status Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context, ITiming*,
                IRenderHost*) override;
};

ArtEffect* Create() { return new (std::nothrow) PastelSketchEffect(); }

const EffectInfo& PastelSketchEffect::Info() {
  static const EffectInfo info{u"Pastel Sketch", MakeGuid("{6AD2EF9E-BC15-4F13-B9E8-0A49EFA7F497}"), true, 1, Create};
  return info;
}

// 255 above 255, 0 below 0, else truncated toward zero.
uint8_t ClampToByte(double v) {
  if (v > 255.0) return 255;
  if (v < 0.0) return 0;
  return static_cast<uint8_t>(v);
}

Status PastelSketchEffect::Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context,
                                  ITiming*, IRenderHost*) {
  SetKernel();
  const int32_t gain = EdgeGain(Read(context, kDensity));
  const double paper[3] = {Read(context, kPaperBlue), Read(context, kPaperGreen), Read(context, kPaperRed)};
  const double blend = Read(context, kBlend) * kPercentScale;

  ArtFrames frames;
  if (!OpenFrames(output, inputs, frames)) return kNoInputFrame;

  // line[v]: an edge's channel of value v; onPaper[j][v]: channel j of any other pixel.
  uint8_t line[256];
  uint8_t onPaper[3][256];
  for (int v = 0; v < 256; ++v) {
    line[v] = ClampToByte(blend * v);
    for (int j = 0; j < 3; ++j) onPaper[j][v] = ClampToByte(blend * v + (1.0 - blend) * paper[j]);
  }
  auto mix = [&](const uint8_t* s, uint8_t* o) {
    for (int j = 0; j < 3; ++j) o[j] = onPaper[j][s[j]];
  };
  RunSketch(
      frames, kernel_, gain,
      [&](const uint8_t* s, uint8_t* o, bool edge, int32_t alpha) {
        if (!edge) {
          mix(s, o);
          return alpha;
        }
        for (int j = 0; j < 3; ++j) o[j] = line[s[j]];
        return int32_t{kOpaque};
      },
      [&](const uint8_t* s, uint8_t* o, BorderSide, int32_t alpha) {
        mix(s, o);
        return alpha;
      });
  return kOk;
}

}  // namespace

const EffectInfo& DeliverableEffect() { return PastelSketchEffect::Info(); }

}  // namespace video::art
