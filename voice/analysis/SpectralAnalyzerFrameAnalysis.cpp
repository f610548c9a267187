// Frame analysis of the SpectralAnalyzer: windowed, zero-phase frames into spectra, levels,
// phases and powers; magnitude spectra; the bin weighting curve.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "voice/analysis/SpectralAnalyzer.h"
#include "voice/model/UnitConversions.h"


namespace {

// Turns time-domain frames into spectra and fills the bin weighting curve. Both AnalyzeFrame
// overloads run AnalyzeSamples, which windows the frame around its centre, transforms it and
// derives the outputs that outputMode selects. The magnitude methods run MagnitudesOf, which
// windows from the first sample and pads with zeros. Both paths can work in the member
// spectrumBuffer, so a later call overwrites a spectrum left there. Bin 0 and the top bin are real
// and packed into B[0] and B[1], which is why both paths treat them apart from the other bins.
constexpr int32_t kMaxBins = kMaxFftSize / 2;
constexpr float kPhaseOfNegative = 3.1415927f;
// The bin weighting curve spans 0..22050 Hz.
constexpr double kWeightingRate = 44100.0;

// Transform size of a frame: 2 to the number of significant bits of
// trunc((size - 1) * factor - 1), 1 when that is 0 or less.
int32_t PaddedTransformSize(int32_t size, float factor) {
  // With factor 1, size 513 gives v = 511, nine significant bits and a transform of 512; size 514
  // gives 512, ten bits and 1024. With factor 2, size 512 gives 1021 and again 1024.
  const double v = std::trunc((size - 1) * static_cast<double>(factor) + 1.0 - 2.0);
  if (!(v > 0.0)) return 1;
  if (v >= kMaxFftSize) return kMaxFftSize * 2;  // clamped by the caller
  int32_t n = 1;
  for (int64_t rest = static_cast<int64_t>(v); rest > 0; rest >>= 1) n *= 2;
  return n;
}

}  // namespace

// Returns 1 with binCount 0 for a rejected frame, else 0. Null output pointers are filled with
// new[] arrays that the method does not keep, so the caller must release them. Arrays passed in
// are used as they are, without a size check: magnitudes and phases need bins + 1 values, the
// spectrum N.
template <typename Sample>
int32_t SpectralAnalyzer::AnalyzeSamples(const Sample* samples, int32_t size, int32_t type, float*& magnitudes,
                                         float*& phases, int32_t& binCount, int32_t outputMode, float** spectrum,
                                         float padFactor, bool useTable) {
  if (samples == nullptr || size < 2 || size > kFrameWindowCapacity) {
    binCount = 0;
    return 1;
  }
  // The window is refilled only when one of its three keys changes, so any new parameter of Fill
  // must join this test.
  if (size != frameWindowSize || type != frameWindowType || useTable != frameWindowFromTable) {
    frameWindowCache_.Fill(size, type, useTable, frameWindow.data());
    frameWindowSize = size;
    frameWindowType = type;
    frameWindowFromTable = useTable;
  }

  int32_t N = PaddedTransformSize(size, padFactor);
  int32_t bins = N / 2;
  // Bins and N are limited together, because the code below relies on N being twice bins.
  if (bins > kMaxBins) {
    bins = kMaxBins;
    N = kMaxFftSize;
  }

  const bool wantsSpectrum = outputMode == kPowerSpectrum || outputMode == kSpectrumOnly;
  float* B = spectrumBuffer.data();
  if (wantsSpectrum && spectrum != nullptr) {
    if (*spectrum == nullptr) *spectrum = new float[N];
    B = *spectrum;
  }
  // The range test depends on the order of the mode constants. The extra element holds the top
  // bin: N = 1024 gives 512 bins and 513 values.
  if (outputMode >= kLevelsAndPhases && outputMode <= kPowerSpectrum && magnitudes == nullptr) {
    magnitudes = new float[bins + 1];
  }
  if ((outputMode == kLevelsAndPhases || outputMode == kMagnitudesAndPhases) && phases == nullptr) {
    phases = new float[bins + 1];
  }

  const float* w = frameWindow.data();
  const int32_t c = (size - 1) / 2;
  // The size test keeps c at or below N / 2, so the two halves cannot overlap. With size 5 and N =
  // 4, c is 2 and B receives samples 2, 3, 0, 1; the fifth sample is not used.
  if (padFactor >= 1.0f && size <= N + 2) {
    // Zero phase: the frame's centre sample at index 0, the half before it at the end.
    std::fill(B + c, B + (N - c), 0.0f);
    for (int32_t i = 0; i < c; ++i) {
      B[i] = static_cast<float>(samples[c + i]) * w[c + i];
      B[N - c + i] = static_cast<float>(samples[i]) * w[i];
    }
  } else {
    // Folded around index 0: after the centre forward, before it backward from N - 1.
    std::fill(B, B + N, 0.0f);
    // Samples N apart share a slot and are summed, hence += on a cleared buffer. With N = 4,
    // offsets 0, 4 and 8 from the centre all land in B[0], and offsets 1 and 5 before it in B[3].
    for (int32_t i = 0; i <= c - 2; ++i) B[i % N] += static_cast<float>(samples[c + i]) * w[c + i];
    for (int32_t i = 1; i <= c - 1; ++i) B[N - 1 - ((i - 1) % N)] += static_cast<float>(samples[c - i]) * w[c - i];
  }

  // The power spectrum comes along with the copy out of the transform.
  TransformForward(B, N, outputMode == kPowerSpectrum ? magnitudes : nullptr);
  binCount = bins;

  const float dc = B[0];
  // A transform of one value has no B[1], so its single value serves for both ends.
  const float nyquist = N > 1 ? B[1] : B[0];
  switch (outputMode) {
    case kLevelsAndPhases:
    case kMagnitudesAndPhases: {
      const bool inDb = outputMode == kLevelsAndPhases;
      auto magnitudeOf = [inDb](double m) { return inDb ? AmplitudeToDb(static_cast<float>(m)) : static_cast<float>(m); };
      for (int32_t k = 1; k < bins; ++k) {
        const double re = B[2 * k];
        const double im = B[2 * k + 1];
        magnitudes[k] = magnitudeOf(std::sqrt(re * re + im * im));
        phases[k] = static_cast<float>(std::atan2(im, re));
      }
      magnitudes[0] = magnitudeOf(std::fabs(dc));
      magnitudes[bins] = magnitudeOf(std::fabs(nyquist));
      // A real value has only two possible phases, 0 or pi, so its sign decides.
      phases[0] = dc < 0.0f ? kPhaseOfNegative : 0.0f;
      phases[bins] = nyquist < 0.0f ? kPhaseOfNegative : 0.0f;
      break;
    }
    case kPowerSpectrum: {
      // The float frame keeps the ends as magnitudes; the 16-bit frame squares them.
      constexpr bool kSquareEnds = sizeof(Sample) == sizeof(int16_t);
      magnitudes[0] = kSquareEnds ? dc * dc : std::fabs(dc);
      magnitudes[bins] = kSquareEnds ? nyquist * nyquist : std::fabs(nyquist);
      break;
    }
    // The remaining modes fill no arrays; their result is the spectrum left in B.
    default:
      break;
  }
  return 0;
}

int32_t SpectralAnalyzer::AnalyzeFrame(const float* samples, int32_t size, int32_t type, int32_t /*unused*/,
                                       float*& magnitudes, float*& phases, int32_t& binCount, int32_t outputMode,
                                       float** spectrum, float padFactor, bool useTable,
                                       bool /*smoothingFlag*/) {
  return AnalyzeSamples(samples, size, type, magnitudes, phases, binCount, outputMode, spectrum, padFactor,
                        useTable);
}

int32_t SpectralAnalyzer::AnalyzeFrame(const int16_t* samples, int32_t size, int32_t type, int32_t /*unused*/,
                                       float*& magnitudes, float*& phases, int32_t& binCount, int32_t outputMode,
                                       float** spectrum, float padFactor, bool useTable,
                                       bool /*smoothingFlag*/) {
  return AnalyzeSamples(samples, size, type, magnitudes, phases, binCount, outputMode, spectrum, padFactor,
                        useTable);
}

// Writes transformSize / 2 + 1 values to out, or leaves out untouched when the size has no plan or
// a pointer is null. Samples beyond transformSize are ignored, and a negative n counts as 0.
template <typename Sample>
void SpectralAnalyzer::MagnitudesOf(const Sample* samples, const float* window, int32_t n, float* out,
                                    int32_t transformSize, bool power, bool squareEnds) {
  if (FftSizeIndex(transformSize) == kNoFftPlan || samples == nullptr || window == nullptr || out == nullptr) {
    return;
  }
  const int32_t N = transformSize;
  const int32_t used = std::clamp(n, 0, N);
  float* B = spectrumBuffer.data();
  for (int32_t i = 0; i < used; ++i) B[i] = static_cast<float>(samples[i]) * window[i];
  std::fill(B + used, B + N, 0.0f);
  ForwardFft(B, N);

  const int32_t h = N / 2;
  const float dc = B[0];
  const float nyquist = N > 1 ? B[1] : B[0];
  for (int32_t k = 1; k < h; ++k) {
    const float re = B[2 * k];
    const float im = B[2 * k + 1];
    const float p = re * re + im * im;
    out[k] = power ? p : std::sqrt(p);
  }
  // Only the float caller asks for squared ends: with power on, a bin 0 value of -3 gives 9 there
  // and 3 in the 16-bit form.
  out[0] = power && squareEnds ? dc * dc : std::fabs(dc);
  out[h] = power && squareEnds ? nyquist * nyquist : std::fabs(nyquist);
}

void SpectralAnalyzer::MagnitudeSpectrum(const float* samples, const float* window, int32_t n, float* out,
                                         int32_t transformSize, int32_t power, int32_t /*unused*/) {
  MagnitudesOf(samples, window, n, out, transformSize, power != 0, true);
}

void SpectralAnalyzer::MagnitudeSpectrum16(const int16_t* samples, const float* window, int32_t n, float* out,
                                           int32_t transformSize, int32_t power, int32_t /*unused*/) {
  MagnitudesOf(samples, window, n, out, transformSize, power != 0, false);
}

void SpectralAnalyzer::BuildBinWeightCurve(int32_t n, int32_t /*unused*/) {
  binWeightCurve.clear();
  binWeightCount = 0;
  // An n below 1 leaves an empty curve and a count of 0, and keeps the division by n below from
  // meeting zero.
  if (n < 1) return;
  binWeightCurve.resize(static_cast<size_t>(n) + 1);
  binWeightCount = n + 1;
  for (int32_t k = 0; k <= n; ++k) {
    const double f = k * kWeightingRate / (2.0 * n);
    // The 0.01 keeps the logarithm finite at 0 Hz. The curve rises from about 0 there to about
    // 0.60 at 22050 Hz.
    binWeightCurve[k] =
        static_cast<float>(0.9 * (0.22 * std::atan(4.0 * std::log(0.3 * (0.3 * f + 0.01)) - 18.0) + 0.3402));
  }
}
