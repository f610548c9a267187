// Small operations of the analysis stages and the transformation step on a frame: band
// energies into the feature block, the residual phase between bins, peak-frequency warping,
// odd/even harmonic scaling, residual scaling and content-flag helpers.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/SpectrumBands.h"
#include "voice/base/Numbers.h"

namespace {

// The band comments below count in feature entry numbers, as FeatureBlock::Value takes them: entry
// 11 is the first band and entry 50 the fortieth. The eight rectangular bands fill 11..18.
constexpr int32_t kFirstBandEntry = 11;
constexpr int32_t kLastBandEntry = 50;
constexpr int32_t kRectangularBands = 8;
// Forty triangles need 42 edges, because triangle b starts at edge b, peaks at edge b + 1 and ends
// at edge b + 2.
constexpr int32_t kTriangularEdges = 42;
// Band powers are read against a 2^30 full scale (16-bit samples, squared).
constexpr double kPowerFullScale = 1.0 / 1073741824.0;
constexpr float kNoBandLevel = -100.0f;

// Converts the whole range 11..50 in place, so after the rectangular form the unused entries
// 19..50 read -100. A power of 2^30 becomes 0 dB and 2^20 about -30.1 dB. The test for v > 0 keeps
// log10 away from zero and negative sums.
void BandsToDecibels(FeatureBlock& block) {
  for (int32_t e = kFirstBandEntry; e <= kLastBandEntry; ++e) {
    const float v = block.Value(e);
    block.Value(e) = v > 0.0f ? static_cast<float>(10.0 * std::log10(v * kPowerFullScale)) : kNoBandLevel;
  }
}

void ClearBands(FeatureBlock& block) {
  for (int32_t e = kFirstBandEntry; e <= kLastBandEntry; ++e) block.Value(e) = 0.0f;
}

bool IsSetMagnitude(float m) { return m != kUnsetValue; }

}  // namespace

// Also allocates when the mask bit is set but the pointer is null, so callers may dereference
// featureBlock after kOk. Clearing assigns a fresh block and therefore zeroes setMask together
// with the values.
ChunkResult AnalysisFrame::EnsureFeatureBlock(bool clear) {
  if (!Has(FrameContent::FeatureBlock) || !featureBlock) {
    FrameContentSizes sizes;
    sizes.maskLow = LowWord(FrameContent::FeatureBlock);
    if (AllocContent(sizes, 1) != ChunkResult::kOk) return ChunkResult::kNoMemory;
  }
  if (clear) *featureBlock = FeatureBlock{};
  return ChunkResult::kOk;
}

// Sums the bins between every fifth edge. The block's setMask is left alone, although WriteBody
// goes by it: entries 11..50 are stored when its bit 10 is set.
ChunkResult AnalysisFrame::ComputeBandEnergies(const float* power, int32_t n, float binNFrequency, const float* edges,
                                               bool dB) {
  if (EnsureFeatureBlock(0) != ChunkResult::kOk) return ChunkResult::kNoMemory;
  FeatureBlock& block = *featureBlock;
  ClearBands(block);
  if (n > 0 && binNFrequency > 0.0f) {
    // Bin n, one past the last, lies at binNFrequency. With n = 1000 and 10000 Hz there is 0.1 bin
    // per Hz, so a band from 100 to 200 Hz covers bins 10 to 20.
    const float binsPerHz = static_cast<float>(n) / binNFrequency;
    for (int32_t b = 0; b < kRectangularBands; ++b) {
      const int32_t first = std::max(0, static_cast<int32_t>(edges[5 * b] * binsPerHz + 0.5f));
      // The eighth band would ask for edge 40 and is held to edge 39, so forty edges are enough.
      // The limit to n - 1 is applied while the value is still a float, before the conversion to
      // an integer.
      const float upper = std::min(edges[std::min(5 * b + 5, 39)] * binsPerHz + 0.5f, static_cast<float>(n - 1));
      const int32_t last = std::min(static_cast<int32_t>(upper), n - 1);
      float sum = 0.0f;
      // Both ends are included, so a bin at the edge shared by two bands counts in both. An empty
      // range leaves a sum of 0.
      for (int32_t j = first; j <= last; ++j) sum += power[j];
      block.Value(kFirstBandEntry + b) = sum;
    }
  }
  if (dB) BandsToDecibels(block);
  return ChunkResult::kOk;
}

// Walks the spectrum once and shares each bin between the two triangles that overlap there. The
// edges must ascend, since the segment index moves forward only. Bin 0 is left out.
ChunkResult AnalysisFrame::ComputeTriangularBandEnergies(const float* power, int32_t n, float binNFrequency,
                                                         const float* edges, bool dB) {
  if (EnsureFeatureBlock(0) != ChunkResult::kOk) return ChunkResult::kNoMemory;
  FeatureBlock& block = *featureBlock;
  ClearBands(block);
  const int32_t lastSegment = kTriangularEdges - 2;
  int32_t i = 0;
  for (int32_t j = 1; j < n; ++j) {
    const float f = static_cast<float>(j) * binNFrequency / static_cast<float>(n);
    // Frequencies rise with j, so nothing after the last edge can contribute.
    if (f > edges[kTriangularEdges - 1]) break;
    while (i < lastSegment && f >= edges[i + 1]) ++i;
    // Strictly inside segment i; a bin exactly on an edge belongs to no band.
    if (!(edges[i] < f && f < edges[i + 1])) continue;
    // The two weights add up to 1 inside a segment. For edges 100 and 200 Hz, a bin at 125 Hz
    // gives 0.25 to the rising side and 0.75 to the falling side.
    const float r = 1.0f / (edges[i + 1] - edges[i]);
    const float rising = (1.0f - (edges[i + 1] - f) * r) * power[j];
    const float falling = (1.0f - (f - edges[i]) * r) * power[j];
    // Segment i is the falling side of triangle i - 1 (entry 10 + i) and the rising side of
    // triangle i (entry 11 + i). The first segment has no triangle before it and the last, segment
    // 40, none starting in it, so these add to one entry.
    if (i == 0) {
      block.Value(kFirstBandEntry) += rising;
    } else if (i == lastSegment) {
      block.Value(kLastBandEntry) += falling;
    } else {
      block.Value(10 + i) += falling;
      block.Value(11 + i) += rising;
    }
  }
  if (dB) BandsToDecibels(block);
  return ChunkResult::kOk;
}

// Largest value between the edges on either side of edge b, taking the spectrum's start for b = 0
// and bin n - 1 as the limit for b at count or above. The upper bin is exclusive, and -FLT_MAX
// comes back when the range holds no bin. Here the frequency given is that of bin n - 1, unlike
// binNFrequency above.
float MaxInBand(const float* spectrum, int32_t n, float lastBinFrequency, int32_t b, const float* edges,
                int32_t count) {
  const float scale = static_cast<float>(n - 1) / lastBinFrequency;
  const int32_t low = b > 0 ? std::max(0, static_cast<int32_t>(edges[b - 1] * scale)) : 0;
  const int32_t high = b < count ? static_cast<int32_t>(edges[b + 1] * scale) : n - 1;
  float best = -FLT_MAX;
  for (int32_t bin = low; bin < high && bin < n; ++bin) best = std::max(best, spectrum[bin]);
  return best;
}

// Beyond the last bin both neighbours clamp to the same phase, so that phase is returned.
double AnalysisFrame::ResidualPhaseAt(double x) const {
  if (!Has(FrameContent::ResidualPhases) || residualCount <= 0) return 0.0;
  const int32_t last = residualCount - 1;
  const int32_t i = static_cast<int32_t>(x);
  const double p0 = residualPhases[static_cast<size_t>(std::clamp(i, 0, last))];
  double p1 = residualPhases[static_cast<size_t>(std::clamp(i + 1, 0, last))];
  // Moves the second phase by a full turn when the direct way is longer than half a turn. Phases
  // 6.2 and 0.1 become 6.2 and 6.383; halfway gives 6.292, which the wrap below brings to about
  // 0.008.
  if (p1 - p0 > std::numbers::pi) p1 -= kTwoPi;
  if (p0 - p1 > std::numbers::pi) p1 += kTwoPi;
  double p = p0 + (p1 - p0) * (x - i);
  if (p < 0.0)
    p += (std::trunc(-p / kTwoPi) + 1.0) * kTwoPi;
  else if (p >= kTwoPi)
    p -= std::trunc(p / kTwoPi) * kTwoPi;
  return p;
}

// Peaks with a frequency of 0 or below count as unvoiced and stay where they are.
ChunkResult AnalysisFrame::WarpPeakFrequencies(float a, float oddFactor, float evenFactor, float slope, float offset,
                                               const Envelope* curveA, const Envelope* curveB, int32_t sampleRate,
                                               bool keepShape) {
  if (!Has(FrameContent::PeakFrequencies)) return ChunkResult::kOk;
  const bool keep = keepShape && Has(FrameContent::PeakMagnitudes) && sampleRate > 0;
  const double toPosition = keep ? 2.0 / sampleRate : 0.0;
  PointEnvelope outline;
  // The outline has to be taken before the loop below overwrites the frequencies. Its positions
  // are fractions of half the sample rate, and unset magnitudes are left out so they don't bend
  // it.
  if (keep) {
    outline.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, 0.0f,
                      1000000.0f, 0.0f, 0, false, false);
    for (int32_t i = 0; i < peakCount; ++i) {
      const float f = peakFrequencies[static_cast<size_t>(i)];
      const float m = peakMagnitudes[static_cast<size_t>(i)];
      if (f > 0.0f && IsSetMagnitude(m)) outline.SetValue(f * toPosition, m);
    }
  }
  for (int32_t i = 0; i < peakCount; ++i) {
    float& f = peakFrequencies[static_cast<size_t>(i)];
    if (f <= 0.0f) continue;
    // Curve A is read over the relative peak position 0..1, curve B at the peak index itself. A
    // missing curve counts as 1, and a weight of 0 or less leaves the peak alone.
    double w = curveA ? curveA->GetValue(static_cast<double>(i) / peakCount) : 1.0;
    if (curveB) w *= curveB->GetValue(i);
    if (w <= 0.0) continue;
    const float c = i % 2 == 0 ? evenFactor : oddFactor;
    // With slope and offset 0, a = 1 and c = 1.5, a peak at 200 Hz aims for 300 Hz; a weight of
    // 0.5 takes it to 250 Hz.
    f = static_cast<float>(f + ((i * slope + a * c) * f + offset - f) * w);
  }
  if (keep) {
    for (int32_t i = 0; i < peakCount; ++i) {
      const float f = peakFrequencies[static_cast<size_t>(i)];
      if (f > 0.0f) peakMagnitudes[static_cast<size_t>(i)] = static_cast<float>(outline.GetValue(f * toPosition));
    }
  }
  return ChunkResult::kOk;
}

// The factors multiply the stored number itself. Odd and even go by array index, so peak 0 takes
// evenFactor.
ChunkResult AnalysisFrame::ScaleOddEvenHarmonics(float gain, float oddFactor, float evenFactor, const Envelope* curveA,
                                                 const Envelope* curveB, float frequencyScale) {
  if (!Has(FrameContent::PeakMagnitudes)) return ChunkResult::kOk;
  const bool untouchedA = curveA == nullptr || curveA->IsUntouched();
  const bool untouchedB = curveB == nullptr || curveB->IsUntouched();
  if (gain == 1.0f && oddFactor == 1.0f && evenFactor == 1.0f && untouchedA && untouchedB) return ChunkResult::kOk;
  const bool haveFrequencies = Has(FrameContent::PeakFrequencies);
  for (int32_t i = 0; i < peakCount; ++i) {
    float& m = peakMagnitudes[static_cast<size_t>(i)];
    if (!IsSetMagnitude(m)) continue;
    const float c = i % 2 == 0 ? evenFactor : oddFactor;
    double scaled = static_cast<double>(gain) * m * c;
    if (!(untouchedA && untouchedB)) {
      if (curveB) scaled *= curveB->GetValue(i);
      if (!untouchedA) {
        const double f = haveFrequencies ? peakFrequencies[static_cast<size_t>(i)] : 0.0;
        // frequencyScale must not be 0 once curve A has been touched. Without peak frequencies the
        // curve is read at 0 for each peak.
        scaled *= curveA->GetValue(f / frequencyScale);
      }
    }
    m = static_cast<float>(scaled);
  }
  return ChunkResult::kOk;
}

ChunkResult AnalysisFrame::ShapeSinusoids(float gain, float level, float emphasis, float boost, float shift,
                                          const Envelope* curveA, const Envelope* curveB, int32_t sampleRate, int32_t) {
  if (!Has(FrameContent::PeakMagnitudes)) return ChunkResult::kOk;
  const bool readA = curveA != nullptr && !curveA->IsUntouched();
  const bool readB = curveB != nullptr && !curveB->IsUntouched();
  // The boost is relative: 0 changes nothing and 0.5 multiplies by 1.5. A product of exactly 1
  // with no curve to read returns early.
  const double factor = static_cast<double>(gain) * level * emphasis * (1.0 + boost);
  if (factor == 1.0 && !readA && !readB) return ChunkResult::kOk;
  const bool haveFrequencies = Has(FrameContent::PeakFrequencies);
  const double toPosition = sampleRate > 0 ? 2.0 / sampleRate : 0.0;
  for (int32_t i = 0; i < peakCount; ++i) {
    float& m = peakMagnitudes[static_cast<size_t>(i)];
    if (!IsSetMagnitude(m)) continue;
    double scaled = factor * m;
    if (readA || readB) {
      const double f = haveFrequencies ? peakFrequencies[static_cast<size_t>(i)] : 0.0;
      // At 44100 Hz, a peak at 11000 Hz with a shift of 25 reads the curves at 11025 / 22050 =
      // 0.5. Without a sample rate the position is 0.
      const double x = std::clamp((f + shift) * toPosition, 0.0, 1.0);
      if (readA) scaled *= curveA->GetValue(x);
      if (readB) scaled *= curveB->GetValue(x);
    }
    m = static_cast<float>(scaled);
  }
  return ChunkResult::kOk;
}

// The curve is read by point number, one point per residual bin, and not by frequency as in
// ShapeSinusoids.
ChunkResult AnalysisFrame::ScaleResidual(float gain, const Envelope* curve) {
  if (!Has(FrameContent::ResidualMagnitudes)) return ChunkResult::kOk;
  const bool untouched = curve == nullptr || curve->IsUntouched();
  if (gain == 1.0f && untouched) return ChunkResult::kOk;
  for (int32_t i = 0; i < residualCount; ++i) {
    float& v = residualMagnitudes[static_cast<size_t>(i)];
    v = untouched ? v * gain : static_cast<float>(curve->GetPointValue(i) * gain * v);
  }
  return ChunkResult::kOk;
}

// Returns the mask bits themselves, nonzero when present. Any channel other than 0 is taken as 1.
FrameContentMask AnalysisFrame::HasChannelContentA(int32_t channel) const {
  return contentMask & FrameContent::Excitation[channel ? 1 : 0];
}

FrameContentMask AnalysisFrame::HasChannelContentB(int32_t channel) const {
  return contentMask & FrameContent::Resonances[channel ? 1 : 0];
}

// The pitch is a plain field, so setting its bit needs no allocation. The unit flag stays as it
// was: a zeroed pitch means 440 Hz while the cents flag is set and 0 Hz otherwise.
ChunkResult AnalysisFrame::MarkPitchPresent(bool zero) {
  contentMask |= FrameContent::Pitch;
  if (zero) pitch = 0.0f;
  return ChunkResult::kOk;
}
