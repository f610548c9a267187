// LineDrawing (deliverable QuarlithLineDrawing): pen-coloured lines where the edge filter
// finds edges, paper colour everywhere else. The border takes the paper colour, its
// bottom rows and right column in the paper's blue on all three channels.
//
// Nothing is allocated. One host thread at a time.
#include <new>

#include "video/effects/SketchEdgeFilter.h"

namespace video::art {
namespace {

enum Id : int32_t { kPaperRed = 1, kPaperGreen, kPaperBlue, kPenRed, kPenGreen, kPenBlue, kDensity };

constexpr ParameterSpec kParameters[] = {
    IntegerSpec(kPaperRed, u"PaperRed", 205, 1, 0, 255),  IntegerSpec(kPaperGreen, u"PaperGreen", 127, 1, 0, 255),
    IntegerSpec(kPaperBlue, u"PaperBlue", 50, 1, 0, 255), IntegerSpec(kPenRed, u"PenRed", 205, 1, 0, 255),
    IntegerSpec(kPenGreen, u"PenGreen", 127, 1, 0, 255),  IntegerSpec(kPenBlue, u"PenBlue", 50, 1, 0, 255),
    NumberSpec(kDensity, u"Density", 66, 1, 0, 100),
};

class LineDrawingEffect final : public SketchEffect {
 public:
  LineDrawingEffect() : SketchEffect(Info(), kParameters) {}
  static const EffectInfo& Info();
  Status Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context, ITiming*,
                IRenderHost*) override;
};

ArtEffect* Create() { return new (std::nothrow) LineDrawingEffect(); }

const EffectInfo& LineDrawingEffect::Info() {
  static const EffectInfo info{u"LineDrawing", MakeGuid("{5AB24452-0031-407A-9DB1-A7DD7257785A}"), true, 1, Create};
  return info;
}

// A colour in the frame's byte order: blue, green, red.
struct Colour {
  uint8_t bytes[3];
};

Status LineDrawingEffect::Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context,
                                 ITiming*, IRenderHost*) {
  SetKernel();
  const int32_t gain = EdgeGain(Read(context, kDensity));
  auto byte = [&](Id id) { return static_cast<uint8_t>(Read(context, id)); };
  const Colour paper{{byte(kPaperBlue), byte(kPaperGreen), byte(kPaperRed)}};
  const Colour pen{{byte(kPenBlue), byte(kPenGreen), byte(kPenRed)}};
  const Colour paperBlue{{paper.bytes[0], paper.bytes[0], paper.bytes[0]}};
  const int32_t paperAverage = (paper.bytes[0] + paper.bytes[1] + paper.bytes[2]) / 3;

  ArtFrames frames;
  if (!OpenFrames(output, inputs, frames)) return kNoInputFrame;
  auto put = [](uint8_t* o, const Colour& c) {
    o[0] = c.bytes[0];
    o[1] = c.bytes[1];
    o[2] = c.bytes[2];
  };
  RunSketch(
      frames, kernel_, gain,
      [&](const uint8_t*, uint8_t* o, bool edge, int32_t alpha) {
        put(o, edge ? pen : paper);
        return edge ? int32_t{kOpaque} : alpha;
      },
      [&](const uint8_t*, uint8_t* o, BorderSide side, int32_t) {
        put(o, side == BorderSide::kTopOrLeft ? paper : paperBlue);
        return paperAverage;
      });
  return kOk;
}

}  // namespace

const EffectInfo& DeliverableEffect() { return LineDrawingEffect::Info(); }

}  // namespace video::art
