// Optional features of the per-hop step: the pitch-class profile with its tuning offset,
// the band phase slopes of the newest slot's peaks, and the mel flux between the two oldest
// frames. None runs in the plug-in's configuration. Allocate only the frame's profile array.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <utility>

#include "voice/analysis/AnalysisSlot.h"
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/ParameterBlock.h"
#include "voice/base/Numbers.h"

namespace {


// Two profile bands split at 500 Hz, or one.
constexpr float kProfileSplit = 500.0f;
constexpr float kSpectrumTop = 22050.0f;
// Half the work buffer, because ProfileOfPeaks lays two bands of n values side by side in it and
// indexes the second from n.
constexpr int32_t kMaxProfileSize = RealtimeAnalyzer::kProfileWorkLength / 2;
// The gain makes the two branches of the shaping meet at the knee: 0.6 cubed is 0.216, and 0.216 *
// 2.7778 is 0.6 again.
constexpr double kShapeKnee = 0.6;
constexpr double kShapeGain = 2.777777777777778;  // 1 / 0.36

// Band phase features: entries 51 onwards; slopes above this are also summed apart.
constexpr int32_t kFirstBandFeature = 51;
constexpr float kStrongSlope = 0.2f;
// Layout of a band's accumulator record in bandScratch.
constexpr int32_t kStrongSum = 0;
constexpr int32_t kSlopeSum = 1;
constexpr int32_t kSlopeCount = 2;

// Mel flux: the mel band features 92..110 of two frames, averaged over the 19 bands.
constexpr int32_t kFirstMelFeature = 92;
constexpr int32_t kLastMelFeature = 110;
constexpr int32_t kMelFluxFeature = 131;
constexpr float kMelFluxScale = 0.05263158f;

// Floor rather than truncation keeps negative arguments in the 0 to 1 range: -0.25 gives 0.75.
double Fraction(double x) { return x - std::floor(x); }

// Phase of bin i of an interleaved spectrum with n bins (bin n - 1 the Nyquist value).
double PhaseOfBin(const float* spectrum, int32_t i, int32_t n) {
  // The first and last bins are purely real, so their phase is 0 or pi by sign. The Nyquist value
  // is stored in spectrum[1], where the imaginary part of bin 0 would be.
  if (i == 0) return spectrum[0] < 0.0f ? kPi : 0.0;
  if (i == n - 1) return spectrum[1] < 0.0f ? kPi : 0.0;
  return std::atan2(static_cast<double>(spectrum[2 * i + 1]), static_cast<double>(spectrum[2 * i]));
}

}  // namespace

int32_t RealtimeAnalyzer::ComputePitchClassProfile(const AnalysisSlot& slot, AnalysisFrame& frame) {
  return ProfileOfPeaks(
      slot.peakCount, [&slot](int32_t i) { return std::pair<float, float>{slot.peaks[i].frequency, slot.peaks[i].level}; },
      frame);
}

void RealtimeAnalyzer::ComputeHeadPitchClassProfile() {
  if (!slots[0]->HoldsFrame()) return;
  AnalysisFrame* H = slots[0]->frame;
  // With either peak array absent the count is 0. The profile is then still allocated and stays
  // all zero.
  const int32_t count = H->HasAll(FrameContent::PeakFrequencies | FrameContent::PeakMagnitudes) ? H->peakCount : 0;
  ProfileOfPeaks(
      count,
      [H](int32_t i) {
        return std::pair<float, float>{H->peakFrequencies[static_cast<size_t>(i)], H->peakMagnitudes[static_cast<size_t>(i)]};
      },
      *H);
}

// Adds each peak's power to the pitch classes it may belong to, then scales the result to a
// maximum of 1. peakAt(i) returns frequency and level, and peaks must come in ascending frequency
// because the scan stops at the first one above the upper limit.
template <typename PeakAt>
int32_t RealtimeAnalyzer::ProfileOfPeaks(int32_t count, PeakAt peakAt, AnalysisFrame& frame) {
  const int32_t n =
      std::clamp(static_cast<int32_t>(parameters->GetValue(BlockParam::ProfileSize, 0.0f)), 0, kMaxProfileSize);
  FrameContentSizes sizes;
  sizes.maskHigh = HighWord(FrameContent::ArrayA);
  sizes.arrayACount = n;
  frame.FreeContent(0, sizes.maskHigh, 0);
  // The n <= 0 exit also protects the max_element calls below, whose result is dereferenced and
  // needs a non-empty range.
  if (frame.AllocContent(sizes, 1) != ChunkResult::kOk || n <= 0) return 0;
  std::fill(frame.arrayA.begin(), frame.arrayA.end(), 0.0f);
  frame.tuningOffset = 0.0f;
  // Bins per semitone: a size of 36 gives 3. Entries past 12 * B stay zero, and a size below 12
  // leaves the whole profile zero.
  const int32_t B = n / 12;
  const double ref = parameters->GetValue(BlockParam::ReferencePitch, 0.0f);
  const double lo = parameters->GetValue(BlockParam::ProfileLow, 0.0f);
  const double hi = parameters->GetValue(BlockParam::ProfileHigh, 0.0f);
  const int32_t bands = static_cast<int32_t>(parameters->GetValue(BlockParam::TwoBandProfile, 0.0f)) != 0 ? 2 : 1;
  const float upper[2] = {bands == 2 ? kProfileSplit : kSpectrumTop, kSpectrumTop};
  std::array<double, kProfileWorkLength>& work = profileWork;
  std::fill(work.begin(), work.begin() + 2 * n, 0.0);

  double tuning = 0.0;
  double W = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    const auto [frequency, level] = peakAt(i);
    const double f = frequency;
    if (f > hi) break;
    // The test for f > 0 keeps log2 off zero when the lower limit is 0 or less.
    if (f < lo || !(f > 0.0)) continue;
    // A peak exactly at the split goes to the upper band, since the band's upper edge must be
    // greater than f to hold it.
    int32_t band = 0;
    while (band < bands - 1 && !(upper[band] > f)) ++band;
    const double s = 12.0 * std::log2(f / ref);
    // Distance to the nearest semitone, from -0.5 up to 0.5: s = 3.7 gives -0.3, which enters the
    // tuning sum as -30 cents weighted by the peak's power.
    const double dev = s - std::floor(s + 0.5);
    const double a = DbToAmplitude(level);
    const double power = a * a;
    tuning += power * dev * 100.0;
    W += power;
    double* values = work.data() + band * n;
    for (int32_t b = 0; b < B; ++b) {
      // Sub-bin b collects peaks lying b/B of a semitone above a pitch class, so the peak is
      // shifted down by that much before the comparison.
      const double sb = s - static_cast<double>(b) / B;
      for (int32_t e = 0; e < harmonicTemplateCount; ++e) {
        const double w = harmonicTemplate[static_cast<size_t>(e)].weight;
        const double o = harmonicTemplate[static_cast<size_t>(e)].pitchClass;
        // Only the fractional parts are compared, wrapped round the semitone: 0.0 against 0.9
        // gives -0.9, which becomes 0.1.
        double d = Fraction(o) - Fraction(sb);
        if (d >= 0.5) d -= 1.0;
        if (d < -0.5) d += 1.0;
        // The cosine weight falls from 1 at d = 0 to 0 at a quarter semitone, so the cut-off
        // brings no step.
        if (std::fabs(d) < 0.25) {
          // The power is credited to the pitch class o semitones below the peak. The remainder
          // keeps the sign of its operand, so -1 has to be lifted to 11.
          int32_t pc = static_cast<int32_t>(std::floor(sb - o + 0.5)) % 12;
          if (pc < 0) pc += 12;
          values[B * pc + b] += w * w * power * std::cos(2.0 * kPi * d);
        }
      }
    }
  }
  // With no peak in range W is zero, and the tuning offset stays 0 instead of becoming a division
  // by zero.
  if (W != 0.0) tuning /= W;
  frame.tuningOffset = static_cast<float>(tuning);

  std::vector<float>& profile = frame.arrayA;
  for (int32_t band = 0; band < bands; ++band) {
    double* values = work.data() + band * n;
    // Each band is scaled by its own maximum before the sum, so a strong low band can't drown the
    // upper one. Two bands agreeing on a class add up to 2, which the second scaling brings back
    // to 1.
    const double top = *std::max_element(values, values + n);
    for (int32_t k = 0; k < n; ++k) profile[static_cast<size_t>(k)] += static_cast<float>(top > 0.0 ? values[k] / top : values[k]);
  }
  const float top = *std::max_element(profile.begin(), profile.end());
  if (top > 0.0f) {
    for (float& x : profile) x /= top;
  }
  if (parameters->GetValue(BlockParam::ShapedProfile, 0.0f) != 0.0) {
    for (float& x : profile) {
      // The curve keeps 0 and 1 in place and presses small values down: x = 0.5 gives y = 0.5,
      // below the knee, and ends at about 0.35.
      const double r = std::sin(x * kPi / 2.0);
      const double y = r * r;
      x = static_cast<float>(y < kShapeKnee ? y * y * y * kShapeGain : y);
    }
  }
  return 0;
}

// For each peak, takes the power-weighted phase slope across the bins between the surrounding
// spectral minima, then stores the mean slope per band. Without a usable spectrum the loop is
// skipped and the features are written as zero.
int32_t RealtimeAnalyzer::ComputeBandPhaseFeatures(const AnalysisSlot& slot, AnalysisFrame& frame) {
  std::fill(bandScratch.begin(), bandScratch.end(), 0.0f);
  auto record = [this](int32_t b) { return bandScratch.data() + static_cast<size_t>(b) * kBandScratchPerBand; };
  const int32_t n = slot.binCount;
  const float* P = slot.powerSpectrum;
  if (n >= 2 && P != nullptr && slot.complexSpectrum != nullptr && bandCount > 0) {
    for (int32_t p = 0; p < slot.peakCount; ++p) {
      const float f = slot.peaks[p].frequency;
      const int32_t c = std::clamp(static_cast<int32_t>(f * (n - 1) / kSpectrumTop + 0.5f), 0, n - 1);
      // Reads both neighbours, so it may only be called for 1 <= i <= n - 2; the starting points
      // of the two searches are limited accordingly. A flat stretch does not count as a minimum.
      auto minimum = [P](int32_t i) { return P[i] < P[i + 1] && P[i] < P[i - 1]; };
      // Falls back to bin 1 rather than 0, because the phase difference below reads bin i - 1.
      int32_t lo = 1;
      for (int32_t i = std::min(c, n - 2); i >= 1; --i) {
        if (minimum(i)) {
          lo = i;
          break;
        }
      }
      int32_t hi = n - 1;
      for (int32_t i = std::max(c, 1); i <= n - 2; ++i) {
        if (minimum(i)) {
          hi = i;
          break;
        }
      }
      double weighted = 0.0;
      double total = 0.0;
      for (int32_t i = lo; i <= hi; ++i) {
        double delta = PhaseOfBin(slot.complexSpectrum, i, n) - PhaseOfBin(slot.complexSpectrum, i - 1, n);
        while (delta > kPi) delta -= 2.0 * kPi;
        while (delta < -kPi) delta += 2.0 * kPi;
        weighted += P[i] * delta;
        total += P[i];
      }
      // Minus half the mean phase step per bin: a mean step of -0.6 gives 0.3. A region of fewer
      // than four bins gives 0, yet that peak still counts in the band's mean and pulls it towards
      // zero.
      const float g = (total == 0.0 || hi - lo < 3) ? 0.0f : static_cast<float>(-weighted / total * 0.5);
      // Takes the first band whose upper edge reaches f; peaks above the last edge fall into the
      // last band.
      int32_t b = 0;
      while (b < bandCount - 1 && !(bandEdges[static_cast<size_t>(b)].high >= f)) ++b;
      float* r = record(b);
      r[kSlopeSum] += g;
      r[kSlopeCount] += 1.0f;
      if (g > kStrongSlope) r[kStrongSum] += g;
    }
  }
  frame.EnsureFeatureBlock(0);
  // However many bands the rate gives, only those the feature block holds are written.
  const int32_t written = std::min(bandCount, FeatureBlock::kLastValue - kFirstBandFeature + 1);
  for (int32_t b = 0; b < bandCount; ++b) {
    float* r = record(b);
    if (r[kSlopeCount] > 0.0f) r[kSlopeSum] /= r[kSlopeCount];
    if (b < written) frame.featureBlock->Value(kFirstBandFeature + b) = r[kSlopeSum];
  }
  return 0;
}

// The result goes into the frame of slot 1, the later of the two. Both frames need their feature
// blocks filled beforehand, otherwise nothing is written.
int32_t RealtimeAnalyzer::ComputeMelFlux() {
  if (slotCount < 2 || !slots[0]->HoldsFrame()) return 0;
  const AnalysisFrame& head = *slots[0]->frame;
  AnalysisFrame& next = *slots[1]->frame;
  if (!head.featureBlock || !next.featureBlock) return 0;
  double sum = 0.0;
  for (int32_t i = kFirstMelFeature; i <= kLastMelFeature; ++i) {
    const double d = next.featureBlock->Value(i) - head.featureBlock->Value(i);
    sum += d * d;
  }
  // The root is taken before the division by 19, so a difference of 1 in every band gives sqrt(19)
  // / 19, about 0.23.
  next.featureBlock->Value(kMelFluxFeature) = static_cast<float>(std::sqrt(sum)) * kMelFluxScale;
  return 0;
}
