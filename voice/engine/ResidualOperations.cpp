// The transformation module's residual operations beside the spectral transformation: a
// sinusoid added into a polar spectrum, the move of one peak's residual region, the formant
// shift, and the remapping of the residual's harmonic lobes.
#include "voice/engine/ResidualOperations.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <numbers>

#include "voice/analysis/MainLobe.h"
#include "voice/engine/PhaseHelpers.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/UnitConversions.h"

namespace {

using FC = FrameContent;
constexpr double kTopFrequency = 22050.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr float kEmptyLevel = -200.0f;
constexpr int32_t kLobeReach = 4;

double Lin(double db) { return db <= -FLT_MAX ? 0.0 : kFullScale * std::pow(10.0, db / 20.0); }
double Db(double magnitude) { return magnitude > 0.0 ? 20.0 * std::log10(magnitude / kFullScale) : -FLT_MAX; }

// Adds z to the bin held as (dB, phase).
void AddPolar(float& level, float& phase, std::complex<double> z) {
  z += std::polar(Lin(level), static_cast<double>(phase));
  level = static_cast<float>(Db(std::abs(z)));
  phase = static_cast<float>(std::atan2(z.imag(), z.real()));
}

// The bins of the residual the arrays can hold.
int32_t ResidualBins(const AnalysisFrame& frame, size_t capacity) {
  return std::min(frame.residualCount, static_cast<int32_t>(std::min<size_t>(capacity, VoiceEngine::kSpectrumLength)));
}

}  // namespace

void VoiceEngine::AddPolarSinusoid(float f, float level, float phase, int32_t n, float rate, float* levels,
                                   float* phases) {
  if (n < 2 || !(rate > 0.0f)) return;
  const double p = (n - 1) * static_cast<double>(f) / rate;
  const int32_t c = static_cast<int32_t>(p);
  const double frac = p - c;
  const double a = Lin(level);
  for (int32_t m = -kLobeReach; m <= kLobeReach; ++m) {
    const double w = m == 0 ? MainLobeSample(static_cast<float>(frac), 1.0f)
                            : (m < 0 ? MainLobeSample(static_cast<float>(-m + frac), 1.0f)
                                     : MainLobeSample(static_cast<float>(m - frac), 1.0f));
    std::complex<double> z = std::polar(a * w, static_cast<double>(phase));
    int32_t b = c + m;
    if (b == 0 || b == n - 1) {
      z = {2.0 * z.real(), 0.0};
    } else if (b < 0) {
      b = -b;
      z = std::conj(z);
    } else if (b > n - 1) {
      b = 2 * (n - 1) - b;
      z = std::conj(z);
    }
    if (b < 0 || b > n - 1) continue;  // a spectrum too short to fold into
    AddPolar(levels[b], phases[b], z);
  }
}

void MovePolarRegion(const int32_t* bounds, int32_t j, float fFrom, float fTo, float rot, float gain,
                     const float* sourceLevels, const float* sourcePhases, int32_t n, float rate, float* levels,
                     float* phases) {
  if (n < 2 || !(rate > 0.0f)) return;
  const double scale = (n - 1) / static_cast<double>(rate);
  const int32_t to = static_cast<int32_t>(fTo * scale + 0.5);
  if (to < 0) return;
  const int32_t previous = j == 0 ? 0 : bounds[j - 1];
  const int32_t d = to - static_cast<int32_t>(fFrom * scale + 0.5);
  auto limit = [n](int32_t b) { return b < 1 ? 0 : std::min(b, n - 1); };
  const int32_t lo = limit(previous + d);
  const int32_t hi = limit(bounds[j] - previous + previous + d);
  for (int32_t b = lo; b < hi; ++b) {
    const double s = b + (fFrom - fTo) * scale;
    const double level = CubicLagrangeSample(sourceLevels, n, s) + gain;
    const double phase = PhaseInterpolate(sourcePhases, n, s, 0.0, 0.0, nullptr) + rot;
    if (levels[b] <= kEmptyLevel && phases[b] == 0.0f) {
      levels[b] = static_cast<float>(level);
      phases[b] = static_cast<float>(phase);
    } else {
      AddPolar(levels[b], phases[b], std::polar(Lin(level), phase));
    }
  }
}

void ShiftResidualFormants(float factor, AnalysisFrame& frame, int32_t sampleRate) {
  if (!frame.Has(FC::ResidualMagnitudes) || !(factor > 0.0f)) return;
  const int32_t n = std::min(frame.residualCount, VoiceEngine::kSpectrumLength);
  if (n < 2) return;
  const float* levels = frame.residualMagnitudes.data();
  Envelope e;
  e.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Cubic, -20000.0f, 20000.0f,
              0.0f, 2, 0, 0);
  const double width = (n - 1) * 300.0 / kTopFrequency;
  const double step = (n - 1) * 150.0 / kTopFrequency;
  for (double c = 0.0; c < n - 1; c += step) {
    const int32_t lo = static_cast<int32_t>(std::max(0.0, c - width));
    const int32_t hi = static_cast<int32_t>(std::min<double>(n - 1, c + width));
    double weighted = 0.0;
    double weights = 0.0;
    for (int32_t b = lo; b <= hi; ++b) {
      const double w = Lin(levels[b]);
      weighted += w * levels[b];
      weights += w;
    }
    e.SetValue(c / (n - 1), static_cast<float>(weights > 0.0 ? weighted / weights : levels[lo]));
  }
  const int32_t last = static_cast<int32_t>(n * std::min(1.0f, factor));
  for (int32_t j = 0; j < last; ++j) {
    const double f = static_cast<double>(j) / (n - 1) * sampleRate / 2.0;
    if (f >= 4000.0) continue;
    const double x = f / kTopFrequency;
    frame.residualMagnitudes[static_cast<size_t>(j)] += static_cast<float>(std::min(20.0, e.GetValue(x / factor) - e.GetValue(x)));
  }
}

void VoiceEngine::RemapResidualLobes(float r, AnalysisFrame& frame, double T) {
  if (!frame.HasAll(FC::ResidualMagnitudes | FC::ResidualPhases)) return;
  const int32_t n = ResidualBins(frame, std::min(accumulatorRe.size(), accumulatorIm.size()));
  float* levels = frame.residualMagnitudes.data();
  float* phases = frame.residualPhases.data();
  const double p = frame.GetPitchHz();
  if (!(p > 0.0)) {
    for (int32_t j = 0; j < n; ++j) {
      const std::complex<double> z = std::polar(Lin(levels[j]), static_cast<double>(phases[j]));
      levels[j] = static_cast<float>(z.real());
      phases[j] = static_cast<float>(z.imag());
    }
    previousLeadPitch = 0.0;
    return;
  }
  if (n < 2 || !(r > 0.0f)) return;
  const double gainDb = 6.0 * std::log2(r);
  if (previousLeadPitch <= 0.0) previousLeadPitch = p;
  leadPhaseAccumulator += (p + previousLeadPitch) * 0.5 * T * kTwoPi;
  previousLeadPitch = p;

  Envelope& noise = noiseLevelEnvelope;
  noise.Reset();
  bool any = false;
  float firstLevel = 0.0f;
  float lastLevel = 0.0f;
  if (frame.HasAll(FC::PeakFrequencies | FC::PeakMagnitudes))
    for (int32_t i = 0; i < frame.peakCount; ++i) {
      const float f = frame.peakFrequencies[static_cast<size_t>(i)];
      if (!(f > 0.0f)) continue;
      const float level = frame.peakMagnitudes[static_cast<size_t>(i)];
      noise.SetValue(f / kTopFrequency, level);
      if (!any) firstLevel = level;
      lastLevel = level;
      any = true;
    }
  if (any) {
    noise.SetValue(1.0, lastLevel - 3.0f);
    noise.SetValue(0.0, firstLevel - 3.0f);
  }

  std::fill_n(accumulatorRe.begin(), n, 0.0f);
  std::fill_n(accumulatorIm.begin(), n, 0.0f);
  const double a = std::min(0.5, 0.5 * r) / r;
  const double b = 1.0 - a;
  for (int32_t j = 0; j < n; ++j) {
    const double f = static_cast<double>(j) / (n - 1) * kTopFrequency;
    const double u = f / (p * r);
    const double phi = u - std::floor(u);
    double v = 0.5;
    if (phi < a || phi >= b) {
      const double psi = phi < a ? r * phi : 1.0 - (1.0 - phi) * r;
      if (phi < 0.5)
        v = psi + 8.0 * std::pow(phi, 4) * (phi - psi);
      else if (phi > 0.5)
        v = phi + (1.0 - 8.0 * std::pow(1.0 - phi, 4)) * (psi - phi);
    }
    // The harmonic of the source that lobe k of the target comes from.
    const int32_t k = static_cast<int32_t>(u + 0.5);
    const int32_t group = (k - 1) / 5;
    const int32_t q = k - 5 * group - 1;
    const int32_t base = static_cast<int32_t>((5 * group + 3) * static_cast<double>(r) - 1.5);
    int32_t source = base + q >= 0 ? std::max(base, 1) + q : 0;
    if (v > 0.5) --source;
    if (source * p > 21000.0) break;
    if (v == 0.5) continue;  // between lobes: silent
    const double s = (source + v) * p * (n - 1) / kTopFrequency;
    const double level = CubicLagrangeSample(levels, n, s) + gainDb + noise.GetValue(static_cast<double>(j) / (n - 1)) -
                         noise.GetValue(s / (n - 1));
    double phase = PhaseInterpolate(phases, n, s, 0.0, 0.0, nullptr);
    if (v > 0.5) ++source;
    if (source > 0) phase = WrapPhase(phase + (k * static_cast<double>(r) - source) * leadPhaseAccumulator);
    accumulatorRe[static_cast<size_t>(j)] = static_cast<float>(Lin(level) * std::cos(phase));
    accumulatorIm[static_cast<size_t>(j)] = static_cast<float>(Lin(level) * std::sin(phase));
  }
  std::copy_n(accumulatorRe.begin(), n, levels);
  std::copy_n(accumulatorIm.begin(), n, phases);
}
