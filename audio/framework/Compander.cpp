#include "audio/framework/Compander.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "audio/framework/FastPowerLanes.h"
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
// Gains beyond 2^+-kLawRange, and levels the curve takes as silence, take the plain curve.
constexpr double kLawRange = kExp2FastRange;
constexpr double kDecibelsPerOctave = 6.020599913279624;  // 20 log10(2)

// The rearranged law's constants, lane by lane.
template <class V>
struct LawLanes {
  V compressAbove, expandBelow;  // log2 of the level at each threshold
  V slope[3], offset[3];         // compress, middle, expand
};

// The exponent of the gain of each lane's level, lg its base-2 logarithm. Branch-free: the
// stretch follows the level, which wanders around the thresholds.
// Vectors are passed by reference: a 32-byte vector passed by value would change the
// calling convention where AVX is off.
template <class V>
[[gnu::always_inline]] inline void Exponents(const LawLanes<V>& law, const V& lg, V& a) {
  const auto above = lg > law.compressAbove, below = lg < law.expandBelow;
  const V slope = above ? law.slope[0] : below ? law.slope[2] : law.slope[1];
  const V offset = above ? law.offset[0] : below ? law.offset[2] : law.offset[1];
  a = slope * lg + offset;
}

// Whether the rearranged law covers a level whose gain has exponent a: it leaves out levels
// the curve takes as silence, gains beyond its range and levels that are not positive.
template <class V, class W>
[[gnu::always_inline]] inline void Covered(const V& level, const V& a, W& covered) {
  const V zero = {};
  covered = (level > zero + kSilentLevel) & (a >= zero - kLawRange) & (a <= zero + kLawRange);
}
inline bool Covered(double level, double a) {
  return (level > kSilentLevel) & (a >= -kLawRange) & (a <= kLawRange);
}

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
  using fast_powers::Doubles;
  using fast_powers::Splat;
  using fast_powers::Words;
  const LawLanes<Doubles> lanes{Splat(law.compressAbove),
                                Splat(law.expandBelow),
                                {Splat(law.slope[0]), Splat(law.slope[1]), Splat(law.slope[2])},
                                {Splat(law.offset[0]), Splat(law.offset[1]), Splat(law.offset[2])}};
  double lg[kPiece], a[kPiece];
  for (int start = 0; start < n; start += kPiece) {
    const int count = std::min(kPiece, n - start);
    const float* level = e + start;
    float* gain = g + start;
    Log2FastBatch(level, lg, count);
    Words covered = {-1, -1};
    int i = 0;
    for (; i + 2 <= count; i += 2) {
      Doubles pair;
      Words lanesCovered;
      Exponents(lanes, Doubles{lg[i], lg[i + 1]}, pair);
      Covered(Doubles{level[i], level[i + 1]}, pair, lanesCovered);
      covered &= lanesCovered;
      a[i] = pair[0];
      a[i + 1] = pair[1];
    }
    if (i < count) {
      Doubles pair;
      Words lanesCovered;
      Exponents(lanes, Doubles{lg[i], lg[i]}, pair);
      Covered(Doubles{level[i], level[i]}, pair, lanesCovered);
      covered &= lanesCovered;
      a[i] = pair[0];
    }
    Exp2FastBatch(a, gain, count);
    if (covered[0] && covered[1]) continue;
    for (i = 0; i < count; ++i)
      if (!Covered(level[i], a[i])) gain[i] = PlainGain(level[i]);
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

// The loop of ProcessTogether. The detector is one chain of dependent steps, sample after
// sample, and leaves the processor idle most of each step; the gains are independent lanes.
// So each frame of a piece runs the detectors' steps and, beside them, the gains of the
// same frame of the piece before, whose work fills the time the detectors wait: the gains
// of a frame are one vector, lane 2k + ch holding compander k's channel ch. The detectors
// of several companders are independent chains, so they run side by side too. The gains'
// logarithms and powers are long chains of their own, and the processor can only keep so
// many steps in flight: so one vector holds the gains of two frames, taken every second
// frame, where the processor has AVX-512 one instruction each. A piece's gains read and
// write only its own frames, which the next piece's detector does not read, so in-place
// buffers are safe.
struct CCompander::Together {
  template <int N>
  struct Job {
    CCompander* const* companders;
    float* const* const* in;
    float* const* out;
    unsigned frames;
    bool accumulate;
  };
  // The lanes of two frames' gains: lane 2k + ch of the first frame, then the second's.
  static constexpr int kFramesPerVector = 2;
  template <int N>
  using Lanes = std::conditional_t<N == 1, fast_powers::Quad, fast_powers::Octet>;
  template <int N>
  using FloatLanes = std::conditional_t<N == 1, float __attribute__((vector_size(16))),
                                        float __attribute__((vector_size(32)))>;

  template <int N>
  [[gnu::always_inline]] static inline void Run(const Job<N>& job);
  template <int N>
  __attribute__((target("avx2"))) static void RunAvx2(const Job<N>& job) {
    Run<N>(job);
  }
  // AVX-512 brings fused multiply-adds, which would round the laws' steps differently.
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
  template <int N>
  __attribute__((target("avx512f,avx512dq,avx512vl"))) static void RunAvx512(const Job<N>& job) {
    Run<N>(job);
  }
#pragma GCC pop_options
  template <int N>
  static void RunPlain(const Job<N>& job) {
    Run<N>(job);
  }
};

template <int N>
void CCompander::Together::Run(const Job<N>& job) {
  using V = Lanes<N>;
  using F = FloatLanes<N>;
  constexpr int kLanes = 2 * N;  // of one frame
  constexpr int kPairs = kPiece / kFramesPerVector;
  CCompander* const* companders = job.companders;
  float* const* out = job.out;
  bool run[N][2];
  Detector d[N];
  LawLanes<V> law;
  for (int k = 0; k < N; ++k) {
    const CCompander& c = *companders[k];
    run[k][0] = job.in[k][0] != nullptr && out[0] != nullptr;
    run[k][1] = job.in[k][1] != nullptr && out[1] != nullptr;
    d[k] = Detector{c.envelope, {c.smoothPrevious[0], c.smoothPrevious[1]}, c.attackCoef, c.releaseCoef,
                    c.smoothing, c.smoothingRest};
    for (int lane = 2 * k; lane < kFramesPerVector * kLanes; lane += kLanes) {
      law.compressAbove[lane] = law.compressAbove[lane + 1] = c.law.compressAbove;
      law.expandBelow[lane] = law.expandBelow[lane + 1] = c.law.expandBelow;
      for (int s = 0; s < 3; ++s) {
        law.slope[s][lane] = law.slope[s][lane + 1] = c.law.slope[s];
        law.offset[s][lane] = law.offset[s][lane + 1] = c.law.offset[s];
      }
    }
  }
  // Three pieces in flight: piece p's detector steps, the logarithms and exponents of piece
  // p - 1 and the powers of piece p - 2, each frame of the three in one step of the loop. Each
  // stage is a short chain of its own, so the stages of one step overlap the detectors' wait.
  // A channel that is not run keeps a level of 1, whose gain is taken and never applied; so
  // is the gain of the frame past the end of a piece of odd length, whose level is 1 or an
  // older piece's.
  alignas(32) float levels[3][kPiece][kLanes];
  for (auto& piece : levels)
    for (auto& frame : piece)
      for (float& level : frame) level = 1.0f;
  V exponents[kPairs];
  const float* in[N][2];
  for (int k = 0; k < N; ++k)
    for (int ch = 0; ch < 2; ++ch) in[k][ch] = job.in[k][ch];
  float* const to[2] = {out[0], out[1]};
  bool allRun = true;
  for (int k = 0; k < N; ++k) allRun = allRun && run[k][0] && run[k][1];
  const bool accumulate = job.accumulate;
  auto piece = [&](unsigned p) {
    const unsigned start = p * kPiece;
    return start < job.frames ? static_cast<int>(std::min<unsigned>(kPiece, job.frames - start)) : 0;
  };
  alignas(32) float gains[kPiece][kLanes];
  alignas(64) double poweredExponents[kPiece][kLanes];
  for (unsigned p = 0;; ++p) {
    const int n = piece(p), n1 = p >= 1 ? piece(p - 1) : 0, n2 = p >= 2 ? piece(p - 2) : 0;
    if (n == 0 && n1 == 0 && n2 == 0) break;
    float(*const detected)[kLanes] = levels[p % 3];
    const float(*const logged)[kLanes] = levels[(p + 2) % 3];
    const float(*const powered)[kLanes] = levels[(p + 1) % 3];
    const unsigned start = p * kPiece, poweredStart = start - 2 * kPiece;
    // Nothing in this loop calls out, so the detectors' state stays in registers.
    for (int i = 0; i < n || i < n1 || i < n2; ++i) {
      if (i < n) {
        if (allRun) {
          for (int k = 0; k < N; ++k) detected[i][2 * k] = d[k].template Step<0>(in[k][0][start + i]);
          for (int k = 0; k < N; ++k) detected[i][2 * k + 1] = d[k].template Step<1>(in[k][1][start + i]);
        } else {
          for (int k = 0; k < N; ++k)
            if (run[k][0]) detected[i][2 * k] = d[k].template Step<0>(in[k][0][start + i]);
          for (int k = 0; k < N; ++k)
            if (run[k][1]) detected[i][2 * k + 1] = d[k].template Step<1>(in[k][1][start + i]);
        }
      }
      if (i % kFramesPerVector != 0) continue;
      const int pair = i / kFramesPerVector;
      if (i < n2) {
        V power = exponents[pair];
        std::memcpy(poweredExponents[i], &power, sizeof power);
        fast_powers::Exp2Lanes(power);
        const F gainLanes = __builtin_convertvector(power, F);
        std::memcpy(gains[i], &gainLanes, sizeof gainLanes);
      }
      if (i < n1) {
        F levelFloats;
        std::memcpy(&levelFloats, logged[i], sizeof levelFloats);
        const V level = __builtin_convertvector(levelFloats, V);
        V lg = level;
        fast_powers::Log2Lanes(lg);
        Exponents(law, lg, exponents[pair]);
      }
    }
    // The levels the law leaves out are looked for once a piece, outside the loop: there a
    // vector of comparisons would cost more than the powers beside it.
    int missed = 0;
    for (int i = 0; i < n2; ++i)
      for (int lane = 0; lane < kLanes; ++lane) missed |= !Covered(powered[i][lane], poweredExponents[i][lane]);
    if (missed)
      for (int i = 0; i < n2; ++i)
        for (int lane = 0; lane < kLanes; ++lane)
          if (!Covered(powered[i][lane], poweredExponents[i][lane]))
            gains[i][lane] = companders[lane / 2]->PlainGain(powered[i][lane]);
    // Each compander's share in turn, the first one's added before the next one's; the gain
    // first: x times the level alone can overflow where their ratio does not.
    for (int ch = 0; ch < 2; ++ch)
      for (int k = 0; k < N; ++k) {
        if (!run[k][ch] || n2 == 0) continue;
        const float* x = in[k][ch] + poweredStart;
        float* y = to[ch] + poweredStart;
        const int lane = 2 * k + ch;
        if (accumulate || k > 0)
          for (int i = 0; i < n2; ++i) y[i] += x[i] * gains[i][lane];
        else
          for (int i = 0; i < n2; ++i) y[i] = x[i] * gains[i][lane];
      }
  }
  for (int k = 0; k < N; ++k) {
    CCompander& c = *companders[k];
    c.envelope = d[k].envelope;
    c.smoothPrevious[0] = d[k].previous[0];
    c.smoothPrevious[1] = d[k].previous[1];
  }
}

template <int N>
void CCompander::ProcessTogether(Width width, CCompander* const (&companders)[N], float* const* const (&in)[N],
                                 float* out[2], unsigned frames, bool accumulate) {
  // The first generation's envelope is never cleared of NaN, infinite or denormal values.
  if constexpr (Generation::kCompanderCleansEnvelope)
    for (CCompander* c : companders)
      if (IsZeroDenormalOrNonFinite(c->envelope)) c->envelope = 0.0f;
  for (CCompander* c : companders) c->Lock();
  const Together::Job<N> job{companders, in, out, frames, accumulate};
  switch (width) {
    case Width::kAvx512:
      Together::RunAvx512<N>(job);
      break;
    case Width::kAvx2:
      Together::RunAvx2<N>(job);
      break;
    default:
      Together::RunPlain<N>(job);
      break;
  }
  for (int k = N - 1; k >= 0; --k) companders[k]->Unlock();
}

CCompander::Width CCompander::WidestWidth() {
  return kFastPowersAvx512 ? Width::kAvx512 : kFastPowersAvx2 ? Width::kAvx2 : Width::kPlain;
}

bool CCompander::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  return ProcessAt(WidestWidth(), in, out, frames, accumulate);
}

bool CCompander::ProcessAt(Width width, float* in[2], float* out[2], unsigned frames, bool accumulate) {
  CCompander* const companders[1] = {this};
  float* const* const inputs[1] = {in};
  ProcessTogether(width, companders, inputs, out, frames, accumulate);
  return true;
}

bool CCompander::ProcessPair(CCompander& first, float* firstIn[2], CCompander& second, float* secondIn[2],
                             float* out[2], unsigned frames, bool accumulate) {
  return ProcessPairAt(WidestWidth(), first, firstIn, second, secondIn, out, frames, accumulate);
}

bool CCompander::ProcessPairAt(Width width, CCompander& first, float* firstIn[2], CCompander& second,
                               float* secondIn[2], float* out[2], unsigned frames, bool accumulate) {
  CCompander* const companders[2] = {&first, &second};
  float* const* const inputs[2] = {firstIn, secondIn};
  ProcessTogether(width, companders, inputs, out, frames, accumulate);
  return true;
}

bool CCompander::Reset() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  envelope = 0.0f;
  smoothPrevious[0] = smoothPrevious[1] = 0.0f;
  return true;
}

AUDIO_GENERATION_END
