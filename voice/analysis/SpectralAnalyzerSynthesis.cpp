// Spectrum synthesis of the SpectralAnalyzer: a frame's sinusoids as copies of the analysis
// window's main lobe and its residual from its level envelope, into a spectrum that
// InverseTransformFrame turns into windowed samples.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/crt/Random.h"
#include "voice/analysis/AnalysisWindows.h"
#include "voice/analysis/MainLobe.h"
#include "voice/analysis/SpectralAnalyzer.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/Numbers.h"

namespace {

// Builds one frame's spectrum from sinusoidal peaks and a residual level envelope.
// SynthesizeFrames calls the AnalysisFrame forms, which wrap frame data in plain array views and
// pass them to the array forms that do the arithmetic. In the half-complex layout used for
// sinusoids, bin k has its real part at S[k] and its imaginary part at S[2H - k]. Sinusoids are
// added to the spectrum while the unspread residual assigns it, so a frame's residual has to come
// first. Phases carry over between calls through the peak history and the random phase table. H is
// limited so that H + 1 residual levels fit their buffer.
constexpr int32_t kMaxHalfSize = SpectralAnalyzer::kResidualCapacity - 1;
// Kernel points per unit of scale: the type-10 lobe is evaluated over 13 bins, the stored
// Blackman-Harris lobe read at 8.
constexpr int32_t kCosineSum4KernelPoints = 13;
constexpr int32_t kTableKernelPoints = 8;
constexpr int32_t kTableKernelLead = 3;  // bins from the first kernel point to the peak's bin
// Uniform random values from the run-time generator's 0..32767.
constexpr double kRandomCentre = 16383.5;
// Level of a residual bin beyond the envelope.
constexpr float kResidualFloorDb = -100.0f;
// The step comes from floating-point division, so a step of 1, 2 or 4 is recognised within this
// margin.
constexpr double kStepTolerance = 1e-8;
// The type-11 main lobe at whole-bin offsets -3..3, the spread of a kernel-spread residual.
constexpr float kResidualSpread[] = {0.01627875f, 0.1969059f, 0.6805436f, 1.0f, 0.6805436f, 0.1969059f, 0.01627875f};
constexpr int32_t kResidualSpreadReach = 3;

// Maps 0 to -span and 32767 to +span, with both ends included.
double RandomPhase(double span) { return (crt::rand() - kRandomCentre) * (1.0 / kRandomCentre) * span; }

double ReduceTurns(double phase) { return phase - std::trunc(phase / kTwoPi) * kTwoPi; }

// Adds one kernel point at bin b into a half-complex spectrum of 2H values; points below
// bin 0 or above bin H fold back as their conjugates, points beyond that are dropped.
void AccumulateHalfComplex(float* S, int32_t H, int32_t b, float re, float im) {
  // With H = 512, bin -2 folds to bin 2 and bin 514 to bin 510, both with the imaginary part
  // negated.
  const int32_t N = 2 * H;
  float sign = 1.0f;
  if (b < 0) {
    b = -b;
    sign = -1.0f;
  } else if (b > H) {
    b = N - b;
    sign = -1.0f;
  }
  // A point more than H below bin 0 or above bin 2H is still out of range after one fold.
  if (b < 0 || b > H) return;
  // At bins 0 and H a point meets its own conjugate image: the real parts double and the imaginary
  // parts cancel, so no imaginary slot is needed.
  if (b == 0) {
    S[0] += 2.0f * re;
  } else if (b == H) {
    S[H] += 2.0f * re;
  } else {
    S[b] += re;
    S[N - b] += sign * im;
  }
}

}  // namespace

// Adds to whatever the spectrum already holds. Peak i continues peak i of the history, matched by
// index and not by frequency, so callers must keep a partial at the same index from frame to
// frame. Returns 0 in every case; rejected arguments leave spectrum and history unchanged.
int32_t SpectralAnalyzer::SynthesizeSinusoids(const SinusoidArrays& frame, float* spectrum, int32_t sampleRate,
                                              SinusoidHistory& history, int32_t H, int32_t hop, float overlap,
                                              float scale) {
  if (spectrum == nullptr || H < 1 || H > kMaxHalfSize || sampleRate <= 0) return 0;
  const bool cosineLobe = windowType == kCosineSum4;
  // The small offset keeps a scale just under a whole number from losing a unit in the truncation.
  const int32_t multiple = static_cast<int32_t>(std::clamp(scale + 1e-8, 0.0, 1024.0));
  const int32_t W = multiple * (cosineLobe ? kCosineSum4KernelPoints : kTableKernelPoints);
  // The cosine branch writes points 0 to 2 * (W / 2), which is W itself when W is even: a multiple
  // of 2 gives W = 26 and 27 points. The table branch writes eight points even when W is 0.
  const size_t kernelLength = static_cast<size_t>(std::max(W + 1, kTableKernelPoints));
  kernelRe_.assign(kernelLength, 0.0f);
  kernelIm_.assign(kernelLength, 0.0f);

  const bool hasPeaks = frame.frequencies != nullptr && frame.levels != nullptr;
  const int32_t count = hasPeaks ? std::max(frame.count, 0) : 0;
  history.Reserve(count);
  const int32_t halfRate = sampleRate / 2;
  const double* table = MainLobeTable();

  double lastPhase = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    const float f = frame.frequencies[i];
    const float level = frame.levels[i];
    const bool hasPredecessor = i < history.count && history.levels[i] != kUnsetValue;
    // Peaks without a level, or outside the open range from 0 to half the rate, add nothing to the
    // spectrum.
    if (level != kUnsetValue && f > 0.0f && f < halfRate) {
      const float amp = DbToAmplitude(level);
      // At 16000 Hz with H = 512, a peak at 1005 Hz lies at bin 64.32, so kb is 64 and frac 0.32.
      const double bin = 2.0 * H * f / sampleRate;
      const int32_t kb = static_cast<int32_t>(bin);
      const float frac = static_cast<float>(bin - kb);
      // Places kernel point W / 2 (cosine) or 3 (table) on bin kb.
      const int32_t first = cosineLobe ? kb - W / 2 : kb - kTableKernelLead;

      double phi;
      if (frame.phases != nullptr) {
        phi = frame.phases[i];
      } else if (hasPredecessor) {
        // The phase advances by the mean of the old and new frequency over hop samples. Two frames
        // at 100 Hz with a hop of 80 at 16000 Hz give pi, half a period.
        double increment = (f + history.frequencies[i]) * kPi / sampleRate * hop;
        if (overlap <= 0.0f) increment *= 2.0;
        phi = ReduceTurns(history.phases[i] + increment);
      } else {
        phi = ReduceTurns(RandomPhase(kTwoPi));
      }

      const double c = std::cos(phi);
      const double s = std::sin(phi);
      // The table branch sets only the first eight points, so with a larger W the rest must be
      // zero before they are added.
      std::fill(kernelRe_.begin(), kernelRe_.end(), 0.0f);
      std::fill(kernelIm_.begin(), kernelIm_.end(), 0.0f);
      auto setPoint = [&](int32_t p, double value) {
        kernelRe_[p] = static_cast<float>(value * c);
        kernelIm_[p] = static_cast<float>(value * s);
      };
      if (cosineLobe) {
        const int32_t h = W / 2;
        setPoint(h, MainLobeSample(frac, scale) * amp);
        // Point h - m lies m + frac bins below the peak and point h + m lies m - frac above it.
        // With frac 0.32, the first neighbours are 1.32 and 0.68 bins away.
        for (int32_t m = 1; m <= h; ++m) {
          setPoint(h - m, MainLobeSample(static_cast<float>(m) + frac, scale) * amp);
          setPoint(h + m, MainLobeSample(static_cast<float>(m) - frac, scale) * amp);
        }
      } else {
        // Point p reads the table p + 1 - frac bins from its start, rounded to the nearest entry.
        // That puts the peak 4 bins in: with frac 0.25, points 3 and 4 read at 3.75 and 4.75.
        const int32_t idx = static_cast<int32_t>((1.0f - frac) * kMainLobeStepsPerBin + 0.5f);
        for (int32_t p = 0; p < kTableKernelPoints; ++p) {
          const int32_t entry = p * kMainLobeStepsPerBin + idx;
          setPoint(p, entry < kMainLobeTableLength ? table[entry] * amp : 0.0);
        }
      }
      for (int32_t j = 0; j < W; ++j) AccumulateHalfComplex(spectrum, H, first + j, kernelRe_[j], kernelIm_[j]);
      lastPhase = phi;
    }
    // A peak that was not drawn stores the phase of the last one drawn before it, or 0 when there
    // was none. The old phase at this index has already been read above.
    history.phases[i] = static_cast<float>(lastPhase);
  }

  // The history takes over the new frequencies and levels only now, because the loop still needs
  // the previous ones.
  history.count = count;
  if (count > 0) {
    std::copy_n(frame.frequencies, count, history.frequencies.begin());
    std::copy_n(frame.levels, count, history.levels.begin());
  }
  history.pitch = frame.pitch;
  return 0;
}

// Returns 1 in every case. The frame is not const because its own arrays may serve as working
// arrays, and the comb then writes its results into them.
int32_t SpectralAnalyzer::SynthesizeResidual(ResidualArrays& frame, float* spectrum, int32_t sampleRate,
                                             int32_t envelopeHalfRate, int32_t H, int32_t combOn,
                                             float combFrequency) {
  if (spectrum == nullptr || H < 1 || H > kMaxHalfSize) return 1;

  // The step is the distance between output bins measured in envelope points. With 513 points, H =
  // 512 and an envelope half rate of 8000, an output rate of 16000 gives ratio 1 and step 1; 32000
  // gives step 2, and the bins above 256 lie beyond the envelope. A ratio below 1 drops the
  // envelope's upper part instead.
  const double ratio = envelopeHalfRate > 0 ? sampleRate / (2.0 * envelopeHalfRate) : 1.0;
  const int32_t n = frame.levels != nullptr ? std::max(frame.count, 0) : 0;
  int32_t used;
  double step;
  if (ratio >= 1.0) {
    used = n;
    step = (n - 1) * ratio / H;
  } else {
    used = static_cast<int32_t>(n * ratio);
    step = (used - 1.0) / H;
  }

  // The random phase table: refilled every frameSize calls, rotated by one bin in between.
  const bool hasPhases = frame.phases != nullptr;
  float* table = residualPhases.data();
  if (!hasPhases) {
    if (residualCallCount % frameSize == 0) {
      table[0] = 0.0f;
      // Covers both the bins up to H and the range up to frameSize that the rotation moves.
      const int32_t filled = std::max(frameSize, H);
      for (int32_t i = 1; i <= filled; ++i) table[i] = static_cast<float>(RandomPhase(kPi));
    } else {
      // Entry 1 is saved before the shift overwrites it and then becomes entry frameSize; entry 0
      // stays out of the rotation.
      const float first = table[1];
      std::copy(table + 2, table + frameSize + 1, table + 1);
      table[frameSize] = first;
    }
  }
  ++residualCallCount;

  float* A = residualLevels.data();
  float* P = hasPhases ? residualPhaseWork_.data() : table;
  const float* levels = frame.levels;
  const float* phases = frame.phases;
  if (std::fabs(step - 1.0) <= kStepTolerance) {
    // The envelope matches the bins exactly, so its arrays are used without copying.
    if (used == H + 1) {
      A = frame.levels;
      if (hasPhases) P = frame.phases;
    } else {
      const int32_t copied = std::min(used, H + 1);
      std::copy_n(levels, copied, A);
      std::fill(A + copied, A + H + 1, kResidualFloorDb);
      if (hasPhases) std::copy_n(phases, copied, P);
    }
  } else if (std::fabs(step - 2.0) <= kStepTolerance || std::fabs(step - 4.0) <= kStepTolerance) {
    const int32_t stride = std::fabs(step - 2.0) <= kStepTolerance ? 2 : 4;
    for (int32_t k = 0; k <= H; ++k) {
      const int64_t j = static_cast<int64_t>(stride) * k;
      const bool inside = j < used;
      A[k] = inside ? levels[j] : kResidualFloorDb;
      if (hasPhases && inside) P[k] = phases[j];
    }
  } else {
    // Levels are interpolated in decibels: with step 0.5, bin 3 falls at 1.5 and gets the mean of
    // points 1 and 2. An empty envelope ends here too and gives every bin the floor level.
    for (int32_t k = 0; k <= H; ++k) {
      const double x = k * step;
      const int32_t j = static_cast<int32_t>(x);
      if (j >= 0 && j < used - 1) {
        const double t = x - j;
        A[k] = static_cast<float>(levels[j] + (levels[j + 1] - levels[j]) * t);
        if (hasPhases) P[k] = static_cast<float>(phases[j] + (phases[j + 1] - phases[j]) * t);
      } else if (j >= 0 && j == used - 1) {
        A[k] = levels[j];
        if (hasPhases) P[k] = phases[j];
      } else {
        A[k] = kResidualFloorDb;
      }
    }
  }

  if (combOn != 0 && combFrequency > 0.0f) {
    // The comb's phases never overwrite the random table.
    if (P == table) {
      std::copy_n(table, H + 1, residualPhaseWork_.data());
      P = residualPhaseWork_.data();
    }
    // 2Q is the comb frequency in bins, so theta makes one turn per comb period. For 125 Hz at
    // 16000 Hz with H = 512 that is 8 bins.
    const double Q = static_cast<double>(combFrequency) / sampleRate * H;
    for (int32_t k = 0; k <= H; ++k) {
      const double theta = kTwoPi * k / (2.0 * Q);
      const double g = (std::cos(theta) + 1.0) / 2.0;
      const double h = (1.0 - std::sin(theta)) / 2.0;
      const double a = DbToAmplitude(A[k]);
      const double re = a * std::cos(P[k]);
      const double im = a * std::sin(P[k]);
      // Complex product with g + ih. In the 8-bin case the amplitude factor is about 1.118 at bins
      // 0 and 8 and 0.5 at bin 4.
      const double re2 = re * g - im * h;
      const double im2 = im * g + re * h;
      const double magnitude = std::sqrt(re2 * re2 + im2 * im2);
      // A zero magnitude has no logarithm and gets kNoLevel.
      A[k] = magnitude > 0.0 ? static_cast<float>(20.0 * std::log10(magnitude / kFullScale)) : kNoLevel;
      P[k] = static_cast<float>(std::atan2(im2, re2));
    }
  }

  float* S = spectrum;
  if (frame.kernelSpread) {
    for (int32_t k = 0; k <= H; ++k) {
      const double a = DbToAmplitude(A[k]);
      const double re = a * std::cos(P[k]);
      const double im = a * std::sin(P[k]);
      for (int32_t d = -kResidualSpreadReach; d <= kResidualSpreadReach; ++d) {
        const double weight = kResidualSpread[d + kResidualSpreadReach];
        int32_t b = k + d;
        double sign = 1.0;
        if (b < 0) {
          // The outward taps of bins 0 and H mirror their inward ones, so folding them back would
          // count them twice.
          if (k == 0) continue;
          b = -b;
          sign = -1.0;
        } else if (b > H) {
          if (k == H) continue;
          b = 2 * H - b;
          sign = -1.0;
        }
        if (b < 0 || b > H) continue;
        if (b == 0 || b == H) {
          // A tap from a neighbouring bin meets its mirror image here, hence the factor 2: bin 1
          // adds 2 * 0.6805436 times its real part to bin 0.
          const double once = (d == 0) ? 1.0 : 2.0;  // a bin's own centre tap counts once
          // The spread form stores pairs, real part at 2b and imaginary part at 2b + 1, with bin
          // H's real value in S[1].
          S[b == 0 ? 0 : 1] += static_cast<float>(once * weight * re);
        } else {
          S[2 * b] += static_cast<float>(weight * re);
          S[2 * b + 1] += static_cast<float>(sign * weight * im);
        }
      }
    }
    return 1;
  }

  // The raw form stores decibels and phases in the slots that otherwise take real and imaginary
  // parts.
  if (rawResidual != 0) {
    S[0] = A[0];
    S[H] = A[H];
    for (int32_t k = 1; k < H; ++k) {
      S[k] = A[k];
      S[2 * H - k] = P[k];
    }
    return 1;
  }
  // Bins 0 and H are real, so only the cosine part is kept. These are assignments, which replace
  // anything drawn earlier.
  S[0] = static_cast<float>(DbToAmplitude(A[0]) * std::cos(P[0]));
  S[H] = static_cast<float>(DbToAmplitude(A[H]) * std::cos(P[H]));
  for (int32_t k = 1; k < H; ++k) {
    const double a = DbToAmplitude(A[k]);
    S[k] = static_cast<float>(a * std::cos(P[k]));
    S[2 * H - k] = static_cast<float>(a * std::sin(P[k]));
  }
  return 1;
}

// ---- the frame forms ----

int32_t SpectralAnalyzer::SynthesizeSinusoids(AnalysisFrame& source, float* spectrum, int32_t sampleRate,
                                              AnalysisFrame& state, int32_t H, int32_t hop, float overlap,
                                              float scale) {
  using FC = FrameContent;
  // A source without both levels and frequencies is changed itself: its peak bits are cleared and
  // its count is set to 0.
  if (!source.HasAll(FC::PeakMagnitudes | FC::PeakFrequencies)) {
    source.contentMask &= ~FC::Peaks;
    source.peakCount = 0;
  }
  SinusoidArrays view;
  view.count = source.peakCount;
  view.frequencies = source.peakFrequencies.data();
  view.levels = source.peakMagnitudes.data();
  // A null phase pointer makes the array form continue phases from the state or draw random ones.
  view.phases = source.Has(FC::PeakPhases) ? source.peakPhases.data() : nullptr;
  view.pitch = source.pitch;

  // The state's previous peaks, with the phases they were drawn with.
  const bool statePeaks = state.HasAll(FC::PeakMagnitudes | FC::PeakFrequencies);
  const int32_t previous = statePeaks ? state.peakCount : 0;
  frameState_.Reserve(std::max(previous, view.count));
  frameState_.count = previous;
  if (previous > 0) {
    std::copy_n(state.peakFrequencies.begin(), previous, frameState_.frequencies.begin());
    std::copy_n(state.peakMagnitudes.begin(), previous, frameState_.levels.begin());
    if (state.Has(FC::PeakPhases))
      std::copy_n(state.peakPhases.begin(), previous, frameState_.phases.begin());
    else
      std::fill_n(frameState_.phases.begin(), previous, 0.0f);
  }

  const int32_t result = SynthesizeSinusoids(view, spectrum, sampleRate, frameState_, H, hop, overlap, scale);

  // Back into the state: the frame's count, frequencies, levels, the phases used and its
  // pitch (with its unit).
  const int32_t count = frameState_.count;
  // If the allocation fails, the state keeps its previous peak values, yet the pitch below is
  // still taken over.
  if (state.AllocPeaks(count, LowWord(FC::Peaks), 0, 0) == ChunkResult::kOk) {
    state.peakCount = count;
    std::copy_n(frameState_.frequencies.begin(), count, state.peakFrequencies.begin());
    std::copy_n(frameState_.levels.begin(), count, state.peakMagnitudes.begin());
    std::copy_n(frameState_.phases.begin(), count, state.peakPhases.begin());
  }
  state.pitch = source.pitch;
  const FrameContentMask pitchBits = FC::Pitch | FC::PitchInCents;
  // Only the two pitch bits follow the source; the state's other bits stay.
  state.contentMask = (state.contentMask & ~pitchBits) | (source.contentMask & pitchBits);
  return result;
}

int32_t SpectralAnalyzer::SynthesizeResidual(AnalysisFrame& source, float* spectrum, int32_t sampleRate,
                                             int32_t envelopeHalfRate, int32_t H, int32_t combOn,
                                             float combFrequency) {
  using FC = FrameContent;
  ResidualArrays view;
  // Without residual levels the view keeps its default fields.
  if (source.Has(FC::ResidualMagnitudes)) {
    view.count = source.residualCount;
    view.levels = source.residualMagnitudes.data();
    view.phases = source.Has(FC::ResidualPhases) ? source.residualPhases.data() : nullptr;
  }
  view.kernelSpread = source.Has(FC::SpreadResidual);
  return SynthesizeResidual(view, spectrum, sampleRate, envelopeHalfRate, H, combOn, combFrequency);
}

int32_t SpectralAnalyzer::SynthesizeFrames(int32_t flags, float* buffer, int32_t a, int32_t b, int32_t, int32_t hop,
                                           int32_t count, AnalysisFrame* const* frames, AnalysisFrame* const* states,
                                           int32_t combOn, float combFrequency) {
  using FC = FrameContent;
  constexpr int32_t kSinusoids = 1;
  constexpr int32_t kResidual = 2;
  // The states may be null only when no sinusoids are requested.
  if (count < 1 || frames == nullptr || ((flags & kSinusoids) && states == nullptr)) return 0;
  int32_t half = fftSize / 2;
  // An fftSize of 1024 gives H = 512, or 256 when the overlap setting is 0, the case in which the
  // sinusoid phase advance is doubled.
  if (overlapSetting == 0.0f) half /= 2;
  for (int32_t i = 0; i < count; ++i) {
    AnalysisFrame* frame = frames[i];
    if (frame == nullptr) continue;
    // Halving b yields the envelope's half rate, so for even b the ratio in the array form is a /
    // b.
    if ((flags & kResidual) && (frame->contentMask & FC::Residual) != 0 && frame->residualCount >= 1)
      SynthesizeResidual(*frame, buffer, a, b / 2, half, combOn, combFrequency);
    if ((flags & kSinusoids) && states[i] != nullptr && frame->HasAll(FC::PeakMagnitudes | FC::PeakFrequencies))
      SynthesizeSinusoids(*frame, buffer, a, *states[i], half, hop, overlapSetting, 1.0f);
    // The state takes the frame's time even when nothing was drawn for it.
    if (states != nullptr && states[i] != nullptr) states[i]->time = frame->time;
  }
  return 0;
}
