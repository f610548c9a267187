/*
 * Sweeps a biquad by blending coefficient sets designed ahead of time. Update turns the parameters
 * into the table, the phase increment and the wet and dry shares. Process cuts a block into
 * pieces; for each, SweepLfoPiece lays out one set per sample and channel, FilterSweptPiece
 * filters with them, and the result is mixed with the input. The phase, the random glide and the
 * section states carry over from piece to piece and call to call until Reset. Update, Reset and
 * Process share the lock, so the table cannot change in the middle of a block.
 */
#include "audio/framework/MultiFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>

#include "audio/framework/BiquadCascade.h"
#include "audio/framework/ParameterRange.h"
#include "platform/Text.h"
#include "platform/crt/Random.h"

AUDIO_GENERATION_BEGIN

namespace {

constexpr float kTypeScale = 8.0f;          // the designed type
// Just under 8, so that p = 1 gives 7.992, cut to 7, the last name in the table.
constexpr float kDisplayTypeScale = 7.992f;  // the type the display names
// The frequency is 10 Hz times this ratio to the power p, so it runs from 10 Hz to about 23988 Hz.
constexpr float kFrequencyRatio = 2398.800537109375f;
constexpr float kDisplayFrequencyRatio = 2400.0f;
// The factor 0.999 keeps p = 1 at 4.995, cut to 4, the last shape.
constexpr float kShapeScale = 5.0f * 0.999f;
// A full swing of 1 is a factor of 8, three octaves up or down.
constexpr float kSweepBase = 8.0f;  // an LFO value v moves the frequency by 8^v
constexpr double kNyquistMargin = 2.01;
constexpr int kPickSteps = 16;  // random shape: table steps between two picks
// Also the size of Process's stack buffers, so no piece may be longer.
constexpr int kPiece = 64;      // frames whose coefficient sets the sweep lays out before filtering

const char* const kNames[] = {"Filter", "Frequency", "Q", "Gain", "LFO", "Rate", "Magnitude", "Phase", "Mix"};
const char* const kLabels[] = {"", "Hz", "", "dB", "", "Hz", "dB", "Degrees", "Wet / Dry"};
const char* const kTypeNames[] = {"Low Pass", "High Pass", "Band Pass", "Notch",
                                  "All Pass", "EQ",        "Low Shelf", "High Shelf"};
const char* const kShapeNames[] = {"Sine", "Triangle", "Saw", "Square", "Random"};
const float kTriangle[CMultiFilter::kPoints] = {0.0f,  0.25f,  0.5f,  0.75f, 1.0f,   0.75f, 0.5f,   0.25f,
                                                 0.0f, -0.25f, -0.5f, -0.75f, -1.0f, -0.75f, -0.5f, -0.25f};

// Value of a shape at table point k, which must lie in 0..15; results stay within -1..1. The saw
// runs from -1 at k = 0 through 0 at k = 8 to 0.875 at k = 15.
float LfoValue(int shape, int k) {
  switch (shape) {
    case CMultiFilter::kSine:
      return static_cast<float>(std::sin(2.0 * std::numbers::pi * k / CMultiFilter::kPoints));
    case CMultiFilter::kTriangle:
      // Unqualified, the name is the array above; the case label is the class's enumerator.
      return kTriangle[k];
    case CMultiFilter::kSquare:
      return k < CMultiFilter::kPoints / 2 ? 1.0f : -1.0f;
    default:  // saw, and the random shape glides between saw points
      return 2.0f * k / CMultiFilter::kPoints - 1.0f;
  }
}

int RandomPoint() { return crt::rand() % CMultiFilter::kPoints; }

}  // namespace

// Logarithmic from 0.02 Hz at p = 0 through about 0.63 Hz at 0.5 to 20 Hz at 1.
float CMultiFilter::RateOf(float p) { return std::pow(10.0f, p * 3.0f) / 50.0f; }

// The shape index, within the shapes there are.
int CMultiFilter::ShapeOf(float p) { return ClampCount(TruncateToInt(p * kShapeScale), 0, kShapeCount - 1); }

// Computes 10 * kFrequencyRatio^p through logarithms; the default p = 0.6 gives about 1067 Hz.
float CMultiFilter::CentreOf(float p) {
  return std::pow(10.0f, std::log10(kFrequencyRatio) * UnitValue(p) + 1.0f);
}

void FillLfoTable(LfoPoint* points, int shape, float depth, float f0, float q, float gainDb, int type,
                  float sampleRate) {
  // Dividing by slightly more than 2 keeps every design below half the sample rate: at 44100 Hz
  // the limit is about 21940 Hz.
  const float highest = static_cast<float>(sampleRate / kNyquistMargin);
  for (int k = 0; k < CMultiFilter::kPoints; ++k) {
    LfoPoint& point = points[k];
    point.lfoValue = LfoValue(shape, k) * depth;
    // This is f0 * 8^value, so f0 must be above 0. With f0 = 1000 and a value of 0.5 it gives
    // about 2828 Hz. A depth of 0 puts all points at f0.
    float frequency = std::pow(10.0f, std::log10(kSweepBase) * point.lfoValue + std::log10(f0));
    if (frequency > highest) frequency = highest;
    point.frequency = frequency;
    point.coefficients = DesignBiquad(type, frequency, q, gainDb, sampleRate);
  }
}

// Assumes that the owner's phase restarts at 0 too, since pickPhase is measured against it. Both
// channels start from point 0.
void LfoGlide::Reset() {
  lastIndex = 0;
  pickPhase = 0.0;
  countdown = kPickSteps;
  for (int c = 0; c < 2; ++c) {
    from[c] = 0;
    to[c] = RandomPoint();
  }
}

void LfoGlide::Pick(double phase) {
  for (int c = 0; c < 2; ++c) {
    // The old target becomes the new start, so the glide goes on from where it was heading.
    from[c] = to[c];
    to[c] = RandomPoint();
  }
  countdown = kPickSteps;
  // The exact phase is kept, fraction included, so the new glide begins at fraction 0.
  pickPhase = phase;
}

namespace {

// One channel's glide between two table points: the starting set and the step to the end
// set, taken once per pick; InterpolateCoefficients gives the same sets.
struct Glide {
  // Holding the differences saves five subtractions per sample and channel.
  BiquadCoefficients start, step;
  bool held;  // the two points carry one LFO value: the starting set throughout

  void Load(const LfoPoint& a, const LfoPoint& b) {
    const BiquadCoefficients& x = a.coefficients;
    const BiquadCoefficients& y = b.coefficients;
    // Within one table, equal LFO values mean equal frequencies and so equal sets; nothing needs
    // blending.
    held = a.lfoValue == b.lfoValue;
    start = x;
    step = BiquadCoefficients{y.b0 - x.b0, y.b1 - x.b1, y.b2 - x.b2, y.a1 - x.a1, y.a2 - x.a2};
  }
  BiquadCoefficients At(float f) const {
    if (held) return start;
    return BiquadCoefficients{start.b0 + step.b0 * f, start.b1 + step.b1 * f, start.b2 + step.b2 * f,
                              start.a1 + step.a1 * f, start.a2 + step.a2 * f};
  }
};

// Kept out of line: inlined, it costs the sweeping shapes' loop a quarter of its speed.
__attribute__((noinline)) void GlidePiece(const LfoSweep& sweep, double& phase, LfoGlide& glide,
                                          BiquadCoefficients (*sets)[2], int n) {
  Glide glides[2];
  auto load = [&] {
    for (int c = 0; c < 2; ++c) glides[c].Load(sweep.points[glide.from[c]], sweep.points[glide.to[c]]);
  };
  // Loaded anew for each piece, because Reset may have changed the glide, or Update the table,
  // since the last call.
  load();
  double p = phase;
  for (int i = 0; i < n; ++i) {
    p += sweep.increment;
    const int64_t whole = static_cast<int64_t>(p);
    // The countdown moves only when the whole part of the phase changes, thanks to the order of
    // the two tests. From 16 it reaches 0 at the sixteenth change, when the phase arrives at point
    // 16 after a Reset.
    if (whole != glide.lastIndex && --glide.countdown < 1) {
      glide.Pick(p);
      // The glides hold copies of the old points' sets, so they must be reloaded after a pick.
      load();
    }
    glide.lastIndex = whole;
    // Fraction of the glide covered: 4 table points after a pick it is 0.25.
    const float f = static_cast<float>((p - glide.pickPhase) / kPickSteps);
    sets[i][0] = glides[0].At(f);
    sets[i][1] = glides[1].At(f);
  }
  phase = p;
}

}  // namespace

// Advances the phase before each sample, so the first sample after a Reset already lies one
// increment into the table. The advanced phase is written back for the next piece; for the random
// shape, GlidePiece does the same.
void SweepLfoPiece(const LfoSweep& sweep, double& phase, LfoGlide& glide, BiquadCoefficients (*sets)[2], int n) {
  if (sweep.randomMode) {
    GlidePiece(sweep, phase, glide, sets, n);
    return;
  }
  // The phase is held in a register over the piece. It and the offset are never negative,
  // so the table index is the low four bits.
  static_assert(CMultiFilter::kPoints == 16);
  // Masking wraps the index only because the table size is a power of two.
  constexpr int64_t kMask = CMultiFilter::kPoints - 1;
  double p = phase;
  for (int i = 0; i < n; ++i) {
    p += sweep.increment;
    const int64_t whole = static_cast<int64_t>(p);
    const float f = static_cast<float>(p - static_cast<double>(whole));
    for (int c = 0; c < 2; ++c) {
      // At phase 15.25 with an offset of 8, channel 0 blends points 15 and 0 and channel 1 points
      // 7 and 8, both at fraction 0.25. An offset of 16 wraps to none.
      const int k = static_cast<int>((whole + sweep.channelOffset * c) & kMask);
      sets[i][c] = InterpolateCoefficients(sweep.points[k], sweep.points[(k + 1) & kMask], f);
    }
  }
  phase = p;
}

BiquadCoefficients InterpolateCoefficients(const LfoPoint& a, const LfoPoint& b, float f) {
  // The square shape takes this path except between points 7 and 8 and between 15 and 0, where its
  // value flips.
  if (a.lfoValue == b.lfoValue) return a.coefficients;
  const BiquadCoefficients& x = a.coefficients;
  const BiquadCoefficients& y = b.coefficients;
  return BiquadCoefficients{x.b0 + (y.b0 - x.b0) * f, x.b1 + (y.b1 - x.b1) * f, x.b2 + (y.b2 - x.b2) * f,
                            x.a1 + (y.a1 - x.a1) * f, x.a2 + (y.a2 - x.a2) * f};
}

CMultiFilter::CMultiFilter() {
  SetParameterCount(kParameterCount);
  // In the order of the Parameter enum: a low pass at full wet, with Magnitude 0, so the filter
  // stands still until that is raised.
  const float defaults[kParameterCount] = {0.0f, 0.6f, 0.5f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 1.0f};
  for (int i = 0; i < kParameterCount; ++i) current.SetValue(i, defaults[i]);
  Update();
  // Draws two numbers from the run-time generator, so constructing a block advances its sequence.
  Reset();
}

void CMultiFilter::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Multi Filter"); }

void CMultiFilter::GetParameterLabel(int index, char* out) {
  // An index out of range leaves an empty text here, while GetParameterName leaves the buffer as
  // it was.
  platform::CopyText(out, kFilterTextSize, "");
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kLabels[index]);
}

void CMultiFilter::GetParameterName(int index, char* out) {
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kNames[index]);
}

void CMultiFilter::GetParameterDisplay(int index, char* out) {
  const float p = GetParameter(index);
  switch (index) {
    case kFilter: {
      const int type = TruncateToInt(p * kDisplayTypeScale);
      // The value is not clamped for display, so both ends are checked before the name table is
      // indexed.
      platform::CopyText(out, kFilterTextSize, type >= 0 && type <= kHighShelf ? kTypeNames[type] : "???");
      break;
    }
    case kPhase:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(p * 360.0f));
      break;
    case kFrequency:
      // Handled here because SweepDisplay is static and cannot see this block's flag.
      if (frequencyDecimals) {
        std::snprintf(out, kFilterTextSize, "%.2f",
                      static_cast<double>(std::pow(10.0f, 1.0f + p * std::log10(kDisplayFrequencyRatio))));
        break;
      }
      SweepDisplay(index, p, out);
      break;
    default:
      SweepDisplay(index, p, out);
      break;
  }
}

void CMultiFilter::SweepDisplay(int index, float p, char* out) {
  switch (index) {
    case kFrequency:
      std::snprintf(out, kFilterTextSize, "%d",
                    TruncateToInt(std::pow(10.0f, 1.0f + p * std::log10(kDisplayFrequencyRatio))));
      break;
    case kQ:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(CBiQuadFilter::QOf(p)));
      break;
    case kGain:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(CBiQuadFilter::GainOf(p)));
      break;
    case kLfo: {
      const int shape = TruncateToInt(p * kShapeScale);
      platform::CopyText(out, kFilterTextSize, shape >= 0 && shape < kShapeCount ? kShapeNames[shape] : "???");
      break;
    }
    case kRate:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(RateOf(p)));
      break;
    case kMagnitude:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(p * 100.0f));
      break;
    case kMix:
      // Shown as a balance: 0 gives -100 (dry), 0.5 gives 0 and 1 gives 100 (wet).
      std::snprintf(out, kFilterTextSize, "%d", TruncateToInt((static_cast<double>(p) - 0.5) * 200.0));
      break;
    default:
      break;
  }
}

void CMultiFilter::Update() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  // Rate, shape, phase offset and type index are read within their ranges, so no value can
  // index past the LFO table or run the phase away.
  rateHz = RateOf(UnitValue(GetParameter(kRate)));
  // Table points per sample: 20 Hz at 48000 Hz gives 20 * 16 / 48000, about 0.0067. It and the
  // table depend on the sample rate, so a new rate needs another Update.
  increment = static_cast<double>(rateHz) * kPoints / sampleRateF;
  // A Phase of 0.5 gives 8 points, half a cycle between the channels.
  channelOffset = ClampCount(TruncateToInt(GetParameter(kPhase) * kPoints), 0, kPoints);
  wet = GetParameter(kMix);
  dry = 1.0f - wet;

  const int shape = ShapeOf(GetParameter(kLfo));
  randomMode = shape == kRandom;
  const float depth = GetParameter(kMagnitude);
  const float f0 = CentreOf(GetParameter(kFrequency));
  const float q = CBiQuadFilter::QOf(GetParameter(kQ));
  const float gain = CBiQuadFilter::GainOf(GetParameter(kGain));
  const int type = TruncateToInt(UnitValue(GetParameter(kFilter)) * kTypeScale);
  // Designs all 16 points again but leaves the phase and section states alone, so a parameter
  // change does not restart the sweep.
  FillLfoTable(points, shape, depth, f0, q, gain, type, sampleRateF);
}

bool CMultiFilter::Reset() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  // The phase and the glide must be reset together, or the glide's fraction would be measured from
  // the wrong origin.
  phase = 0.0;
  for (BiquadSection& s : states) ClearSection(s);
  glide.Reset();
  return true;
}

bool CMultiFilter::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  // A channel without buffers ends the channel loop for itself and those after it.
  int channels = 0;
  // The right channel runs only if the left one does; outputs of channels left out are not
  // written.
  if (in[0] && out[0]) channels = (in[1] && out[1]) ? 2 : 1;
  BiquadCoefficients sets[kPiece][2];
  float filtered[2][kPiece];
  BiquadSection* const state[2] = {&states[0], &states[1]};
  for (unsigned start = 0; start < frames; start += kPiece) {
    const int n = static_cast<int>(std::min<unsigned>(kPiece, frames - start));
    // The sweep first (it runs whether or not a channel does), then the filter over the piece.
    SweepLfoPiece(LfoSweep{points, increment, channelOffset, randomMode}, phase, glide, sets, n);
    if (n > 0) {
      // The piece's last sets are kept for GetBlended; the filtering does not read them.
      blended[0] = sets[n - 1][0];
      blended[1] = sets[n - 1][1];
    }
    const float* x[2] = {channels > 0 ? in[0] + start : nullptr, channels > 1 ? in[1] + start : nullptr};
    float* y[2] = {filtered[0], filtered[1]};
    // Filtering into scratch buffers keeps the dry input intact for the mix below, even when a
    // channel's output is its input buffer.
    FilterSweptPiece(sets, state, channels, x, y, n);
    for (int c = 0; c < channels; ++c) {
      float* to = out[c] + start;
      if (accumulate)
        for (int i = 0; i < n; ++i) to[i] += x[c][i] * dry + filtered[c][i] * wet;
      else
        for (int i = 0; i < n; ++i) to[i] = x[c][i] * dry + filtered[c][i] * wet;
    }
  }
  return true;
}

bool CMultiFilter::CopyFrom(const CFilterInterface* other) {
  // The flag is a member of this class, not a parameter, so it is taken over here; another type of
  // block, or null, fails the cast and leaves it unchanged.
  if (const auto* from = dynamic_cast<const CMultiFilter*>(other)) frequencyDecimals = from->frequencyDecimals;
  return CFilter::CopyFrom(other);
}

AUDIO_GENERATION_END
