/*
 * Renders a straight beam by reducing the user's settings to one Strike and handing it to
 * RenderStrike along with the work allocator, the input and the output. RenderFrame keeps nothing
 * between calls: each frame reads the parameters again and rebuilds the strike from the output
 * size.
 */
#include "video/effects/LaserEffect.h"

#include <cmath>
#include <new>

#include "video/effects/Strike.h"
#include "video/families/common/EffectTime.h"

namespace video::effects {
namespace {

constexpr double kPercent = 0.01;
constexpr double kTurnsPerDegree = 0.002777777777777778;
constexpr double kFullTurn = 6.283185307;
constexpr int32_t kBeamDepth = 0;
constexpr int32_t kPeakFrame = 2;

constexpr tqv::NumberParameter kParameters[] = {
    {LaserEffect::kX, u"TQVLaser X", 50},
    {LaserEffect::kY, u"TQVLaser Y", 50},
    {LaserEffect::kAngle, u"TQVLaser Angle", 0, 0, 360},
    {LaserEffect::kLength, u"TQVLaser Length", 50},
    {LaserEffect::kColor, u"TQVLaser Color", 0},
    {LaserEffect::kDuration, u"TQVLaser Duration", 100},
};

const tqv::EffectInfo kInfo = {
    u"Laser",
    u"Tellimar Studio Pack 2",
    MakeGuid("{E58F8211-C5D2-49CE-B193-C76E08D68060}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) LaserEffect; },
};

}  // namespace

LaserEffect::LaserEffect() : EffectBase(kInfo) {}

Status LaserEffect::RenderFrame(const Frame& frame) {
  const double x = ReadParameter(frame.context, kX) * kPercent;
  const double y = ReadParameter(frame.context, kY) * kPercent;
  const double turns = ReadParameter(frame.context, kAngle) * kTurnsPerDegree;
  const double lengthShare = ReadParameter(frame.context, kLength) * kPercent;
  const double colour = ReadParameter(frame.context, kColor) * kPercent;
  const double duration = ReadParameter(frame.context, kDuration) * kPercent;
  const ClipTime time = ReadClipTime(frame.context, frame.timing);

  const double w = OutputImage().Width();
  const double h = OutputImage().Height();
  // A length of 100 spans the output's diagonal. At 1920x1080 the diagonal is about 2202.9, so a
  // setting of 50 gives about 1101.45 pixels whatever the angle.
  const double length = std::sqrt(w * w + h * h) * lengthShare;
  // Angles turn counter-clockwise on the screen: 90 points toward row 0.
  const double theta = (1.0 - turns) * kFullTurn;
  Strike strike;
  strike.start = {w * x, h * y};
  // Truncation drops the tiny sine left at angle 0, where kFullTurn is slightly less than 2 pi, so
  // a level beam keeps both ends at the same y.
  strike.end = {strike.start.x + std::trunc(length * std::cos(theta)),
                strike.start.y + std::trunc(length * std::sin(theta))};
  strike.depth = kBeamDepth;
  strike.peakFrame = kPeakFrame;
  strike.colour = colour;
  strike.duration = duration;
  RenderStrike(strike, time, WorkAllocator(), InputImage(), OutputImage());
  return kOk;
}

}  // namespace video::effects

// LightningEffect.cpp defines this same function, so one binary can link only one of the two.
const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
