#include "audio/framework/Compander.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "audio/framework/FastPowers.h"
#include "audio/framework/ParameterRange.h"
#include "platform/Text.h"

AUDIO_GENERATION_BEGIN

namespace {

constexpr float kGainRangeDb = 48.0f;  // pre and post gain span -24..+24 dB
constexpr float kThresholdRangeDb = 100.0f;
constexpr float kExpandLaw = 0.999f;
constexpr double kRatioDisplayLaw = 0.9999;  // keeps the displayed ratio finite at p = 1
constexpr float kMinAttack = 0.0001f;
constexpr float kMinRelease = 0.001f;
constexpr float kAttackScale = 10.0f;
constexpr float kSmoothingScale = 0.99f;
constexpr float kSilentLevel = 0.00001f;  // at or below: -100 dB
constexpr float kSilentLevelDb = -100.0f;
constexpr float kMakeUpShare = 0.8f;  // compression gives back 80 % of what it takes at 0 dB
constexpr float kEnvelopeFloor = 0.0001f;
constexpr float kEnvelopeKnee = 20.0f;  // above it the detector follows at 0.9 of the excess
constexpr float kEnvelopeSoftening = 0.9f;

const char* const kNames[] = {"Pre Gain", "Compress", "Threshold", "Expand",   "Threshold",
                              "Attack",   "Release",  "Smoothing", "Post Gain"};
// Smoothing (7) has no label: the text is left as it is.
const char* const kLabels[] = {"dB", "Ratio", "dB", "Ratio", "dB", "ms", "ms", nullptr, "dB"};

constexpr int kPiece = 64;  // frames whose levels the detector collects before their gains
constexpr int kStretch = 32;  // frames of a piece the detector runs between two batches of gains
// Gains beyond 2^+-kLawRange, and levels the curve takes as silence, take the plain curve.
constexpr double kLawRange = kExp2FastRange;
constexpr double kDecibelsPerOctave = 6.020599913279624;  // 20 log10(2)

bool IsZeroDenormalOrNonFinite(float x) {
  const uint32_t e = std::bit_cast<uint32_t>(x) & 0x7F800000u;
  return e == 0 || e == 0x7F800000u;
}

}  // namespace

CCompander::CCompander() {
  SetParameterCount(kParameterCount);
  const float defaults[kParameterCount] = {0.5f, 0.0f, 0.8f, 0.0f, 0.4f, 0.02f, 0.04f, 0.5f, 0.5f};
  for (int i = 0; i < kParameterCount; ++i) current.SetValue(i, defaults[i]);
  Update();
}

void CCompander::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Compander"); }

void CCompander::GetParameterLabel(int index, char* out) {
  if (index >= 0 && index < kParameterCount && kLabels[index]) platform::CopyText(out, kFilterTextSize, kLabels[index]);
}

void CCompander::GetParameterName(int index, char* out) {
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kNames[index]);
}

void CCompander::GetParameterDisplay(int index, char* out) {
  const float p = GetParameter(index);
  switch (index) {
    case kPreGain:
    case kPostGain:
      std::snprintf(out, kFilterTextSize, "%.1f", static_cast<double>(p * kGainRangeDb - kGainRangeDb / 2));
      break;
    case kCompress:
      std::snprintf(out, kFilterTextSize, "%.2f:1", 1.0 / (1.0 - p * kRatioDisplayLaw));
      break;
    case kExpand:
      std::snprintf(out, kFilterTextSize, "1:%.2f", 1.0 / (1.0 - p * kRatioDisplayLaw));
      break;
    case kCompressThreshold:
    case kExpandThreshold:
      std::snprintf(out, kFilterTextSize, "%d", TruncateToInt(static_cast<double>(p) * 100.0 - 100.0));
      break;
    case kAttack:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(p * 10.0f));
      break;
    case kRelease:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(p * 100.0f));
      break;
    case kSmoothing:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(p));
      break;
    default:
      break;
  }
}

void CCompander::Update() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  compressSlope = 1.0f - GetParameter(kCompress);
  // The compression threshold never lies below the expansion threshold.
  if (GetParameter(kExpandThreshold) > GetParameter(kCompressThreshold))
    current.SetValue(kCompressThreshold, GetParameter(kExpandThreshold));
  compressThresholdDb = GetParameter(kCompressThreshold) * kThresholdRangeDb - kThresholdRangeDb;
  expandFactor = 1.0f / (1.0f - GetParameter(kExpand) * kExpandLaw);
  expandThresholdDb = GetParameter(kExpandThreshold) * kThresholdRangeDb - kThresholdRangeDb;
  attackCoef = kAttackScale / (std::fmax(GetParameter(kAttack), kMinAttack) * sampleRateF);
  releaseCoef = 1.0f / (std::fmax(GetParameter(kRelease), kMinRelease) * sampleRateF);
  postGainDb = GetParameter(kPostGain) * kGainRangeDb - kGainRangeDb / 2;
  preGainDb = GetParameter(kPreGain) * kGainRangeDb - kGainRangeDb / 2;
  smoothing = GetParameter(kSmoothing) * kSmoothingScale;
  smoothingRest = 1.0f - smoothing;
  MakeGainLaw();
}

void CCompander::MakeGainLaw() {
  const double pre = preGainDb, post = postGainDb, tc = compressThresholdDb, te = expandThresholdDb;
  const double s = compressSlope, f = expandFactor;
  const double makeUp = post - (1.0 - s) * tc * kMakeUpShare;
  law.compressAbove = (tc - pre) / kDecibelsPerOctave;
  law.expandBelow = (te - pre) / kDecibelsPerOctave;
  law.slope[0] = s - 1.0;
  law.offset[0] = (pre * s + (1.0 - s) * tc + makeUp) / kDecibelsPerOctave;
  law.slope[1] = 0.0;
  law.offset[1] = (pre + makeUp) / kDecibelsPerOctave;
  law.slope[2] = f - 1.0;
  law.offset[2] = (pre * f + te - f * te + makeUp) / kDecibelsPerOctave;
  // Levels at or below the silent level all read as kSilentLevelDb.
  double silent = kSilentLevelDb + pre;
  if (silent > tc)
    silent = silent * s + (1.0 - s) * tc;
  else if (silent < te)
    silent = silent * f + te - f * te;
  law.silentLevel = std::pow(10.0, (silent + makeUp) / 20.0);
}

float CCompander::Gain(float e) const {
  float g;
  Gains(&e, &g, 1);
  return g;
}

void CCompander::Gains(const float* e, float* g, int n) const {
  using namespace fast_powers;
  const Doubles compressAbove = Splat(law.compressAbove), expandBelow = Splat(law.expandBelow);
  const Doubles compressSlope = Splat(law.slope[0]), middleSlope = Splat(law.slope[1]),
                expandSlope = Splat(law.slope[2]);
  const Doubles compressOffset = Splat(law.offset[0]), middleOffset = Splat(law.offset[1]),
                expandOffset = Splat(law.offset[2]);
  // The exponent of the gain of two levels, and whether the rearranged law covers them: it
  // leaves out levels the curve takes as silence, gains beyond its range and levels that are
  // not positive.
  auto exponents = [&](Doubles level, Doubles lg, Doubles& a) -> Words {
    const Words above = lg > compressAbove, below = lg < expandBelow;
    const Doubles slope = above ? compressSlope : below ? expandSlope : middleSlope;
    const Doubles offset = above ? compressOffset : below ? expandOffset : middleOffset;
    a = slope * lg + offset;
    return reinterpret_cast<Words>((level > Splat(kSilentLevel)) & (a >= Splat(-kLawRange)) & (a <= Splat(kLawRange)));
  };
  double lg[kPiece], a[kPiece];
  for (int start = 0; start < n; start += kPiece) {
    const int count = std::min(kPiece, n - start);
    const float* level = e + start;
    float* gain = g + start;
    Log2FastBatch(level, lg, count);
    // Branch-free: the stretch follows the level, which wanders around the thresholds.
    Words covered = {-1, -1};
    int i = 0;
    for (; i + 2 <= count; i += 2) {
      Doubles pair;
      covered &= exponents(Doubles{level[i], level[i + 1]}, Doubles{lg[i], lg[i + 1]}, pair);
      a[i] = pair[0];
      a[i + 1] = pair[1];
    }
    if (i < count) {
      Doubles pair;
      covered &= exponents(Doubles{level[i], level[i]}, Doubles{lg[i], lg[i]}, pair);
      a[i] = pair[0];
    }
    Exp2FastBatch(a, gain, count);
    if (covered[0] && covered[1]) continue;
    for (i = 0; i < count; ++i)
      if (!(level[i] > kSilentLevel && a[i] >= -kLawRange && a[i] <= kLawRange)) gain[i] = PlainGain(level[i]);
  }
}

float CCompander::PlainGain(float e) const {
  if (e > 0.0f && e <= kSilentLevel) return static_cast<float>(law.silentLevel / e);
  return OutputLevel(e) / e;
}

float CCompander::OutputLevel(float e) const {
  float level = std::fabs(e) <= kSilentLevel ? kSilentLevelDb : 20.0f * std::log10(e);
  level += preGainDb;
  const float tc = compressThresholdDb;
  if (level > tc)
    level = level * compressSlope + (1.0f - compressSlope) * tc;
  else if (level < expandThresholdDb)
    level = level * expandFactor + expandThresholdDb - expandFactor * expandThresholdDb;
  level = level - (1.0f - compressSlope) * tc * kMakeUpShare + postGainDb;
  return std::pow(10.0f, level / 20.0f);
}

namespace {

// The detector's state and settings, held in registers over a piece of a block.
struct Detector {
  float envelope, previous[2];
  float attack, release, smoothing, rest;

  // One sample of channel ch; the limited envelope. The channel is a constant so that both
  // smoothed levels stay in registers across the sample loop.
  template <int ch>
  float Step(float x) {
    const float a = std::fabs(x);
    const float k = a < envelope ? release : attack;
    envelope = envelope + (a - envelope) * k;
    envelope = smoothing * previous[ch] + envelope * rest;
    if constexpr (Generation::kCompanderCleansEnvelope)
      if (IsNonFinite(envelope)) envelope = 0.0f;
    previous[ch] = envelope;
    if (envelope <= 0.0f)
      envelope = kEnvelopeFloor;
    else if (envelope > kEnvelopeKnee)
      envelope = kEnvelopeKnee + (envelope - kEnvelopeKnee) * kEnvelopeSoftening;
    return envelope;
  }
};

}  // namespace

template <int N>
void CCompander::ProcessTogether(CCompander* const (&companders)[N], float* const* const (&in)[N], float* out[2],
                                 unsigned frames, bool accumulate) {
  // The first generation's envelope is never cleared of NaN, infinite or denormal values.
  if constexpr (Generation::kCompanderCleansEnvelope)
    for (CCompander* c : companders)
      if (IsZeroDenormalOrNonFinite(c->envelope)) c->envelope = 0.0f;
  for (CCompander* c : companders) c->Lock();
  bool run[N][2];
  Detector detector[N];
  for (int k = 0; k < N; ++k) {
    const CCompander& c = *companders[k];
    run[k][0] = in[k][0] != nullptr && out[0] != nullptr;
    run[k][1] = in[k][1] != nullptr && out[1] != nullptr;
    detector[k] = Detector{c.envelope, {c.smoothPrevious[0], c.smoothPrevious[1]}, c.attackCoef, c.releaseCoef,
                           c.smoothing, c.smoothingRest};
  }
  // The detector is one chain of dependent steps, sample after sample; the gains are
  // independent lanes. So the detector of one piece runs a stretch at a time, each stretch
  // followed by the gains of the same stretch of the piece before it, and the processor
  // works on both at once; the detectors of several companders are independent chains, so
  // they run side by side. Each stretch's levels are kept channel after channel, so that
  // one batch takes the gains of both. A piece's gains read and write only its own frames,
  // which the next piece's detector does not read, so in-place buffers are safe.
  float levels[N][2][2 * kPiece], gains[2 * kStretch];
  auto detect = [&](int piece, unsigned start, int from, int to) {
    float* left[N];
    float* right[N];
    for (int k = 0; k < N; ++k) {
      left[k] = levels[k][piece] + 2 * from;
      right[k] = left[k] + (to - from);
    }
    // A copy of the state, so that it stays in registers over the stretch: held across the
    // gains' calls, which clobber every vector register, it would be stored and reloaded on
    // every step, lengthening the chain.
    Detector d[N];
    for (int k = 0; k < N; ++k) d[k] = detector[k];
    for (int i = from; i < to; ++i) {
      for (int k = 0; k < N; ++k)
        if (run[k][0]) left[k][i - from] = d[k].template Step<0>(in[k][0][start + i]);
      for (int k = 0; k < N; ++k)
        if (run[k][1]) right[k][i - from] = d[k].template Step<1>(in[k][1][start + i]);
    }
    for (int k = 0; k < N; ++k) detector[k] = d[k];
  };
  // Each compander's share in turn, the first one's added before the next one's.
  auto apply = [&](int piece, unsigned start, int from, int to) {
    const int n = to - from;
    for (int k = 0; k < N; ++k) {
      const float* stretch = levels[k][piece] + 2 * from;
      const CCompander& c = *companders[k];
      if (run[k][0] && run[k][1])
        c.Gains(stretch, gains, 2 * n);
      else if (run[k][0])
        c.Gains(stretch, gains, n);
      else if (run[k][1])
        c.Gains(stretch + n, gains + n, n);
      for (int ch = 0; ch < 2; ++ch) {
        if (!run[k][ch]) continue;
        const float* g = gains + ch * n;
        const float* x = in[k][ch] + start + from;
        float* y = out[ch] + start + from;
        // The gain first: x times the level alone can overflow where their ratio does not.
        if (accumulate || k > 0)
          for (int i = 0; i < n; ++i) y[i] += x[i] * g[i];
        else
          for (int i = 0; i < n; ++i) y[i] = x[i] * g[i];
      }
    }
  };
  int current = 0, previousFrames = 0;
  unsigned previousStart = 0;
  for (unsigned start = 0; start < frames; start += kPiece) {
    const int n = static_cast<int>(std::min<unsigned>(kPiece, frames - start));
    for (int from = 0; from < n || from < previousFrames; from += kStretch) {
      if (from < n) detect(current, start, from, std::min(from + kStretch, n));
      if (from < previousFrames) apply(current ^ 1, previousStart, from, std::min(from + kStretch, previousFrames));
    }
    previousStart = start;
    previousFrames = n;
    current ^= 1;
  }
  for (int from = 0; from < previousFrames; from += kStretch)
    apply(current ^ 1, previousStart, from, std::min(from + kStretch, previousFrames));
  for (int k = N - 1; k >= 0; --k) {
    CCompander& c = *companders[k];
    c.envelope = detector[k].envelope;
    c.smoothPrevious[0] = detector[k].previous[0];
    c.smoothPrevious[1] = detector[k].previous[1];
    c.Unlock();
  }
}

bool CCompander::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  CCompander* const companders[1] = {this};
  float* const* const inputs[1] = {in};
  ProcessTogether(companders, inputs, out, frames, accumulate);
  return true;
}

bool CCompander::ProcessPair(CCompander& first, float* firstIn[2], CCompander& second, float* secondIn[2],
                             float* out[2], unsigned frames, bool accumulate) {
  CCompander* const companders[2] = {&first, &second};
  float* const* const inputs[2] = {firstIn, secondIn};
  ProcessTogether(companders, inputs, out, frames, accumulate);
  return true;
}

bool CCompander::Reset() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  envelope = 0.0f;
  smoothPrevious[0] = smoothPrevious[1] = 0.0f;
  return true;
}

AUDIO_GENERATION_END
