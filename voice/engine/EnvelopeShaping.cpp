/*
 * Levels are compared with a mean over neighbouring envelope points, and the difference becomes a
 * raise of the point, a value of a new curve or a boost for one peak. The raise and the boost
 * share one saturating law, and the neighbour means read inner points only. Two methods of the
 * engine work from the frame instead: one lays out a gain curve from the pitch, the other corrects
 * a peak's level by a table chosen from the zero-padding factor.
 */
#include "voice/engine/EnvelopeShaping.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/Envelope.h"

namespace {

constexpr double kTopFrequency = 22050.0;  // x = 1
constexpr double kE = 2.7182818;
constexpr double kOverSaturation = 0.045454545454545456;  // 1 / 22
constexpr double kPiOver3000 = 0.0010471975511965976;

// The count must be at least 3, since std::clamp is undefined when its upper bound lies below the
// lower one.
int32_t Clamped(int32_t i, int32_t count) { return std::clamp(i, 1, count - 2); }

double PointY(const Envelope& e, int32_t i) { return e.GetPoint(i).y; }

// The mean of the five clamped points around c.
double FivePointMean(const Envelope& e, int32_t c, int32_t count) {
  // Clamping repeats the edge point instead of shortening the sum: for c = 1 in a long envelope
  // the indices are 1, 1, 1, 2, 3.
  double sum = 0.0;
  for (int32_t k = c - 2; k <= c + 2; ++k) sum += PointY(e, Clamped(k, count));
  return sum / 5.0;
}

// A rise that saturates at 20 dB.
double Saturated(double d) { return 20.0 * (1.0 - std::pow(kE, -d * kOverSaturation)); }

}  // namespace

void EmphasizeEnvelopePeaks(float ratio, Envelope& envelope) {
  if (ratio >= 1.0f) return;
  // The strength grows as the ratio falls and is full from 0.5 down: a ratio of 0.75 gives 0.5.
  const double g = std::min(1.0, 2.0 * (1.0 - ratio));
  const int32_t count = envelope.GetCount();
  if (count < 4) return;
  // The raises are gathered first and added afterwards, because a point raised at once would enter
  // the means of the points after it.
  std::vector<float> raises(static_cast<size_t>(count - 3));
  for (int32_t c = 1; c <= count - 3; ++c) {
    const double d = PointY(envelope, c) - FivePointMean(envelope, c, count);
    const double raise = d > 0.0 ? Saturated(d) : 0.0;
    const double f = envelope.GetPoint(c).x * kTopFrequency;
    double w = 0.0;
    if (f >= 500.0 && f < 1500.0)
      w = (f - 500.0) * 0.001;
    else if (f >= 1500.0 && f <= 2500.0)
      w = 1.0;
    else if (f > 2500.0 && f <= 5000.0)
      w = (f - 2500.0) * 0.0004;
    raises[static_cast<size_t>(c - 1)] = static_cast<float>(raise * w * g * 0.5);
  }
  for (int32_t c = 1; c <= count - 3; ++c)
    envelope.SetPointValue(c, static_cast<float>(PointY(envelope, c) + raises[static_cast<size_t>(c - 1)]));
}

void BuildProminenceCurve(Envelope& out, const Envelope& envelope, float shift, float scale) {
  out.Reset();
  const int32_t count = envelope.GetCount();
  if (count >= 4) {
    for (int32_t c = 1; c <= count - 3; ++c) {
      const double m = FivePointMean(envelope, c, count);
      const double y1 = PointY(envelope, std::min(c + 1, count - 2));
      const double y2 = PointY(envelope, std::min(c + 2, count - 2));
      // The three weights add up to 1, so d is a forward-looking average of the points c to c + 2
      // less the mean m, and a flat envelope gives 0.
      const double d = 0.33 * (y2 - m) + 0.335 * ((y1 - m) + (PointY(envelope, c) - m));
      const double x = envelope.GetPoint(c).x;
      const double f = x * kTopFrequency;
      double value = d / (scale * 6.5);
      // Each 3000 Hz above 5000 takes off pi, so a point at 8000 Hz loses about 3.14.
      if (f > 5000.0) value -= (f - 5000.0) * kPiOver3000;
      out.SetValue(x - shift / 44100.0, static_cast<float>(value));
    }
  }
  out.SetValue(0.0, 0.0f);
  const int32_t n = out.GetCount();
  if (n >= 2) out.SetValue(1.0, out.GetPoint(n - 2).y);
}

double PeakProminenceBoost(int32_t peak, float a, float b, const AnalysisFrame& frame, const Envelope& envelope) {
  const double f = frame.peakFrequencies[static_cast<size_t>(peak)];
  const double x = f / kTopFrequency;
  const int32_t count = envelope.GetCount();
  if (count < 3) return 0.0;
  const int32_t k = envelope.IndexAt(x);
  double weighted = 0.0;
  double weights = 0.0;
  for (int32_t j = k - 3; j <= k + 3; ++j) {
    const EnvelopePoint& p = envelope.GetPoint(Clamped(j, count));
    const double h = std::fabs(f - p.x * kTopFrequency) / (static_cast<double>(a) * b);
    // The weight is full up to two units of a x b Hz and fades to 0 at four. With a x b = 50, a
    // point 100 Hz away counts fully and one 150 Hz away counts half. A product of 0 fails both
    // tests, so the weights stay 0 and so does the boost.
    const double w = h <= 2.0 ? 1.0 : (h < 4.0 ? (4.0 - h) / 2.0 : 0.0);
    weighted += w * p.y;
    weights += w;
  }
  if (weights <= 0.0) return 0.0;
  const double d = envelope.GetValue(x) - weighted / weights;
  // Only rises saturate; a peak below its surroundings keeps its full negative difference and is
  // lowered.
  const double v = d > 0.0 ? Saturated(d) : d;
  if (f > 2500.0) return 0.0;
  if (f <= 1500.0) return v * 0.4;
  // The factor fades from 0.4 at 1500 Hz to 0 at 2500 Hz: at 2000 Hz it is 0.2.
  return v * (2500.0 - f) * 0.001 * 0.4;
}

void VoiceEngine::BuildBreathGainCurve() {
  const AnalysisFrame* frame = envelopeStage.frame;
  const double p = frame != nullptr ? frame->GetPitchHz() : 0.0;
  // A pitch up to 250 Hz gives the base curve. At 300 Hz t is 0.5, so the low end stands at 0.5 dB
  // up to 450 Hz, the dip is -12.5 dB from 1050 to 1200 Hz, and 0 dB is reached at 4000 Hz.
  const double t = p <= 250.0 ? 0.0 : (p - 250.0) * 0.01;
  const double t1 = std::min(1.0, t);
  const float a = static_cast<float>(1.0 - t1);
  const float low = static_cast<float>(-10.0 - 5.0 * t1);
  Envelope& e = breathGainCurve;
  e.Reset();
  e.SetValue(0.0, a);
  e.SetValue(1.5 * p / kTopFrequency, a);
  e.SetValue((4.0 - std::min(2.0, t)) * p / kTopFrequency, low);
  e.SetValue(std::max(4.0 * p, 800.0) / kTopFrequency, low);
  e.SetValue((3000.0 + 2000.0 * t) / kTopFrequency, 0.0f);
  e.SetValue(1.0, 0.0f);
}

void VoiceEngine::WindowLevelCorrection(int32_t peak, const AnalysisFrame& frame, float& level) const {
  struct Segment {
    double above, base, slope;
  };
  // Tested from the top down; the last row holds for every lower frequency.
  static constexpr Segment kSixteen[] = {{5000, 5.6, 0},       {2000, 5.6, 0},     {1000, 5.59, 0.00001},
                                         {500, 5.58, 0.00002}, {300, 5.56, 0.0001}, {200, 5.54, 0.0002},
                                         {100, 4.3, 0.0124},   {-HUGE_VAL, 4.3, 0}};
  static constexpr Segment kEight[] = {{5000, 5.6, 0},      {2000, 5.6, 0},
                                       {1000, 5.59, 0.00001}, {500, 5.58, 0.00002},
                                       {300, 5.56, 0.0001},   {200, 5.0, 0.0056},
                                       {150, 5.3, 0.0013333333333333346}, {100, 4.8, 0.01},
                                       {50, 4.7, 0.002},      {-HUGE_VAL, 4.7, 0}};
  auto curve = [](const auto& rows, double f) {
    // The first row below f wins, so the rows must stay in falling order. For 250 Hz in the first
    // table that is 5.54 + 50 x 0.0002 = 5.55, and the level changes by 5.2 - 5.55 = -0.35. The
    // last row skips the slope term, since infinity times 0 is not a number.
    for (const Segment& s : rows)
      if (f > s.above) return s.base + (std::isinf(s.above) ? 0.0 : (f - s.above) * s.slope);
    return 0.0;
  };
  const double f = frame.peakFrequencies[static_cast<size_t>(peak)];
  if (zeroPadFactor == 16.0f)
    level = static_cast<float>(level - curve(kSixteen, f) + 5.2);
  else if (zeroPadFactor == 8.0f)
    level = static_cast<float>(level - curve(kEight, f) + 4.4);
}
