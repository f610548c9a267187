#include "voice/analysis/SpectralCurves.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "voice/base/Envelope.h"

namespace {

constexpr float kEnvelopeRange = 20000.0f;
// A neighbouring pair whose level climbs faster than this loses its lower peak (dB per Hz)...
constexpr double kSteepRise = 0.01;
// ...and one whose level falls faster than this its upper peak.
constexpr double kSteepFall = 0.1;
// The line a peak must stand above: tilt / kTiltScale dB per Hz from the previous point.
constexpr double kTiltScale = 300.0;
constexpr double kTiltLow = -20.0;   // up to kTiltLowEnd Hz
constexpr double kTiltHigh = -10.0;  // from kTiltHighStart Hz
constexpr double kTiltLowEnd = 1500.0;
constexpr double kTiltHighStart = 2500.0;
// Peaks closer than this to the previous point compete for one place.
constexpr double kClosePeaks = 150.0;
constexpr float kFloorDb = -200.0f;
constexpr float kCutOffDrop = 20.0f;  // dB taken off a band wholly cut off at the top

void ConfigureDbCurve(Envelope& envelope) {
  envelope.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -kEnvelopeRange,
                     kEnvelopeRange, 0.0f, 2, false, false);
}

double Tilt(double f) {
  if (f < kTiltLowEnd) return kTiltLow;
  if (f >= kTiltHighStart) return kTiltHigh;
  return kTiltLow + (kTiltHigh - kTiltLow) * (f - kTiltLowEnd) / (kTiltHighStart - kTiltLowEnd);
}

struct Point {
  double f;
  float level;
};

}  // namespace

void StretchCurve(const float* in, int32_t n, float* out, int32_t m) {
  if (n < 1 || m < 1) return;
  const double cell = static_cast<double>(m) / n;
  const double half = cell / 2.0;
  for (int32_t j = 0; j < m; ++j) {
    const double y = j + 0.5;
    const double t = y / cell - 0.5;  // position among the inputs
    double v;
    if (t <= 0.0) {
      v = in[0] * (y / half);
    } else if (t >= n - 1) {
      v = in[n - 1] * ((m - y) / half);
    } else {
      const int32_t i = static_cast<int32_t>(t);
      const double w = t - i;
      v = in[i] + (in[i + 1] - in[i]) * w;
    }
    out[j] = static_cast<float>(v);
  }
  out[0] = 0.0f;
  out[m - 1] = 0.0f;
}

void BuildEnvelopeFromPeaks(Envelope& envelope, float rate, const PeakRecord* peaks, const int32_t* indices,
                            int32_t count) {
  ConfigureDbCurve(envelope);
  if (peaks == nullptr || indices == nullptr || count < 1 || !(rate > 0.0f)) return;
  std::vector<Point> listed;
  listed.reserve(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    const PeakRecord& p = peaks[indices[k]];
    listed.push_back(Point{p.frequency, p.level});
  }
  // Every neighbouring pair of the list is judged on its own; a peak either pair drops goes.
  std::vector<bool> kept(listed.size(), true);
  for (size_t k = 0; k + 1 < listed.size(); ++k) {
    const double df = listed[k + 1].f - listed[k].f;
    if (!(df > 0.0)) continue;
    const double slope = (listed[k + 1].level - listed[k].level) / df;
    if (slope > kSteepRise) kept[k] = false;
    if (slope < -kSteepFall) kept[k + 1] = false;
  }
  std::vector<Point> remaining;
  for (size_t k = 0; k < listed.size(); ++k)
    if (kept[k]) remaining.push_back(listed[k]);
  if (remaining.empty()) return;

  std::vector<Point> chosen;
  Point previous{0.0, remaining.front().level};
  for (const Point& p : remaining) {
    const double line = previous.level + Tilt(p.f) / kTiltScale * (p.f - previous.f);
    if (!(p.level > line)) continue;
    if (!chosen.empty() && p.f - previous.f < kClosePeaks) {
      if (p.level > previous.level) chosen.back() = p;
    } else {
      chosen.push_back(p);
    }
    previous = chosen.back();
  }
  envelope.SetValue(0.0, remaining.front().level);
  envelope.SetValue(1.0, remaining.back().level);
  for (const Point& p : chosen) envelope.SetValue(p.f / rate, p.level);
}

void BuildMaxEnvelope(Envelope& envelope, float bandwidth, float rate, const float* spectrumDb, int32_t n,
                      int32_t limitBin) {
  ConfigureDbCurve(envelope);
  if (spectrumDb == nullptr || n < 2 || !(rate > 0.0f)) return;
  const double last = n - 1;
  const double w = static_cast<double>(bandwidth) / rate * last;
  // Without a positive band there is no step to take.
  if (!(w > 0.0)) return;
  for (int32_t step = 0;; ++step) {
    const double x = step * w / 2.0;
    if (x > last || x - w >= limitBin) break;
    const double top = std::min(last, x + w);
    const int32_t lo = static_cast<int32_t>(std::ceil(std::max(0.0, x - w)));
    const int32_t hi = static_cast<int32_t>(std::floor(top));
    float m = kFloorDb;
    for (int32_t b = lo; b <= hi; ++b) m = std::max(m, spectrumDb[b]);
    const double t = 1.0 - (top - x) / w;
    envelope.SetValue(x / last, static_cast<float>(m - kCutOffDrop * t));
  }
}
