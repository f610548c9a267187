/*
 * Turns four 0-to-1 parameters into a row of peaking sections at multiples of a base frequency and
 * runs stereo audio through them in series. Update does all the design work and leaves the
 * coefficients and their count behind; Process reads these and not the parameters, so a new value
 * is heard after Update has run. Both take the same lock, so a block never sees a half-built set.
 * The two channels share coefficients but keep separate filter states, which carry over from block
 * to block until Reset.
 */
#include "audio/framework/ToneRemover.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>

#include "audio/framework/BiquadCascade.h"
#include "audio/framework/ParameterRange.h"
#include "platform/Text.h"

AUDIO_GENERATION_BEGIN

namespace {
// With the 10 Hz floor used in Update, the tuned range is 10 Hz to 10 * 2394.015, about 23940 Hz.
constexpr float kFrequencyRatio = 2394.015f;
constexpr float kDisplayFrequencyRatio = 2400.0f;
constexpr float kWidthScale = 1.4142135f;  // bandwidth (Width * sqrt 2)^2 octaves, 0 .. 2
constexpr float kHarmonicSpan = 19.0f;     // Harmonics 0 .. 1 gives 1 .. 20 sections
constexpr float kGainRangeDb = 80.0f;      // Cut -40 .. +40 dB
constexpr float kHarmonicFalloff = 0.94f;  // harmonic k gets 0.94^k of the Cut gain

// Indexed by the Parameter enum, as is kLabels, so the order of both must follow it.
const char* const kNames[] = {"Frequency", "Width", "Cut", "Harmonics"};
const char* const kLabels[] = {"Hz", "", "dB", ""};

// Squaring gives finer control at narrow widths: 0.1 gives 0.02 octaves, 0.5 gives 0.5 and 1 gives
// 2.
float WidthOctaves(float p) {
  const float w = p * kWidthScale;
  return w * w;
}
}  // namespace

BiquadCoefficients CToneRemover::DesignPeakingOctaves(double frequency, double bandwidthOctaves, double gainDb,
                                                      double sampleRate) {
  // The divisor is 40, not 20, because A enters both numerator and denominator; the gain at the
  // centre is A squared. At 0 dB A is 1, both halves match and the section passes its input
  // unchanged.
  const double A = std::pow(10.0, gainDb / 40.0);
  const double w0 = 2.0 * std::numbers::pi * StableDesignFrequency(frequency, sampleRate) / sampleRate;
  const double s = std::sin(w0);
  // The w0 / s factor corrects the bandwidth for the warping of the frequency axis near half the
  // rate. It needs a sine other than zero, so the frequency must lie strictly between 0 and half
  // the rate.
  const double alpha = s * std::sinh(std::numbers::ln2 / 2.0 * bandwidthOctaves * w0 / s);
  const double a0 = 1.0 + alpha / A;
  const double b1 = -2.0 * std::cos(w0) / a0;
  // Everything is divided by a0 beforehand, and b1 appears twice because numerator and denominator
  // have the same middle term.
  return BiquadCoefficients{static_cast<float>((1.0 + alpha * A) / a0), static_cast<float>(b1),
                            static_cast<float>((1.0 - alpha * A) / a0), static_cast<float>(b1),
                            static_cast<float>((1.0 - alpha / A) / a0)};
}

CToneRemover::CToneRemover() {
  SetParameterCount(kParameterCount);
  // The defaults give about 21.8 Hz, 0.02 octaves, 0 dB and 10 sections, so a new block leaves the
  // sound flat.
  current.SetValue(kFrequency, 0.1f);
  current.SetValue(kWidth, 0.1f);
  current.SetValue(kCut, 0.5f);
  current.SetValue(kHarmonics, 0.5f);
  Update();
}

void CToneRemover::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Tone Remover"); }

void CToneRemover::GetParameterLabel(int index, char* out) {
  // An index out of range leaves the caller's buffer untouched.
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kLabels[index]);
}

void CToneRemover::GetParameterName(int index, char* out) {
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kNames[index]);
}

void CToneRemover::GetParameterDisplay(int index, char* out) {
  const float v = GetParameter(index);
  switch (index) {
    case kFrequency:
      std::snprintf(out, kFilterTextSize, "%.1f",
                    static_cast<double>(std::pow(10.0f, 1.0f + v * std::log10(kDisplayFrequencyRatio))));
      break;
    case kWidth:
      std::snprintf(out, kFilterTextSize, "%.3f", static_cast<double>(WidthOctaves(v)));
      break;
    case kCut:
      std::snprintf(out, kFilterTextSize, "%.1f", static_cast<double>(v * kGainRangeDb - kGainRangeDb / 2));
      break;
    case kHarmonics:
      // Gives the count that Update asks for, 10 at 0.5, even when fewer sections run because the
      // upper harmonics do not fit below half the rate.
      std::snprintf(out, kFilterTextSize, "%d", 1 + TruncateToInt(kHarmonicSpan * v));
      break;
    default:
      break;
  }
}

void CToneRemover::Update() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  const float f0 = std::pow(10.0f, 1.0f + GetParameter(kFrequency) * std::log10(kFrequencyRatio));
  // The section count stays within the cascade whatever the parameter holds.
  const int n = ClampCount(TruncateToInt(GetParameter(kHarmonics) * kHarmonicSpan + 1.0f), 1, kMaxSections);
  const float bandwidth = WidthOctaves(GetParameter(kWidth));
  float gain = GetParameter(kCut) * kGainRangeDb - kGainRangeDb / 2;
  // Holds unless the loop stops early. With f0 at 5000 Hz and a 48 kHz rate, harmonic 5 at 25000
  // Hz fails the test and 4 sections stay; an f0 at or above half the rate leaves none.
  activeSections = n;
  for (int k = 1; k <= n; ++k) {
    const float fk = static_cast<float>(k) * f0;
    // A harmonic at or above half the rate ends the cascade (as does a NaN frequency).
    if (!(fk < sampleRateF / 2.0f)) {
      activeSections = k - 1;
      break;
    }
    // The falloff works on decibels and already applies to the first harmonic: a Cut of -40 dB
    // gives -37.6, then about -35.3.
    gain *= kHarmonicFalloff;
    sections[k - 1] = DesignPeakingOctaves(fk, bandwidth, gain, sampleRateF);
  }
}

bool CToneRemover::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  BiquadCascadeSection cascade[kMaxSections];
  // The entries point into this object's coefficients and states, so the filter memory outlives
  // the local array.
  for (int k = 0; k < activeSections; ++k) cascade[k] = {&sections[k], {&states[0][k], &states[1][k]}, step};
  ProcessBiquadCascade(cascade, activeSections, in, out, frames, accumulate);
  return true;
}

bool CToneRemover::CopyFrom(const CFilterInterface* other) {
  // The step is not a parameter, so it is copied here; a source of another class leaves it as it
  // was.
  if (const auto* from = dynamic_cast<const CToneRemover*>(other)) step = from->step;
  return CFilter::CopyFrom(other);
}

bool CToneRemover::Reset() {
  // Covers all 20 sections and not just the active ones, so that one brought back by a later
  // Update does not resume with a tail from before the Reset.
  for (auto& channel : states)
    for (BiquadSection& s : channel) ClearSection(s);
  return true;
}

AUDIO_GENERATION_END
