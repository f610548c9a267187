#include "audio/framework/SteroidFilter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "audio/framework/BiquadCascade.h"
#include "audio/framework/ParameterRange.h"
#include "platform/Text.h"
#include "platform/crt/ScopedNoDenormals.h"

AUDIO_GENERATION_BEGIN

namespace {

constexpr float kTypeScale = 8.0f;           // the designed type
constexpr float kDisplayTypeScale = 7.992f;  // the type the display names
constexpr int kPhaseSteps = 8;  // a full Phase is half an LFO cycle
constexpr float kStageScale = 7.9992f;
constexpr float kFeedbackScale = 0.95f;
constexpr int kPiece = CSteroidFilter::kMaxPiece;  // frames whose coefficient sets the sweep lays out first

// Four float lanes: left, right and two idle ones.
using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int __attribute__((vector_size(16)));
Lanes Splat(float v) { return Lanes{v, v, v, v}; }
// All ones in a lane whose magnitude is beyond the limit or that is not a number.
LaneMask Beyond(Lanes v, float limit) {
  return ~(reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(v) & 0x7FFFFFFF) <= Splat(limit));
}

const char* const kNames[] = {"Filter", "Frequency", "Q",      "Gain",     "LFO", "Rate",
                              "Magnitude", "Phase",  "Stages", "Feedback", "Mix"};
const char* const kLabels[] = {"", "Hz", "", "dB", "", "Hz", "dB", "Degrees", "", "", "Wet / Dry"};
const char* const kTypeNames[] = {"Low P", "High P", "Band P", "Notch", "All P", "EQ", "Low Sh", "High Sh"};

}  // namespace

// The swept-filter parameters sit at the multi filter's indexes, so its displays serve both.
static_assert(int{CSteroidFilter::kFrequency} == int{CMultiFilter::kFrequency} &&
              int{CSteroidFilter::kQ} == int{CMultiFilter::kQ} && int{CSteroidFilter::kGain} == int{CMultiFilter::kGain} &&
              int{CSteroidFilter::kLfo} == int{CMultiFilter::kLfo} && int{CSteroidFilter::kRate} == int{CMultiFilter::kRate} &&
              int{CSteroidFilter::kMagnitude} == int{CMultiFilter::kMagnitude});

CSteroidFilter::CSteroidFilter() {
  SetParameterCount(kParameterCount);
  const float defaults[kParameterCount] = {0.0f, 0.6f, 0.5f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.25f, 0.3f, 1.0f};
  for (int i = 0; i < kParameterCount; ++i) current.SetValue(i, defaults[i]);
  Update();
  Reset();
}

void CSteroidFilter::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Steroid Filter"); }

void CSteroidFilter::GetParameterLabel(int index, char* out) {
  platform::CopyText(out, kFilterTextSize, index >= 0 && index < kParameterCount ? kLabels[index] : "");
}

void CSteroidFilter::GetParameterName(int index, char* out) {
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kNames[index]);
}

void CSteroidFilter::GetParameterDisplay(int index, char* out) {
  const float p = GetParameter(index);
  switch (index) {
    case kFilter: {
      const int type = TruncateToInt(p * kDisplayTypeScale);
      platform::CopyText(out, kFilterTextSize, type >= 0 && type <= kHighShelf ? kTypeNames[type] : "???");
      break;
    }
    case kFrequency:
    case kQ:
    case kGain:
    case kLfo:
    case kRate:
    case kMagnitude:
      // The same indexes as the multi filter's.
      CMultiFilter::SweepDisplay(index, p, out);
      break;
    case kPhase:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(p * 180.0f));
      break;
    case kStages:
      std::snprintf(out, kFilterTextSize, "%d", TruncateToInt(static_cast<double>(p) * kStageScale + 1.0));
      break;
    case kFeedback:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(p));
      break;
    case kMix:
      CMultiFilter::SweepDisplay(CMultiFilter::kMix, p, out);
      break;
    default:
      break;
  }
}

void CSteroidFilter::Update() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  // Every count and index is read within its range: stages 1..8, shape 0..4, type 0..7,
  // channel offset 0..8, and the rate from a parameter within 0..1.
  rateHz = CMultiFilter::RateOf(UnitValue(GetParameter(kRate)));
  increment = static_cast<double>(rateHz) * kPoints / sampleRateF;
  channelOffset = ClampCount(TruncateToInt(GetParameter(kPhase) * kPhaseSteps), 0, kPhaseSteps);
  wet = GetParameter(kMix);
  dry = 1.0f - wet;
  feedback = GetParameter(kFeedback) * kFeedbackScale;
  stages = ClampCount(TruncateToInt(GetParameter(kStages) * kStageScale + 1.0f), 1, kMaxStages);

  const int shape = CMultiFilter::ShapeOf(GetParameter(kLfo));
  randomMode = shape == CMultiFilter::kRandom;
  const float f0 = CMultiFilter::CentreOf(GetParameter(kFrequency));
  const float q = CBiQuadFilter::QOf(GetParameter(kQ));
  const float gain = CBiQuadFilter::GainOf(GetParameter(kGain));
  const int type = ClampCount(TruncateToInt(UnitValue(GetParameter(kFilter)) * kTypeScale), 0, kHighShelf);
  FillLfoTable(points, shape, GetParameter(kMagnitude), f0, q, gain, type, sampleRateF);
  // Points with one LFO value share one design, so every blend of them is that design.
  fixed = std::all_of(points, points + kPoints, [&](const LfoPoint& p) { return p.lfoValue == points[0].lfoValue; });
}

bool CSteroidFilter::Reset() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  phase = 0.0;
  for (int c = 0; c < 2; ++c) {
    for (BiquadSection& section : sections[c]) ClearSection(section);
    feedbackStates[c] = 0.0f;
  }
  glide.Reset();
  return true;
}

namespace {

struct LaneSection {
  Lanes x1, x2, y1, y2;
};
struct LaneSet {
  Lanes b0, b1, b2, a1, a2;
};

// Lane sets of a piece the sweep has laid out (the random glide's).
struct LaidOutSets {
  const BiquadCoefficients (*sets)[2];
  LaneSet Next(int i) {
    const BiquadCoefficients &l = sets[i][0], &r = sets[i][1];
    return {Lanes{l.b0, r.b0, 0, 0}, Lanes{l.b1, r.b1, 0, 0}, Lanes{l.b2, r.b2, 0, 0}, Lanes{l.a1, r.a1, 0, 0},
            Lanes{l.a2, r.a2, 0, 0}};
  }
};

// Lane sets of the sweeping shapes, made frame by frame inside the feedback loop, where
// they cost nothing while the loop waits on the cascade: the phase steps and the
// neighbouring points blend as the sweep does it (InterpolateCoefficients), both channels
// as lanes.
struct SweptSets {
  const LfoPoint* points;
  double increment;
  int64_t channelOffset;
  double phase;

  static Lanes Blend(float la, float ra, float lb, float rb, Lanes f, LaneMask same) {
    const Lanes a{la, ra, 0, 0}, b{lb, rb, 0, 0};
    const Lanes blend = a + (b - a) * f;
    // A point whose neighbour has its LFO value keeps its own set unchanged.
    return reinterpret_cast<Lanes>((reinterpret_cast<LaneMask>(a) & same) | (reinterpret_cast<LaneMask>(blend) & ~same));
  }
  LaneSet Next(int) {
    static_assert(CSteroidFilter::kPoints == 16);
    constexpr int64_t kMask = CSteroidFilter::kPoints - 1;
    phase += increment;
    const int64_t whole = static_cast<int64_t>(phase);
    const float fraction = static_cast<float>(phase - static_cast<double>(whole));
    const LfoPoint &la = points[whole & kMask], &lb = points[(whole + 1) & kMask];
    const LfoPoint &ra = points[(whole + channelOffset) & kMask], &rb = points[(whole + channelOffset + 1) & kMask];
    const LaneMask same{la.lfoValue == lb.lfoValue ? -1 : 0, ra.lfoValue == rb.lfoValue ? -1 : 0, 0, 0};
    const Lanes f = Splat(fraction);
    const BiquadCoefficients &l0 = la.coefficients, &l1 = lb.coefficients, &r0 = ra.coefficients,
                             &r1 = rb.coefficients;
    return {Blend(l0.b0, r0.b0, l1.b0, r1.b0, f, same), Blend(l0.b1, r0.b1, l1.b1, r1.b1, f, same),
            Blend(l0.b2, r0.b2, l1.b2, r1.b2, f, same), Blend(l0.a1, r0.a1, l1.a1, r1.a1, f, same),
            Blend(l0.a2, r0.a2, l1.a2, r1.a2, f, same)};
  }
};

// The feedback loop over n frames for a fixed count of stages, so that the sections' state
// is held in registers as far as they go. FilterSample's arithmetic in each lane; the mask of
// lanes that met what FilterSample replaces.
template <int kStages, class Sets>
LaneMask RunLanes(Sets& sets, const float* const x[2], float* const y[2], int n, LaneSection* sections,
                  Lanes& feedbackState, float feedback) {
  const Lanes gain = Splat(feedback), zero = Splat(0.0f);
  LaneMask fault{0, 0, 0, 0};
  LaneSection s[kStages];
  for (int k = 0; k < kStages; ++k) s[k] = sections[k];
  // The feedback is taken from the last stage's raw sum, one addition shorter on the loop's
  // path. It differs from the output only in the sign of a zero, and so changes at most the
  // sign of a zero input, which reaches no output (a stage's zero output is +0 whatever its
  // input). The feedback state left for the next piece is taken from the output, as
  // FilterSample's road takes it.
  Lanes loop = feedbackState, kept = Splat(0.0f);
  for (int i = 0; i < n; ++i) {
    const LaneSet c = sets.Next(i);
    // The first stage keeps its input as given; every later stage gets the one before's
    // output as FilterSample returns it. The sum runs on the raw output, which differs from
    // that only in the sign of a zero, and so changes nothing but the sign of a zero sum.
    Lanes v = Lanes{x[0][i], x[1][i], 0, 0} + loop;
    kept = v;
    fault |= Beyond(v, FLT_MAX);
    for (int k = 0; k < kStages; ++k) {
      const Lanes sum = c.b0 * v + c.b2 * s[k].x2 + c.b1 * s[k].x1 - c.a1 * s[k].y1 - c.a2 * s[k].y2;
      fault |= Beyond(sum, kRunawayLimit);
      s[k].x2 = s[k].x1;
      s[k].x1 = kept;
      s[k].y2 = s[k].y1;
      s[k].y1 = sum + zero;
      v = sum;
      kept = s[k].y1;
    }
    loop = v * gain;
    y[0][i] = kept[0];
    y[1][i] = kept[1];
  }
  for (int k = 0; k < kStages; ++k) sections[k] = s[k];
  if (n > 0) feedbackState = kept * gain;
  return fault;
}

}  // namespace

template <class Sets>
bool CSteroidFilter::RunFeedbackLanes(Sets& sets, const float* const x[2], float* const y[2], int n) {
  // Denormals flushed, as a chain holds it: the only zero FilterSample replaces is then a
  // zero of either sign, which adding +0 turns into +0 as it does.
  const crt::ScopedNoDenormals noDenormals;
  LaneSection s[kMaxStages];
  for (int k = 0; k < stages; ++k) {
    const BiquadSection &l = sections[0][k], &r = sections[1][k];
    s[k] = LaneSection{Lanes{l.x1, r.x1, 0, 0}, Lanes{l.x2, r.x2, 0, 0}, Lanes{l.y1, r.y1, 0, 0},
                       Lanes{l.y2, r.y2, 0, 0}};
  }
  Lanes loop{feedbackStates[0], feedbackStates[1], 0, 0};
  LaneMask fault;
  switch (stages) {
    case 1: fault = RunLanes<1>(sets, x, y, n, s, loop, feedback); break;
    case 2: fault = RunLanes<2>(sets, x, y, n, s, loop, feedback); break;
    case 3: fault = RunLanes<3>(sets, x, y, n, s, loop, feedback); break;
    case 4: fault = RunLanes<4>(sets, x, y, n, s, loop, feedback); break;
    case 5: fault = RunLanes<5>(sets, x, y, n, s, loop, feedback); break;
    case 6: fault = RunLanes<6>(sets, x, y, n, s, loop, feedback); break;
    case 7: fault = RunLanes<7>(sets, x, y, n, s, loop, feedback); break;
    default: fault = RunLanes<8>(sets, x, y, n, s, loop, feedback); break;
  }
  if ((fault[0] | fault[1]) != 0) return false;
  for (int k = 0; k < stages; ++k)
    for (int c = 0; c < 2; ++c) sections[c][k] = BiquadSection{s[k].x1[c], s[k].x2[c], s[k].y1[c], s[k].y2[c]};
  feedbackStates[0] = loop[0];
  feedbackStates[1] = loop[1];
  return true;
}

bool CSteroidFilter::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  // A channel without buffers ends the channel loop for itself and those after it.
  int channels = 0;
  if (in[0] && out[0]) channels = (in[1] && out[1]) ? 2 : 1;
  BiquadCoefficients sets[kPiece][2];
  float work[2][2][kPiece];  // two buffers per channel, one stage's input and its output
  const LfoSweep sweep{points, increment, channelOffset, randomMode};
  for (unsigned start = 0; start < frames; start += kPiece) {
    const int n = static_cast<int>(std::min<unsigned>(kPiece, frames - start));
    const float* x[2] = {channels > 0 ? in[0] + start : nullptr, channels > 1 ? in[1] + start : nullptr};
    const float* v[2] = {x[0], x[1]};
    if (feedback == 0.0f) {
      // The sweep first (it runs whether or not a channel does), then the stages over the piece.
      SweepLfoPiece(sweep, phase, glide, sets, n);
      // No sample waits on the cascade's previous output: the stages run one after another
      // over the whole piece. The feedback left from before enters the first sample.
      for (int c = 0; c < channels; ++c) {
        std::copy(x[c], x[c] + n, work[c][1]);
        work[c][1][0] += feedbackStates[c];
        v[c] = work[c][1];
      }
      if (fixed) {
        // One coefficient set for every sample and channel: the plain cascade road.
        BiquadCascadeSection cascade[kMaxStages];
        for (int k = 0; k < stages; ++k)
          cascade[k] = BiquadCascadeSection{&points[0].coefficients, {&sections[0][k], &sections[1][k]}, SectionStep::kGuarded};
        float* const from[2] = {channels > 0 ? work[0][1] : nullptr, channels > 1 ? work[1][1] : nullptr};
        float* const to[2] = {channels > 0 ? work[0][0] : nullptr, channels > 1 ? work[1][0] : nullptr};
        ProcessBiquadCascade(cascade, stages, from, to, static_cast<unsigned>(n), false);
        v[0] = to[0];
        v[1] = to[1];
      }
      for (int k = 0; k < (fixed ? 0 : stages); ++k) {
        BiquadSection* const state[2] = {&sections[0][k], &sections[1][k]};
        float* y[2] = {work[0][k & 1], work[1][k & 1]};
        FilterSweptPiece(sets, state, channels, v, y, n);
        v[0] = y[0];
        v[1] = y[1];
      }
      for (int c = 0; c < channels; ++c) feedbackStates[c] = v[c][n - 1] * feedback;
    } else {
      float* const lanes[2] = {work[0][0], work[1][0]};
      bool laned = false, swept = false;
      if (channels == 2 && !randomMode) {
        // The sweeping shapes' sets are made inside the loop; the phase moves on only when
        // the loop's piece stands.
        SweptSets inLoop{points, increment, channelOffset, phase};
        laned = RunFeedbackLanes(inLoop, x, lanes, n);
        if (laned) phase = inLoop.phase;
      } else if (channels == 2) {
        SweepLfoPiece(sweep, phase, glide, sets, n);
        swept = true;
        LaidOutSets laidOut{sets};
        laned = RunFeedbackLanes(laidOut, x, lanes, n);
      }
      if (!laned && !swept) SweepLfoPiece(sweep, phase, glide, sets, n);
      for (int c = 0; c < (laned ? 0 : channels); ++c) {
        float* y = work[c][0];
        for (int i = 0; i < n; ++i) {
          float u = x[c][i] + feedbackStates[c];
          for (int k = 0; k < stages; ++k) u = FilterSample(sets[i][c], sections[c][k], u);
          feedbackStates[c] = u * feedback;
          y[i] = u;
        }
      }
      v[0] = work[0][0];
      v[1] = work[1][0];
    }
    for (int c = 0; c < channels; ++c) {
      float* to = out[c] + start;
      if (accumulate)
        for (int i = 0; i < n; ++i) to[i] += dry * x[c][i] + wet * v[c][i];
      else
        for (int i = 0; i < n; ++i) to[i] = dry * x[c][i] + wet * v[c][i];
    }
  }
  return true;
}

bool CSteroidFilter::ProcessPlain(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  int channels = 0;
  if (in[0] && out[0]) channels = (in[1] && out[1]) ? 2 : 1;
  const LfoSweep sweep{points, increment, channelOffset, randomMode};
  for (unsigned i = 0; i < frames; ++i) {
    SweepLfoPiece(sweep, phase, glide, &blended, 1);
    for (int c = 0; c < channels; ++c) {
      const float x = in[c][i];
      float v = x + feedbackStates[c];
      for (int k = 0; k < stages; ++k) v = FilterSample(blended[c], sections[c][k], v);
      feedbackStates[c] = v * feedback;
      const float y = dry * x + wet * v;
      if (accumulate)
        out[c][i] += y;
      else
        out[c][i] = y;
    }
  }
  return true;
}

AUDIO_GENERATION_END
