/*
 * Turns four parameters into second-order filter coefficients and runs them over two channels.
 * Update maps the parameters to a type, frequency, Q and gain, and DesignBiquad works in double
 * before narrowing the result to float. Process hands the coefficients and both channel memories
 * to ProcessBiquadCascade as a cascade of one section, which falls back on FilterSample for
 * special cases. Update, Process and Reset take the same lock, so neither coefficients nor
 * memories change in the middle of a block.
 */
#include "audio/framework/BiQuadFilter.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <numbers>

#include "audio/framework/BiquadCascade.h"
#include "audio/framework/ParameterRange.h"
#include "platform/Text.h"

AUDIO_GENERATION_BEGIN

namespace {

// Just under 8, so that a parameter of 1 still truncates to 7, the last type; 0.5 gives 3.996 and
// so 3, the notch.
constexpr float kTypeScale = 7.992f;
// log10 of this ratio spans 10 Hz .. about 23940 Hz; exactly representable in float.
constexpr float kFrequencyRatio = 2394.01513671875f;
// The display uses a rounder ratio, so it can differ from the design by a quarter percent.
constexpr float kDisplayFrequencyRatio = 2400.0f;
constexpr double kNyquistMargin = 2.01;

const char* const kTypeNames[] = {"Low Pass", "High Pass", "Band Pass", "Notch",
                                  "All Pass", "EQ",        "Low Shelf", "High Shelf"};
const char* const kParameterNames[] = {"Filter", "Frequency", "Q", "Gain"};

constexpr uint32_t kExponentMask = 0x7F800000u;

// With all exponent bits set a float is infinite or NaN; with none set it is zero or denormal. The
// mask drops the sign, so both signs test alike.
uint32_t ExponentBits(float x) { return std::bit_cast<uint32_t>(x) & kExponentMask; }

}  // namespace

// At 44100 Hz a request for 22050 Hz becomes about 21940 Hz, while 22000 Hz is kept as it is.
double StableDesignFrequency(double f0, double sampleRate) {
  return f0 >= sampleRate / 2.0 ? sampleRate / kNyquistMargin : f0;
}

BiquadCoefficients DesignBiquad(int type, double f0, double q, double gainDb, double sampleRate) {
  f0 = StableDesignFrequency(f0, sampleRate);
  // A is the square root of the linear gain: 40 dB gives A = 10 and a peak gain of 100. Only the
  // peaking and shelf cases use it.
  const double A = std::pow(10.0, gainDb / 40.0);
  const double w0 = 2.0 * std::numbers::pi * f0 / sampleRate;
  const double c = std::cos(w0), s = std::sin(w0);
  const double alpha = s / (2.0 * q);
  const double beta = std::sqrt(A) * s / q;
  double b0, b1, b2, a0, a1, a2;
  switch (type) {
    case kLowPass:
      b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
      break;
    case kHighPass:
      b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
      break;
    case kBandPass:
      b0 = alpha, b1 = 0, b2 = -alpha, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
      break;
    case kNotch:
      b0 = 1, b1 = -2 * c, b2 = 1, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
      break;
    case kAllPass:
      b0 = 1 - alpha, b1 = -2 * c, b2 = 1 + alpha, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
      break;
    case kPeakingEq:
      b0 = 1 + alpha * A, b1 = -2 * c, b2 = 1 - alpha * A, a0 = 1 + alpha / A, a1 = -2 * c, a2 = 1 - alpha / A;
      break;
    case kLowShelf:
      b0 = A * ((A + 1) - (A - 1) * c + beta);
      b1 = 2 * A * ((A - 1) - (A + 1) * c);
      b2 = A * ((A + 1) - (A - 1) * c - beta);
      a0 = (A + 1) + (A - 1) * c + beta;
      a1 = -2 * ((A - 1) + (A + 1) * c);
      a2 = (A + 1) + (A - 1) * c - beta;
      break;
    default:  // high shelf
      b0 = A * ((A + 1) + (A - 1) * c + beta);
      b1 = -2 * A * ((A - 1) + (A + 1) * c);
      b2 = A * ((A + 1) + (A - 1) * c - beta);
      a0 = (A + 1) - (A - 1) * c + beta;
      a1 = 2 * ((A - 1) - (A + 1) * c);
      a2 = (A + 1) - (A - 1) * c - beta;
      break;
  }
  // Dividing by a0 here spares FilterSample a division on every sample.
  return BiquadCoefficients{static_cast<float>(b0 / a0), static_cast<float>(b1 / a0), static_cast<float>(b2 / a0),
                            static_cast<float>(a1 / a0), static_cast<float>(a2 / a0)};
}

float FilterSample(const BiquadCoefficients& c, BiquadSection& s, float x, SectionStep step) {
  if (ExponentBits(x) == kExponentMask) x = 0.0f;
  // Float sums round differently when reordered, so RunPass and FilterSweptPiece keep this order
  // of terms to give the same output.
  float y = c.b0 * x + c.b2 * s.x2 + c.b1 * s.x1 - c.a1 * s.y1 - c.a2 * s.y2;
  if (step == SectionStep::kWindow) {
    // Denormals and NaN pass; only an output beyond the window is dropped.
    if (y > kWindowLimit || y < -kWindowLimit) {
      // The shift below moves this zero into y2, so both past outputs are cleared while the past
      // inputs stay.
      s.y1 = 0.0f;
      y = 0.0f;
    }
  } else if (const uint32_t e = ExponentBits(y); e == 0 || e == kExponentMask) {
    // A zero of either sign or a denormal becomes positive zero, and an infinity or NaN is kept
    // out of the feedback.
    y = 0.0f;
  } else if (const float limit = step == SectionStep::kRangeKept ? kRangeLimit : kRunawayLimit;
             step != SectionStep::kUnguarded && (y > limit || y < -limit)) {
    if (step == SectionStep::kGuarded || step == SectionStep::kRangeKept) {
      // After the shift below x2, y1 and y2 are all 0 and only x1 holds the current input, so the
      // runaway feedback is cut at once.
      s.x1 = 0.0f;
      s.y1 = 0.0f;
    }
    y = 0.0f;
  }
  s.x2 = s.x1;
  s.x1 = x;
  s.y2 = s.y1;
  s.y1 = y;
  return y;
}

// Any value, NaN included, gives a defined type; 0..1 gives the plain truncation.
int CBiQuadFilter::TypeOf(float p) { return TruncateToInt(p * kTypeScale); }
// The default 0.6 gives about 1065 Hz, which the display's rounder ratio shows as 1066.
float CBiQuadFilter::FrequencyOf(float p) { return std::pow(10.0f, std::log10(kFrequencyRatio) * p + 1.0f); }
// Each step of 0.1 doubles Q: 0.5 gives 1, 0.7 gives 4 and 1 gives 32. It stays above 0 for
// parameters in 0..1, as DesignBiquad divides by it.
float CBiQuadFilter::QOf(float p) { return 4.0f / std::pow(2.0f, (0.7f - p) * 10.0f); }
float CBiQuadFilter::GainOf(float p) { return p * 80.0f - 40.0f; }

CBiQuadFilter::CBiQuadFilter() {
  SetParameterCount(kParameterCount);
  current.SetValue(kFilter, 0.0f);
  current.SetValue(kFrequency, 0.6f);
  current.SetValue(kQ, 0.5f);
  current.SetValue(kGain, 0.5f);
  Update();
}

void CBiQuadFilter::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "BiQuad Filter"); }

void CBiQuadFilter::GetParameterLabel(int index, char* out) {
  platform::CopyText(out, kFilterTextSize, index == kFrequency ? "Hz" : index == kGain ? "dB" : "");
}

void CBiQuadFilter::GetParameterName(int index, char* out) {
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kParameterNames[index]);
}

void CBiQuadFilter::GetParameterDisplay(int index, char* out) {
  const float p = GetParameter(index);
  switch (index) {
    case kFilter: {
      const int type = TypeOf(p);
      // A parameter outside 0..1 can give a type outside the table; DesignBiquad runs such a type
      // as a high shelf.
      platform::CopyText(out, kFilterTextSize, type >= 0 && type <= kHighShelf ? kTypeNames[type] : "???");
      break;
    }
    case kFrequency:
      std::snprintf(out, kFilterTextSize, "%d",
                    TruncateToInt(std::pow(10.0f, 1.0f + p * std::log10(kDisplayFrequencyRatio))));
      break;
    case kQ:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(QOf(p)));
      break;
    case kGain:
      std::snprintf(out, kFilterTextSize, "%.1f", static_cast<double>(GainOf(p)));
      break;
    default:
      break;
  }
}

void CBiQuadFilter::Update() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  double f0 = FrequencyOf(GetParameter(kFrequency));
  const double highest = static_cast<double>(sampleRateF) / kNyquistMargin;
  // This also lowers frequencies between fs / 2.01 and fs / 2, which StableDesignFrequency would
  // leave alone.
  if (frequencyLimit && f0 > highest) f0 = highest;
  coefficients = DesignBiquad(TypeOf(GetParameter(kFilter)), f0, QOf(GetParameter(kQ)), GainOf(GetParameter(kGain)),
                              sampleRateF);
}

bool CBiQuadFilter::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  const BiquadCascadeSection section = CascadeSection();
  ProcessBiquadCascade(&section, 1, in, out, frames, accumulate);
  return true;
}

// The section points into this block, so it must not outlive it, and running it changes this
// block's memories.
BiquadCascadeSection CBiQuadFilter::CascadeSection() {
  return BiquadCascadeSection{&coefficients, {&sections[0], &sections[1]}, step};
}

bool CBiQuadFilter::Reset() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  ClearSection(sections[0]);
  ClearSection(sections[1]);
  return true;
}

bool CBiQuadFilter::SetBlockSize(int n) {
  CFilter::SetBlockSize(n);
  return true;
}

bool CBiQuadFilter::CopyFrom(const CFilterInterface* other) {
  if (const auto* from = dynamic_cast<const CBiQuadFilter*>(other)) {
    // The mode flags are in place before the base copy runs. Another kind of filter has none, so
    // then only the base part is copied; the channel memories are not touched here.
    step = from->step;
    frequencyLimit = from->frequencyLimit;
  }
  return CFilter::CopyFrom(other);
}

AUDIO_GENERATION_END
