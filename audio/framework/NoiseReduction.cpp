#include "audio/framework/NoiseReduction.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>

#include <srfftw.h>

#include "audio/framework/FastPowers.h"
#include "audio/framework/RealFft.h"
#include "platform/Text.h"

AUDIO_GENERATION_BEGIN

namespace {
constexpr int kLog2Size = 9;  // 512-point transform
constexpr int kOverlap = 2;   // frames of 1024 samples
constexpr int kDivisor = 2;   // hop of 256
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kHammingA = 0.54f;
constexpr float kHammingB = 0.46f;
constexpr float kExponentRange = 2.0f * 0.4f;  // exponent 1 .. 1.8
constexpr int kMaxPairs = (1 << kLog2Size) / 2;
// Magnitudes outside these take the library's power: the fast one holds within them.
constexpr float kPlainBelow = 1.0e-30f;
constexpr float kPlainAbove = 1.0e30f;

// The forward and backward real plans of the transform size, shared by every block of the
// process (executing a plan is re-entrant; making one is not, and happens once here).
struct RealPlans {
  RealPlans()
      : forward(rfftw_create_plan(1 << kLog2Size, FFTW_REAL_TO_COMPLEX, FFTW_ESTIMATE)),
        backward(rfftw_create_plan(1 << kLog2Size, FFTW_COMPLEX_TO_REAL, FFTW_ESTIMATE)) {}
  ~RealPlans() {
    if (forward) rfftw_destroy_plan(forward);
    if (backward) rfftw_destroy_plan(backward);
  }
  rfftw_plan forward, backward;
};

const RealPlans& Plans() {
  static const RealPlans plans;
  return plans;
}

}  // namespace

CNoiseReduction::CNoiseReduction() {
  SetParameterCount(kParameterCount);
  current.SetValue(kNoiseReduction, 0.5f);
  Configure(kLog2Size, kOverlap, kDivisor);
  Update();
}

void CNoiseReduction::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "NoiseReduction"); }

void CNoiseReduction::GetParameterLabel(int index, char* out) {
  if (index == kNoiseReduction) platform::CopyText(out, kFilterTextSize, "");
}

void CNoiseReduction::GetParameterName(int index, char* out) {
  if (index == kNoiseReduction) platform::CopyText(out, kFilterTextSize, "Noise Reduction");
}

void CNoiseReduction::GetParameterDisplay(int index, char* out) {
  if (index == kNoiseReduction)
    std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(GetParameter(kNoiseReduction)));
}

void CNoiseReduction::Update() { strength = GetParameter(kNoiseReduction); }

bool CNoiseReduction::SetBlockSize(int n) {
  CFilter::SetBlockSize(n);
  Configure(kLog2Size, kOverlap, kDivisor);
  return true;
}

void CNoiseReduction::Configure(int log2, int overlap, int divisor) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  log2Size = log2;
  fftSize = 1 << log2;
  frameLength = fftSize * overlap;
  hop = outputHop = fftSize / divisor;
  analysisWindow.reset(new (std::nothrow) float[frameLength]());
  synthesisWindow.reset(new (std::nothrow) float[frameLength]());
  spectrum.reset(new (std::nothrow) float[fftSize]());
  halfComplex.reset(new (std::nothrow) float[fftSize]());
  Plans();
  // In 64 bits: a block size near the int range would overflow the sum. A fifo that cannot
  // be held in an int is not made, and the block then passes no channel.
  const int64_t capacity = int64_t{frameLength} + 2 * int64_t{std::max(blockSize, hop)};
  fifoCapacity = capacity <= INT_MAX ? static_cast<int>(capacity) : 0;
  const int channels = std::clamp(numChannels, 0, 2);
  for (int c = 0; c < 2; ++c) {
    inputFifo[c].SetFifoCapacity(c < channels ? fifoCapacity : 0);
    outputFifo[c].SetFifoCapacity(c < channels ? fifoCapacity : 0);
    // Input is only appended; a frame's overlap-add reaches a frame length past the output's
    // write position.
    inputFifo[c].SetTailReach(0);
    outputFifo[c].SetTailReach(frameLength);
  }
  MakeWindows();
  Reset();
}

void CNoiseReduction::MakeWindows() {
  if (!analysisWindow || !synthesisWindow) return;
  const int L = frameLength;
  const float N = static_cast<float>(fftSize), H = static_cast<float>(hop);
  for (int i = 0; i < L; ++i) {
    const float w = kHammingA - kHammingB * std::cos(kTwoPi * static_cast<float>(i) / static_cast<float>(L - 1));
    analysisWindow[i] = synthesisWindow[i] = w;
  }
  // Sinc factors narrow the analysis window to the transform and the synthesis window to
  // the hop.
  for (int i = 0; i < L; ++i) {
    const float t = static_cast<float>(i) - static_cast<float>(L - 1) / 2.0f;
    if (t == 0.0f) continue;
    const float x = kPi * t;
    analysisWindow[i] *= std::sin(x / N) * N / x;
    synthesisWindow[i] *= std::sin(x / H) * H / x;
  }
  float sum = 0.0f;
  for (int i = 0; i < L; ++i) sum += analysisWindow[i];
  for (int i = 0; i < L; ++i) {
    analysisWindow[i] *= 2.0f / sum;
    synthesisWindow[i] *= sum / 2.0f;
  }
}

bool CNoiseReduction::Reset() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  for (int c = 0; c < 2; ++c) {
    // The input starts primed with one frame of zeros: that is the block's delay.
    inputFifo[c].ClearFifo();
    inputFifo[c].SetReadPos(0);
    inputFifo[c].SetWritePos(std::min(frameLength, inputFifo[c].GetCapacity()));
    outputFifo[c].ClearFifo();
    outputFifo[c].SetReadPos(0);
    outputFifo[c].SetWritePos(0);
  }
  return true;
}

void CNoiseReduction::MakeFrame(int c) {
  const int L = frameLength, N = fftSize, half = N / 2;
  float* s = spectrum.get();
  float* h = halfComplex.get();
  std::fill_n(s, N, 0.0f);
  const float* x = inputFifo[c].AtRead();
  for (int i = 0; i < L; ++i) s[i & (N - 1)] += x[i] * analysisWindow[i];
  inputFifo[c].ConsumeFifo(hop);
  if (N != 1 << kLog2Size) {  // no shared plan of this size: the block's own transform
    FinishFrameOwnTransform(c);
    return;
  }

  rfftw_one(Plans().forward, s, h);
  // Output magnitude m * e * m^(e - 1): unchanged at e = 1, weak pairs pushed down as e
  // grows. Written as e * m^(e - 1), the gain cannot overflow where m^e would. FFTW's
  // transform is unscaled, so m is the pair's own magnitude and the 1/N of the round trip
  // joins the gain. The first pair is (DC, Nyquist), as in the packed spectrum.
  const float e = 1.0f + strength * kExponentRange;
  float magnitude[kMaxPairs], gain[kMaxPairs];
  double power[kMaxPairs];
  for (int k = 0; k < half; ++k) {
    const float re = h[k], im = k == 0 ? h[half] : h[N - k];
    magnitude[k] = std::sqrt(re * re + im * im);
  }
  // e * m^(e - 1) / N as 2^((e - 1) log2 m + log2(e / N)).
  Log2FastBatch(magnitude, power, half);
  const double scale = std::log2(static_cast<double>(e) / N);
  for (int k = 0; k < half; ++k) power[k] = (e - 1.0f) * power[k] + scale;
  Exp2FastBatch(power, gain, half);
  for (int k = 0; k < half; ++k) {
    const float m = magnitude[k];
    if (m == 0.0f)
      gain[k] = 0.0f;
    else if (!(m >= kPlainBelow && m <= kPlainAbove))  // beyond the fast law's range
      gain[k] = e * std::pow(m, e - 1.0f) / static_cast<float>(N);
    h[k] *= gain[k];
    (k == 0 ? h[half] : h[N - k]) *= gain[k];
  }
  rfftw_one(Plans().backward, h, s);
  OverlapAdd(c);
}

void CNoiseReduction::OverlapAdd(int c) {
  const int L = frameLength, N = fftSize;
  const float* s = spectrum.get();
  float* y = outputFifo[c].AtWrite();
  for (int i = 0; i < L; ++i) y[i] += s[i & (N - 1)] * synthesisWindow[i];
  // Input near the float range can overflow the transform: such a sample is silence in the
  // fifo, which would otherwise hand it on for a whole frame.
  for (int i = 0; i < L; ++i)
    if (!std::isfinite(y[i])) y[i] = 0.0f;
  outputFifo[c].SetWritePos(outputFifo[c].GetWritePos() + outputHop);
}

void CNoiseReduction::FinishFrameOwnTransform(int c) {
  const int N = fftSize;
  float* s = spectrum.get();
  RealFftForward(s, N);
  const float e = 1.0f + strength * kExponentRange;
  for (int k = 0; k < N; k += 2) {
    const float m = std::hypot(s[k], s[k + 1]) * static_cast<float>(N);
    const float g = m == 0.0f ? 0.0f : e * std::pow(m, e - 1.0f);
    s[k] *= g;
    s[k + 1] *= g;
  }
  RealFftInverse(s, N);
  OverlapAdd(c);
}

bool CNoiseReduction::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  if (frames > static_cast<unsigned>(blockSize)) return false;
  std::lock_guard<platform::CriticalSection> guard(lock);
  if (!spectrum || !halfComplex || !analysisWindow || !synthesisWindow || !Plans().forward || !Plans().backward)
    return false;
  const int n = static_cast<int>(frames);
  for (int c = 0; c < 2; ++c) {
    if (in[c] == nullptr || out[c] == nullptr || !inputFifo[c].HasData() || !outputFifo[c].HasData()) continue;
    inputFifo[c].WriteFifo(in[c], n);
    while (outputFifo[c].Held() < n && inputFifo[c].Held() >= hop) MakeFrame(c);
    if (outputFifo[c].Held() >= n) outputFifo[c].ReadFifo(out[c], n, accumulate);
  }
  return true;
}

bool CNoiseReduction::CopyFrom(const CFilterInterface* other) {
  if (const auto* from = dynamic_cast<const CNoiseReduction*>(other)) classId = from->classId;
  return CFilter::CopyFrom(other);
}

AUDIO_GENERATION_END
