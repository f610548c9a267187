#include "audio/framework/Chorus.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <immintrin.h>
#include <mutex>
#include <numbers>

#include "audio/framework/ParameterRange.h"
#include "platform/Text.h"
#include "platform/crt/ScopedNoDenormals.h"
#include "platform/crt/Random.h"

AUDIO_GENERATION_BEGIN

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kQuarterTurn = std::numbers::pi / 2.0;
constexpr float kLayerScale = 3.996f;
constexpr float kFeedbackRange = 1.99f;
constexpr int kDelayTextLength = 4;  // the Delay text is cut to its first four characters

const char* const kNames[] = {"Layers",    "Delay",     "Feedback",   "LFO Rate",   "LFO Depth",
                              "Rate Rand", "Depth Rand", "Phase Delay", "Mix"};
const char* const kLabels[] = {"", "ms", "", "hz", "ms", "", "", "degrees", ""};

// The value scaled down by a random share of up to `jitter`, drawn from the thread's
// run-time generator.
double RandomScale(double value, double jitter) {
  return value * (1.0 - static_cast<double>(crt::rand() % 1000) * jitter / 1000.0);
}

float RateOf(float p) { return std::pow(10.0f, 3.0f * p) / 100.0f; }

constexpr int kPiece = 64;  // frames whose LFO the fast road lays out before running the lines

// The fast cosine over a vector of doubles: the argument reduced by multiples of pi (pi
// split so that the first part times any multiple met here is exact), then the Taylor
// series of the cosine over [-pi/2, pi/2], cut where the next term is below 6e-13.
using Doubles2 = double __attribute__((vector_size(16)));
using Bits2 = unsigned long long __attribute__((vector_size(16)));
using Floats2 = float __attribute__((vector_size(8)));
using Doubles4 = double __attribute__((vector_size(32)));
using Bits4 = unsigned long long __attribute__((vector_size(32)));
using Floats4 = float __attribute__((vector_size(16)));

constexpr double kOneOverPi = 0.31830988618379067154;
constexpr double kPiHigh = 3.14159265346825122834;    // pi to 33 bits
constexpr double kPiLow = 1.215420101301238449864e-10;  // pi less the above
constexpr double kRoundingShift = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
// Beyond this the reduction loses its exactness; no phase of the LFO comes near it.
constexpr double kCosineRange = 1.0e5;
// The depth of a value the margin test can trust (a larger one takes the library road).
constexpr double kDepthRange = 1.0e300;
// The cosine's error is within 2^-40 and the library's within one unit in the last place, so
// the two products differ by less than |depth| x 2^-39; the margin is four times that.
constexpr double kMarginScale = 0x1p-37;
// Below this the cosine's sign is not settled by the error bound.
constexpr double kSmallestCosine = 0x1p-32;
constexpr int kGroup = 16;  // values the cosine runs over at once, so that their series overlap

template <class D, class B>
__attribute__((always_inline)) inline void Cosine(const D& x, D& cosine) {
  const D shifted = x * kOneOverPi + kRoundingShift;
  const D q = shifted - kRoundingShift;
  const B turns = reinterpret_cast<B>(shifted) - reinterpret_cast<B>(D{} + kRoundingShift);
  const D r = (x - q * kPiHigh) - q * kPiLow;
  const D z = r * r;
  D c = z * (1.0 / 20922789888000.0) - 1.0 / 87178291200.0;  // from 1/16!
  c = c * z + 1.0 / 479001600.0;
  c = c * z - 1.0 / 3628800.0;
  c = c * z + 1.0 / 40320.0;
  c = c * z - 1.0 / 720.0;
  c = c * z + 1.0 / 24.0;
  c = c * z - 0.5;
  c = c * z + 1.0;
  // cos(r + q pi) = (-1)^q cos r.
  cosine = reinterpret_cast<D>(reinterpret_cast<B>(c) ^ ((turns & 1) << 63));
}

// A group the margin leaves open somewhere: the library decides it, as the step does.
void LibraryGroup(const double* phase, const double* depth, float* output) {
  for (int i = 0; i < kGroup; ++i) output[i] = static_cast<float>(std::cos(phase[i]) * depth[i]);
}

// One group of kGroup values, two at a time, for processors without AVX2.
void OffsetGroupSse(const double* phase, const double* depth, float* output) {
  constexpr int kVectors = kGroup / 2;
  Doubles2 x[kVectors], d[kVectors];
  std::memcpy(x, phase, sizeof x);
  std::memcpy(d, depth, sizeof d);
  Bits2 open = {};
  for (int v = 0; v < kVectors; ++v) {
    Doubles2 c;
    Cosine<Doubles2, Bits2>(x[v], c);
    const Doubles2 product = c * d[v];
    const Doubles2 ax = x[v] < 0.0 ? -x[v] : x[v], ad = d[v] < 0.0 ? -d[v] : d[v], ac = c < 0.0 ? -c : c;
    const Doubles2 margin = ad * kMarginScale;
    const Floats2 low = __builtin_convertvector(product - margin, Floats2);
    const Floats2 high = __builtin_convertvector(product + margin, Floats2);
    std::memcpy(output + 2 * v, &low, sizeof low);
    // Every value between low and high, the library's product among them, gives one float.
    const auto ok = (ax < kCosineRange) & (ad < kDepthRange) & (ac >= kSmallestCosine) &
                    (reinterpret_cast<Bits2>(__builtin_convertvector(low, Doubles2)) ==
                     reinterpret_cast<Bits2>(__builtin_convertvector(high, Doubles2)));
    open |= reinterpret_cast<Bits2>(~ok) & 1;
  }
  if (open[0] | open[1]) LibraryGroup(phase, depth, output);
}

// The same, four at a time with fused multiply-adds, the checks gathered into bit masks.
__attribute__((target("avx2,fma"))) void OffsetGroupAvx(const double* phase, const double* depth, float* output) {
  const __m256d range = _mm256_set1_pd(kCosineRange), depthRange = _mm256_set1_pd(kDepthRange);
  const __m256d smallest = _mm256_set1_pd(kSmallestCosine), scale = _mm256_set1_pd(kMarginScale);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
  int open = 0;
  for (int v = 0; v < kGroup / 4; ++v) {
    const __m256d x = _mm256_loadu_pd(phase + 4 * v), d = _mm256_loadu_pd(depth + 4 * v);
    Doubles4 cosine;
    Cosine<Doubles4, Bits4>(reinterpret_cast<const Doubles4&>(x), cosine);
    const __m256d c = reinterpret_cast<const __m256d&>(cosine);
    const __m256d ad = _mm256_and_pd(d, magnitude);
    const __m256d product = _mm256_mul_pd(c, d), margin = _mm256_mul_pd(ad, scale);
    const __m128 low = _mm256_cvtpd_ps(_mm256_sub_pd(product, margin));
    const __m128 high = _mm256_cvtpd_ps(_mm256_add_pd(product, margin));
    _mm_storeu_ps(output + 4 * v, low);
    // Every value between low and high, the library's product among them, gives one float.
    const __m256d inRange = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(x, magnitude), range, _CMP_LT_OQ),
                      _mm256_cmp_pd(ad, depthRange, _CMP_LT_OQ)),
        _mm256_cmp_pd(_mm256_and_pd(c, magnitude), smallest, _CMP_GE_OQ));
    const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(low), _mm_castps_si128(high));
    open |= (_mm256_movemask_pd(inRange) ^ 0xF) | (_mm_movemask_ps(_mm_castsi128_ps(same)) ^ 0xF);
  }
  if (open) LibraryGroup(phase, depth, output);
}

}  // namespace

namespace {

// The LFO step without its cosine, inlined into the fast road's loop.
__attribute__((always_inline)) inline void AdvanceLfo(ChorusLfo& lfo) {
  for (int c = 0; c < lfo.channelCount; ++c) {
    if (lfo.phase[c] >= kTwoPi) {
      lfo.phase[c] -= kTwoPi;
      lfo.increment[c] = c == 0 ? RandomScale(lfo.rateIncrement, lfo.rateJitter) : lfo.increment[c - 1];
      lfo.depthPending[c] = true;
    } else if (lfo.depthPending[c] && lfo.phase[c] > kQuarterTurn) {
      lfo.depthPending[c] = false;
      lfo.currentDepth[c] = c == 0 ? RandomScale(lfo.depth, lfo.depthJitter) : lfo.currentDepth[c - 1];
    }
    lfo.phase[c] += lfo.increment[c];
  }
}

}  // namespace

namespace {

void OffsetsThrough(void (*group)(const double*, const double*, float*), const double* phase, const double* depth,
                    float* output, int n) {
  int i = 0;
  for (; i + kGroup <= n; i += kGroup) group(phase + i, depth + i, output + i);
  if (i == n) return;
  // The last few values, with the last one standing in for the rest of the group.
  double p[kGroup], d[kGroup];
  float o[kGroup];
  for (int k = 0; k < kGroup; ++k) {
    p[k] = phase[std::min(i + k, n - 1)];
    d[k] = depth[std::min(i + k, n - 1)];
  }
  group(p, d, o);
  std::copy_n(o, n - i, output + i);
}

}  // namespace

// Chosen when the library loads, so that no process call waits on a first-use guard (the
// processor's features read first, as a load-time initialiser must).
const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));

void LfoOffsets(const double* phase, const double* depth, float* output, int n) {
  OffsetsThrough(kHasAvx2 ? OffsetGroupAvx : OffsetGroupSse, phase, depth, output, n);
}

void LfoOffsetsTwoAtATime(const double* phase, const double* depth, float* output, int n) {
  OffsetsThrough(OffsetGroupSse, phase, depth, output, n);
}

void ChorusLfo::Configure(int channels, double newDepth, double newDepthJitter, double rate, double newRateJitter,
                          double phase0, double sampleRate, bool restart) {
  channels = ClampCount(channels, 0, 2);
  const bool restartPhases = restart && channels != channelCount;
  channelCount = channels;
  const double newOffset = phase0 * kTwoPi;
  const bool offsetChanged = newOffset != phaseOffset;
  phaseOffset = newOffset;
  rateIncrement = rate * kTwoPi / sampleRate;
  depth = newDepth;
  rateJitter = newRateJitter;
  depthJitter = newDepthJitter;
  for (int c = 0; c < channels; ++c) {
    if (restartPhases) phase[c] = -c * newOffset;
    if (c == 0) {
      currentDepth[0] = RandomScale(depth, depthJitter);
      increment[0] = RandomScale(rateIncrement, rateJitter);
      depthPending[0] = true;
    } else {
      if (offsetChanged) phase[c] = phase[0] - c * newOffset;
      currentDepth[c] = currentDepth[0];
      increment[c] = increment[0];
      depthPending[c] = false;
    }
  }
  Step();
}

void ChorusLfo::Step() {
  Advance();
  for (int c = 0; c < channelCount; ++c) output[c] = static_cast<float>(std::cos(phase[c]) * currentDepth[c]);
}

void ChorusLfo::Advance() { AdvanceLfo(*this); }

float ChorusVoice::Process(int channel, float x) {
  const float d = static_cast<float>(lfo.output[channel] + baseDelay);
  const float y = lines[channel].ReadAt(d);
  const float w = y * feedback + x;
  // What the line keeps stays well inside the float range, so one wild sample does not
  // silence the voice for good.
  lines[channel].Write(std::fabs(w) <= CDelayLine::kLargestHeld ? w : 0.0f);
  return y * level;
}

void ChorusVoice::Reset() {
  for (int c = 0; c < channelCount; ++c) lines[c].ClearLine();
  lfo.phase[0] = 0.0;
  lfo.phase[1] = -lfo.phaseOffset;
}

CChorus::CChorus() {
  SetParameterCount(kParameterCount);
  const float defaults[kParameterCount] = {0.415f, 0.455f, 0.585f, 0.48f, 0.925f, 0.82f, 0.79f, 0.5f, 0.795f};
  for (int i = 0; i < kParameterCount; ++i) current.SetValue(i, defaults[i]);
  Update();
}

CChorus::~CChorus() { FreeVoices(); }

void CChorus::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Chorus"); }

void CChorus::GetParameterLabel(int index, char* out) {
  platform::CopyText(out, kFilterTextSize, index >= 0 && index < kParameterCount ? kLabels[index] : "");
}

void CChorus::GetParameterName(int index, char* out) {
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kNames[index]);
}

void CChorus::GetParameterDisplay(int index, char* out) {
  const float v = GetParameter(index);
  const double d = v;
  switch (index) {
    case kLayers:
      std::snprintf(out, kFilterTextSize, "%d", 1 + TruncateToInt(d * kLayerScale));
      break;
    case kDelay: {
      char text[kFilterTextSize];
      std::snprintf(text, sizeof text, "%.2f", static_cast<double>(100.0f * v));
      text[kDelayTextLength] = 0;
      platform::CopyText(out, kFilterTextSize, text);
      break;
    }
    case kFeedback:
      std::snprintf(out, kFilterTextSize, "%.1f", static_cast<double>(200.0f * (v - 0.5f)));
      break;
    case kLfoRate:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(RateOf(v)));
      break;
    case kLfoDepth:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(10.0f * v));
      break;
    case kRateRand:
    case kDepthRand:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(100.0f * v));
      break;
    case kPhaseDelay:
      std::snprintf(out, kFilterTextSize, "%.1f", static_cast<double>(360.0f * v));
      break;
    case kMix:
      std::snprintf(out, kFilterTextSize, "%d", TruncateToInt(200.0 * (d - 0.5)));
      break;
    default:
      break;
  }
}

void CChorus::Update() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  const float fs = sampleRateF;
  wet = GetParameter(kMix);
  dry = 1.0f - wet;
  // The layer count is read within the voices there are.
  voiceCount = ClampCount(TruncateToInt(GetParameter(kLayers) * kLayerScale + 1.0f), 1, kVoices);
  const double depth = GetParameter(kLfoDepth) * fs / 100.0f;
  double base = GetParameter(kDelay) * fs / 10.0f;
  if (base < depth) base = depth;
  const double rate = RateOf(GetParameter(kLfoRate));
  const float feedback = (GetParameter(kFeedback) - 0.5f) * kFeedbackRange;
  const double phase = GetParameter(kPhaseDelay);
  const double rateJitter = GetParameter(kRateRand);
  const double depthJitter = GetParameter(kDepthRand);
  const float level = static_cast<float>(wet / std::sqrt(static_cast<double>(voiceCount)));
  for (int i = 0; i < voiceCount; ++i) {
    ChorusVoice& voice = voices[i];
    voice.channelCount = 2;
    voice.lfo.Configure(2, depth, depthJitter, rate, rateJitter, phase, fs, false);
    for (int c = 0; c < voice.channelCount; ++c) {
      voice.lines[c].SetDelayLength(TruncateToInt(fs), Generation::kEchoChorusResize);
      // A voice that joins a running block gets silent memory at once; in the first
      // generation every voice has it from the Update that configures it.
      if (started || Generation::kChorusMemoryAtConfigure) voice.lines[c].Allocate();
    }
    voice.baseDelay = base;
    voice.level = level;
    voice.feedback = feedback;
  }
}

void CChorus::Start() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  for (int i = 0; i < voiceCount; ++i)
    for (int c = 0; c < voices[i].channelCount; ++c) voices[i].lines[c].Allocate();
  started = true;
}

void CChorus::FreeVoices() {
  for (ChorusVoice& voice : voices)
    for (CDelayLine& line : voice.lines) line.Free();
}

void CChorus::Stop() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  FreeVoices();
  started = false;
}

bool CChorus::Reset() {
  for (ChorusVoice& voice : voices) voice.Reset();
  return true;
}

bool CChorus::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  const crt::ScopedNoDenormals noDenormals;
  std::lock_guard<platform::CriticalSection> guard(lock);
  double phases[kVoices][2][kPiece], depths[kVoices][2][kPiece];
  float offsets[kVoices][2][kPiece], taps[kVoices][kPiece], x[kPiece], y[kPiece];
  for (unsigned start = 0; start < frames; start += kPiece) {
    const int n = static_cast<int>(std::min<unsigned>(kPiece, frames - start));
    // The LFOs first, then their cosines over the piece. A piece in which no LFO wraps or
    // passes its pending quarter turn only moves the phases on; otherwise the LFOs step
    // sample by sample and voice by voice, so the draws keep their order.
    if (LfosQuietFor(n)) {
      for (int v = 0; v < voiceCount; ++v) {
        ChorusLfo& lfo = voices[v].lfo;
        for (int c = 0; c < lfo.channelCount; ++c) {
          double phase = lfo.phase[c];
          const double increment = lfo.increment[c];
          for (int i = 0; i < n; ++i) phases[v][c][i] = phase += increment;
          std::fill_n(depths[v][c], n, lfo.currentDepth[c]);
          lfo.phase[c] = phase;
        }
      }
    } else {
      for (int i = 0; i < n; ++i)
        for (int v = 0; v < voiceCount; ++v) {
          ChorusLfo& lfo = voices[v].lfo;
          AdvanceLfo(lfo);
          for (int c = 0; c < lfo.channelCount; ++c) {
            phases[v][c][i] = lfo.phase[c];
            depths[v][c][i] = lfo.currentDepth[c];
          }
        }
    }
    for (int v = 0; v < voiceCount; ++v) {
      ChorusLfo& lfo = voices[v].lfo;
      for (int c = 0; c < 2; ++c) {
        if (c < lfo.channelCount) {
          LfoOffsets(phases[v][c], depths[v][c], offsets[v][c], n);
          lfo.output[c] = offsets[v][c][n - 1];
        } else {
          std::fill_n(offsets[v][c], n, lfo.output[c]);
        }
      }
    }
    // Then each channel's lines over the piece. Its input is read whole before its output
    // is written, so in-place buffers are safe.
    for (int c = 0; c < 2; ++c) {
      if (!in[c] || !out[c]) continue;
      const float* from = in[c] + start;
      // A sample that is not finite counts as silence.
      for (int i = 0; i < n; ++i) x[i] = std::fabs(from[i]) <= FLT_MAX ? from[i] : 0.0f;
      for (int v = 0; v < voiceCount; ++v) {
        ChorusVoice& voice = voices[v];
        voice.lines[c].FeedbackTap(offsets[v][c], voice.baseDelay, x, voice.feedback, taps[v], n);
      }
      // The voices summed in order, from 0, then the dry share.
      for (int i = 0; i < n; ++i) y[i] = 0.0f + taps[0][i] * voices[0].level;
      for (int v = 1; v < voiceCount; ++v) {
        const float level = voices[v].level;
        for (int i = 0; i < n; ++i) y[i] += taps[v][i] * level;
      }
      float* to = out[c] + start;
      if (accumulate)
        for (int i = 0; i < n; ++i) to[i] += y[i] + dry * x[i];
      else
        for (int i = 0; i < n; ++i) to[i] = y[i] + dry * x[i];
    }
  }
  return true;
}

bool CChorus::LfosQuietFor(int n) const {
  // The phase before each of the n steps is at most the phase plus n increments; the slack
  // covers the rounding of n additions many times over. A NaN answers no.
  constexpr double kSlack = 1e-9;
  for (int v = 0; v < voiceCount; ++v) {
    const ChorusLfo& lfo = voices[v].lfo;
    for (int c = 0; c < lfo.channelCount; ++c) {
      const double reach = lfo.phase[c] + n * lfo.increment[c] + kSlack;
      const bool quiet = lfo.increment[c] >= 0.0 && reach < kTwoPi && (!lfo.depthPending[c] || reach <= kQuarterTurn);
      if (!quiet) return false;
    }
  }
  return true;
}

bool CChorus::ProcessPlain(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  const crt::ScopedNoDenormals noDenormals;
  std::lock_guard<platform::CriticalSection> guard(lock);
  for (unsigned n = 0; n < frames; ++n) {
    for (int i = 0; i < voiceCount; ++i) voices[i].lfo.Step();
    for (int c = 0; c < 2; ++c) {
      if (!in[c] || !out[c]) continue;
      const float x = std::isfinite(in[c][n]) ? in[c][n] : 0.0f;
      float sum = 0.0f;
      for (int i = 0; i < voiceCount; ++i) sum += voices[i].Process(c, x);
      const float y = sum + dry * x;
      if (accumulate)
        out[c][n] += y;
      else
        out[c][n] = y;
    }
  }
  return true;
}

AUDIO_GENERATION_END
