/*
 * Fixes the frame and transform sizes, builds an analysis window with a matching synthesis window,
 * and wraps the real transforms in the layouts the engine uses. Each constructor allocates the
 * work buffers and ends in Init, which settles the sizes first because the windows and their gain
 * are computed from them. The transforms then pass their data through the shared fftScratch, so
 * its contents last only until the next transform. InverseTransformFrame also applies the
 * synthesis window, so that its output can be overlap-added. SetSynthesisFades replaces that
 * window until Init or BuildSynthesisWindow builds it again.
 */
#include "voice/analysis/SpectralAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "voice/analysis/AnalysisWindows.h"
#include "voice/base/ParameterSet.h"
#include "voice/base/Numbers.h"

namespace {

constexpr int32_t kDefaultFrameSize = 128;
constexpr int32_t kDefaultWindowType = kBlackmanHarris4;
constexpr float kDefaultZeroPadFactor = 2.0f;
constexpr int32_t kDefaultOverlap = 50;
// The residual synthesis keeps a random phase for every bin of the largest frame.
constexpr int32_t kRandomPhaseCapacity = SpectralAnalyzer::kMaxFrameSize + 1;
// Room for the sinusoid kernel of the usual scales without growing.
constexpr int32_t kKernelReserve = 64;
// The longest fade of SetSynthesisFades, in percent: half the window on each side.
constexpr double kMaxFadePercent = 50.0;

int32_t Setting(const ParameterSet& settings, SetParam id) { return Trunc(settings.GetValue(id, 0.0)); }

}  // namespace

SpectralAnalyzer::SpectralAnalyzer(const ParameterSet* settings) {
  rawResidual = settings != nullptr ? Setting(*settings, SetParam::LoadModelData) : 0;
  AllocateBuffers();
  if (settings == nullptr) {
    windowType = kDefaultWindowType;
    zeroPadFactor = kDefaultZeroPadFactor;
    Init(kDefaultFrameSize, kDefaultWindowType, kDefaultZeroPadFactor, kDefaultOverlap);
    return;
  }
  const int32_t request = Setting(*settings, SetParam::FrameSize);
  // Has to be stored before Init runs, since BuildSynthesisWindow reads this member as well as its
  // type argument when it picks the peak gain.
  windowType = static_cast<int8_t>(Setting(*settings, SetParam::WindowType));
  zeroPadFactor = static_cast<float>(settings->GetValue(SetParam::ZeroPadFactor, 0.0));
  const int32_t overlap = Setting(*settings, SetParam::Overlap);
  // Pulse synthesis analyses with a rectangular window; windowType keeps the setting.
  const int32_t analysisType =
      Setting(*settings, SetParam::PulseSynthesis) != 0 ? int32_t{kRectangularWindow} : int32_t{windowType};
  Init(request, analysisType, zeroPadFactor, overlap);
}

SpectralAnalyzer::SpectralAnalyzer(int32_t frameLength, int32_t type, float padFactor, int32_t overlap) {
  windowType = static_cast<int8_t>(type);
  zeroPadFactor = padFactor;
  rawResidual = 0;
  AllocateBuffers();
  Init(frameLength, type, padFactor, overlap);
}

SpectralAnalyzer::~SpectralAnalyzer() = default;

void SpectralAnalyzer::AllocateBuffers() {
  frameWindow = ZeroedBuffer<float>(kFrameWindowCapacity);
  fftScratch = ZeroedBuffer<float>(kSpectrumCapacity);
  spectrumBuffer = ZeroedBuffer<float>(kSpectrumCapacity);
  residualLevels = ZeroedBuffer<float>(kResidualCapacity);
  residualPhases = ZeroedBuffer<float>(kRandomPhaseCapacity);
  residualPhaseWork_ = ZeroedBuffer<float>(kResidualCapacity);
  kernelRe_.reserve(kKernelReserve);
  kernelIm_.reserve(kKernelReserve);
}

void SpectralAnalyzer::Init(int32_t requestedSize, int32_t type, float padFactor, int32_t overlap) {
  overlapSetting = static_cast<float>(overlap);
  residualCallCount = 0;
  analysisWindow.clear();
  synthesisWindow.clear();

  // Doubles up from the minimum, so a request of 1000 gives 512 and any request below 8, negative
  // ones included, gives 4.
  frameSize = kMinFrameSize;
  while (frameSize < kMaxFrameSize && requestedSize >= frameSize * 2) frameSize *= 2;
  int32_t padded = Trunc(static_cast<double>(frameSize) * padFactor);
  // The transform of the padded frame must exist in the plan table.
  while (padded > kMaxFftSize && frameSize > kMinFrameSize) {
    // Halving the frame keeps the padding ratio. A frame of 131072 with factor 4 is halved twice,
    // to 32768, whose padded length of 131072 just fits.
    frameSize /= 2;
    padded = Trunc(static_cast<double>(frameSize) * padFactor);
  }
  // A factor of zero or below would leave no length at all, and a very large one can exceed the
  // limit even at the smallest frame.
  padded = std::clamp(padded, 1, kMaxFftSize);

  windowScale = 1.0;
  fftSize = 1;
  // Doubles once for each bit of padded - 1, which gives the smallest power of two not below
  // padded: 256 stays 256, while 320 becomes 512.
  for (int32_t rest = padded - 1; rest > 0; rest >>= 1) fftSize *= 2;
  paddedLength = padded;
  BuildSynthesisWindow(type, padded, frameSize, overlapSetting);
}

void SpectralAnalyzer::BuildSynthesisWindow(int32_t type, int32_t length, int32_t frameLength, float /*overlap*/) {
  const int32_t M = frameLength;
  const int32_t L = length;
  synthesisWindow.assign(static_cast<size_t>(2) * M, 0.0f);
  // The extra point makes the window symmetric about L / 2 when L is even, so both fades below can
  // be measured from one centre.
  analysisWindow.assign(static_cast<size_t>(L) + 1, 0.0f);
  if (type == kRectangularWindow) {
    std::fill(analysisWindow.begin(), analysisWindow.end(), 1.0f);
  } else {
    SetWindow(L + 1, type, analysisWindow.data(), false);
  }

  const double peakGain = windowType == kCosineSum4 ? 2.0 : WindowPeakGain(type);
  const float* a = analysisWindow.data();
  // The factor fftSize / L accounts for a transform longer than the padded frame: 320 padded
  // samples in a transform of 512 raise the gain by 1.6.
  synthesisGain = static_cast<float>(peakGain / a[L / 2] * 2.0 * windowScale * fftSize / L);

  // With less than twice the frame in the padded length the fades reach past the analysis
  // window; there the synthesis weight is 0.
  auto analysisAt = [&](int32_t index) { return index >= 0 && index <= L ? a[index] : 0.0f; };
  const double halfPi = std::numbers::pi / 2.0;
  // First half, from the frame centre onwards: a squared-cosine fade-out divided by the analysis
  // window, which cancels the shape that window gave the samples.
  for (int32_t i = 0; i < M; ++i) {
    const double w = analysisAt(L / 2 + i);
    const double fade = std::sin((1.0 - static_cast<double>(i) / M) * halfPi);
    synthesisWindow[i] = w > 0.0 ? static_cast<float>(fade * fade / w / synthesisGain * windowScale) : 0.0f;
  }
  // Second half, the samples before the centre. Its squared-sine fade complements the first half:
  // with M = 128 and i = 32 the two are about 0.146 and 0.854, so frames M samples apart add up to
  // a constant level.
  for (int32_t i = 0; i < M; ++i) {
    const double w = analysisAt(L / 2 - M + i);
    const double fade = std::sin(static_cast<double>(i) / M * halfPi);
    synthesisWindow[M + i] = w > 0.0 ? static_cast<float>(fade * fade / w / synthesisGain * windowScale) : 0.0f;
  }
}

void SpectralAnalyzer::SetSynthesisFades(float attackPercent, float releasePercent) {
  const double attack = std::clamp(static_cast<double>(attackPercent), 0.0, kMaxFadePercent);
  const double release = std::clamp(static_cast<double>(releasePercent), 0.0, kMaxFadePercent);
  const int32_t L = paddedLength;
  // Never shorter than the rotated window InverseTransformFrame reads.
  synthesisWindow.assign(static_cast<size_t>(std::max(L, 2 * frameSize)), 0.0f);
  const float* a = analysisWindow.data();
  if (attack == 0.0 && release == 0.0) {
    // Multiplies by the analysis window where BuildSynthesisWindow divides by it. Entries from L
    // on, present when the padding is below 2, stay zero.
    for (int32_t i = 0; i < L; ++i) synthesisWindow[i] = a[i] / synthesisGain;
    return;
  }
  const int32_t fadeIn = static_cast<int32_t>(std::lround(frameSize * attack / kMaxFadePercent));
  const int32_t fadeOut = static_cast<int32_t>(std::lround(frameSize * release / kMaxFadePercent));
  const int32_t centre = L / 2;
  // A linear rise from 0 up to the centre and a linear fall from the centre to 0, so that
  // windows a fade apart add up to one; the rest of the window is silent.
  for (int32_t i = std::max(0, centre - fadeIn); i < std::min(L, centre + fadeOut); ++i) {
    // A fade of zero length cannot divide by zero, because the loop then starts or stops at the
    // centre and that branch is not reached. With fadeIn = 64 and centre = 128 the ramp is 0 at i
    // = 64 and 0.5 at i = 96.
    const double ramp = i < centre ? static_cast<double>(i - (centre - fadeIn)) / fadeIn
                                   : static_cast<double>(centre + fadeOut - i) / fadeOut;
    synthesisWindow[i] = static_cast<float>(a[i] * ramp / synthesisGain);
  }
}

int32_t SpectralAnalyzer::ForwardFft(float* buffer, int32_t n) { return TransformForward(buffer, n, nullptr); }

int32_t SpectralAnalyzer::TransformForward(float* buffer, int32_t n, float* power) {
  const rfftw_plan plan = SpectralPlanTable().Forward(n);
  if (plan == nullptr || buffer == nullptr) return 1;
  float* s = fftScratch.data();
  rfftw_one(plan, buffer, s);
  // A single sample has one bin, and writing buffer[1] as below would run past its end.
  if (n == 1) {
    buffer[0] = s[0];
    return 0;
  }
  if (power == nullptr) {
    // The real part of bin k sits at s[k] and its imaginary part at s[n - k]; for n = 8, bin 1 is
    // s[1] and s[7]. Reading from the scratch copy lets buffer be overwritten in any order.
    for (int32_t k = 1; k < n / 2; ++k) {
      buffer[2 * k] = s[k];
      buffer[2 * k + 1] = s[n - k];
    }
  } else {
    // Leaves power[0] and power[n / 2] unwritten, so the caller must fill the two end bins itself.
    for (int32_t k = 1; k < n / 2; ++k) {
      const float re = s[k];
      const float im = s[n - k];
      buffer[2 * k] = re;
      buffer[2 * k + 1] = im;
      power[k] = re * re + im * im;
    }
  }
  buffer[0] = s[0];
  buffer[1] = s[n / 2];
  return 0;
}

int32_t SpectralAnalyzer::InverseFft(float* buffer, int32_t n) {
  const rfftw_plan plan = SpectralPlanTable().Backward(n);
  if (plan == nullptr || buffer == nullptr) return 1;
  float* s = fftScratch.data();
  s[0] = buffer[0];
  if (n > 1) {
    for (int32_t k = 1; k < n / 2; ++k) {
      s[k] = buffer[2 * k];
      s[n - k] = buffer[2 * k + 1];
    }
    s[n / 2] = buffer[1];
  }
  rfftw_one(plan, s, buffer);
  // Neither transform direction is normalised, so this factor makes ForwardFft followed by
  // InverseFft return the original samples.
  const float scale = static_cast<float>(1.0 / n);
  for (int32_t i = 0; i < n; ++i) buffer[i] *= scale;
  return 0;
}

int32_t SpectralAnalyzer::InverseTransformFrame(float* buffer) {
  // Sets where the fade-in half is read: it ends at sample fftSize, or at fftSize / 2 when the
  // overlap is zero.
  const int32_t half = overlapSetting == 0.0f ? fftSize / 4 : fftSize / 2;
  const rfftw_plan plan = SpectralPlanTable().Backward(fftSize);
  if (plan == nullptr || buffer == nullptr) return 1;
  // The windowed samples go straight from the transform's output to the buffer; the rest of
  // the transform follows them unwindowed, as ApplySynthesisWindow leaves it.
  const float* samples = fftScratch.data();
  rfftw_one(plan, buffer, fftScratch.data());
  const int32_t count = SynthesisWindowed(samples, buffer, half);
  std::copy(samples + count, samples + fftSize, buffer + count);
  return 0;
}

void SpectralAnalyzer::ApplySynthesisWindow(float* buffer, int32_t half) {
  // Goes through the scratch buffer because the fade-in half may read samples that the fade-out
  // half would already have overwritten. With fftSize = 2M and half = M / 2, output M reads sample
  // 0.
  const int32_t count = SynthesisWindowed(buffer, fftScratch.data(), half);
  std::copy_n(fftScratch.begin(), count, buffer);
}

int32_t SpectralAnalyzer::SynthesisWindowed(const float* samples, float* out, int32_t half) const {
  const int32_t M = frameSize;
  // The caller's buffer holds one transform; a padding below 2 yields fewer than 2M samples.
  const int32_t count = std::min(2 * M, fftSize);
  const float* S = synthesisWindow.data();
  const int32_t fadeOutEnd = std::min(M, count);
  for (int32_t j = 0; j < fadeOutEnd; ++j) out[j] = samples[j] * S[j];
  for (int32_t j = fadeOutEnd; j < count; ++j) {
    // The samples before the centre wrap to the end of the transform. With M = 128, half = 256 and
    // fftSize = 512, outputs 128 to 255 come from samples 384 to 511. The range check matters
    // because ApplySynthesisWindow accepts any half.
    const int32_t source = 2 * half - M + (j - M);
    out[j] = source >= 0 && source < fftSize ? samples[source] * S[j] : 0.0f;
  }
  return count;
}

void SpectralAnalyzer::BuildTrigTables() {
  for (int32_t k = 0; k < kFftPlanRows; ++k) {
    const int32_t n = 1 << k;
    trigTableSizes[k] = n;
    // One entry more than n, so that the end angle pi is stored too; row 2 has n = 4 and reaches
    // pi / 2 at i = 2.
    sineTables[k].resize(static_cast<size_t>(n) + 1);
    cosineTables[k].resize(static_cast<size_t>(n) + 1);
    for (int32_t i = 0; i <= n; ++i) {
      const double angle = i * std::numbers::pi / n;
      sineTables[k][i] = std::sin(angle);
      cosineTables[k][i] = std::cos(angle);
    }
  }
}

void SinusoidHistory::Reserve(int32_t n) {
  // Only grows, keeping the values already carried and zeroing new entries. The size of phases
  // stands for all three arrays, so they must be resized together.
  if (n <= static_cast<int32_t>(phases.size())) return;
  frequencies.resize(n, 0.0f);
  levels.resize(n, 0.0f);
  phases.resize(n, 0.0f);
}
