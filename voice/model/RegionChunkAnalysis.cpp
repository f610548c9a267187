// Operations that analyse or rework the frames of one region as a whole: the end transition,
// the mean spectral shape and its formant candidates, quantisation, peak limits, appending,
// voice features and descriptors.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/FrameOperations.h"
#include "voice/model/RegionChunk.h"

namespace {

using FC = FrameContent;

// End transition.
constexpr double kShortRegion = 0.02;    // s: shorter regions end at their last frame
constexpr double kTailSpan = 0.09999999;  // s: how far back from the end the scan looks
constexpr double kTailBack = 0.05;        // s
constexpr float kLevelDrop = 10.0f;       // dB above the last frame's level
// Seconds. Regions up to and including this duration use the short transition length, longer ones
// the long length.
constexpr double kLongRegion = 0.5;       // s
constexpr double kShortTransition = 0.08;
constexpr double kLongTransition = 0.2;
constexpr double kShortestTransition = 0.04;
// Index into a frame's feature block. FindEndTransition compares this value between frames and
// descriptor 98 fits a line to it.
constexpr int32_t kLevelValue = 6;

// Mean shape and formant candidates.
constexpr float kShapeFloor = -50.0f;  // dB at both ends of the mean shape
// Windows are twice as wide as the step, so neighbours overlap by half: -15 to 45 Hz, then 15 to
// 75 Hz.
constexpr float kShapeStep = 30.0f;    // Hz between window starts
constexpr float kShapeWindow = 60.0f;  // Hz
constexpr float kShapeFirstStart = -15.0f;
constexpr float kShapeSmallestSpan = 15.0f;
// Also the half width of a counting range, so the count at 200 Hz covers 150 to 250 Hz and shares
// half of it with the next.
constexpr float kDensityStep = 50.0f;  // Hz
constexpr float kDensityFirst = 100.0f;
constexpr float kDensityLast = 6000.0f;
constexpr float kCandidateFirst = 350.0f;
constexpr float kCandidateDensity = 0.25f;
constexpr float kCandidateLevelGap = 10.0f;
// Frequency ratios used when two neighbouring candidates differ strongly in level. The lower one
// goes only if it lies above 0.8 times the upper, the upper one only if it lies below 1.1 times
// the lower.
constexpr float kCloserBelow = 0.8f;
constexpr float kCloserAbove = 1.1f;

// Voice features: values of a frame's 13-value block, slots of the region's 12-value block.
enum FrameVoiceFeature { kFramePitch = 0, kFrameAmplitude = 1, kFrameTremolo = 4, kFrameVibrato = 5,
                         kFrameSubArm = 7, kFrameEnergyDb = 12 };
enum RegionVoiceFeature { kRegionHigh = 0, kRegionLow = 1, kRegionStd = 2, kRegionJitter = 3,
                          kRegionShimmer = 4, kRegionTremolo = 5, kRegionVibrato = 6, kRegionSubArm = 9,
                          kRegionEnergyDb = 11 };
constexpr int32_t kWindowBefore = 5;
constexpr int32_t kWindowAfter = 4;
// Frames left without vibrato and tremolo at the end of a region. With the five skipped at the
// start, a region needs at least 18 frames before one gets these values.
constexpr int32_t kWindowTail = 12;

// The 10-value linear fade of LimitPeaks.
constexpr int32_t kFadeLength = 10;

// A frame without a feature block counts as level 0, which then takes part in comparisons like a
// real level.
double FeatureLevel(const AnalysisFrame& frame) {
  return frame.Has(FC::FeatureBlock) && frame.featureBlock != nullptr ? frame.featureBlock->Value(kLevelValue) : 0.0;
}

// The flags bit is masked out, so a frame that holds only its flags still counts as released.
bool ContentsReleased(const AnalysisFrame& frame) { return (frame.contentMask & FC::Known & ~FC::Flags) == 0; }

// The frame's voice-feature value, 0 when it has none.
double VoiceFeature(const AnalysisFrame& frame, int32_t k) {
  return frame.Has(FC::VoiceFeatures) && frame.voiceFeatures != nullptr ? (*frame.voiceFeatures)[static_cast<size_t>(k)]
                                                                         : 0.0;
}

double Ratio(double numerator, double denominator) { return denominator != 0.0 ? numerator / denominator : 0.0; }

}  // namespace

// Scans backwards from the frame before the last for one clearly louder than the last, takes its
// time as the end of the transition and sets the start a fixed length earlier. Both go to the
// statistics. If the scan runs out of frames, the end stays at the region's duration.
ChunkResult RegionChunk::FindEndTransition() {
  const int32_t n = GetFrameCount();
  if (n == 0) return ChunkResult::kOk;
  const double d = duration;
  const double lastTime = FrameTime(n - 1);
  double& start = statistics.endTransitionStart;
  double& end = statistics.endTransitionEnd;
  if (d < kShortRegion) {
    start = 0.0;
    end = lastTime;
    return ChunkResult::kOk;
  }
  end = d;
  const double lastLevel = FeatureLevel(*GetFrame(n - 1));
  for (int32_t i = n - 2; i >= 1; --i) {
    // No louder frame within the last 0.1 s: the end is set 0.05 s before the region's end. A
    // region of 1.0 s gets end 0.95 and, with the long transition, start 0.75.
    if (d - FrameTime(i) > kTailSpan) {
      end = d - kTailBack;
      break;
    }
    if (FeatureLevel(*GetFrame(i)) - kLevelDrop > lastLevel) {
      end = FrameTime(i);
      break;
    }
  }
  start = std::max(0.0, end - (d <= kLongRegion ? kShortTransition : kLongTransition));
  // Both transition lengths exceed 0.04, so this happens only when the start was clamped to 0.
  // With d = 0.03 and end = 0.03 the span is too short, and the transition then runs from 0 to the
  // fourth frame from the end, or to frame 0 when there are four frames or fewer.
  if (end - start < kShortestTransition) {
    start = 0.0;
    end = FrameTime(std::max(n - 4, 0));
  }
  return ChunkResult::kOk;
}

// Averages the collected shape points in overlapping windows and stores each mean as one envelope
// point. Positions are fractions of span, so 0 is 0 Hz and 1 is span.
ChunkResult RegionChunk::BuildMeanShape(float span) {
  if ((analysisSwitches & kCollectShapePoints) == 0) return ChunkResult::kOk;
  Envelope& shape = MeanShape();
  shape.Reset();
  shape.SetValue(0.0, kShapeFloor);
  shape.SetValue(1.0, kShapeFloor);
  if (span > kShapeSmallestSpan) {
    // With span = 100 the starts are -15, 15 and 45; 75 fails because 75 + 30 is not below 100.
    // The last window may reach past span, here to 105 Hz.
    for (float a = kShapeFirstStart; a + kShapeStep < span; a += kShapeStep) {
      float position = 0.0f;
      float value = 0.0f;
      shapePoints.MeanInRange(&position, &value, a / span, (a + kShapeWindow) / span);
      shape.SetValue(position, value);
    }
  }
  // A window mean can land on position 0 or 1 and replace the floor there, so both ends are set
  // again after the loop.
  shape.SetValue(0.0, kShapeFloor);
  shape.SetValue(1.0, kShapeFloor);
  // WriteBody stores an envelope only if its bit is set here; bit 0 belongs to the first one.
  envelopeFlags |= 0x01;
  return ChunkResult::kOk;
}

// Looks for local maxima in the number of shape peaks per frame along the frequency axis, then
// thins out close neighbours of very different level. Old results are cleared before the frame
// count and span are checked, so an empty region ends with no candidates.
ChunkResult RegionChunk::FindFormantCandidates(float span) {
  if ((analysisSwitches & kCollectShapePeaks) == 0) return ChunkResult::kOk;
  peakDensity.Reset();
  candidateCount = 0;
  const int32_t n = GetFrameCount();
  if (n == 0 || !(span > 0.0f)) return ChunkResult::kOk;
  std::vector<float> density;  // d(100), d(150), ...
  for (float f = kDensityFirst; f < kDensityLast && candidateCount < kMaxCandidates; f += kDensityStep) {
    // Peaks within 50 Hz either side of f, divided by the frame count. 60 peaks in 200 frames give
    // 0.3, which passes the threshold; 50 peaks give exactly 0.25, which does not.
    const float d =
        static_cast<float>(shapePeaks.PointsInRange((f - kDensityStep) / span, (f + kDensityStep) / span, nullptr)) /
        static_cast<float>(n);
    density.push_back(d);
    peakDensity.SetValue(f / span, d);
    // Lower steps only fill the density list. At f = 350 the tested step is 300 Hz, with 250 and
    // 350 as its neighbours, so 300 Hz is the lowest possible maximum.
    if (f < kCandidateFirst) continue;
    const size_t k = density.size() - 1;
    const float below = density[k - 1];  // d(f - 50)
    // A maximum is recognised one step late, once the density after it is known. Ties pass on both
    // sides, so densities 0.2, 0.3, 0.3, 0.2 give two candidates.
    if (below > kCandidateDensity && below >= density[k - 2] && below >= d) {
      float position = 0.0f;
      float level = 0.0f;
      // The averaging range is centred on f - 50, the step that was found to be the maximum. The
      // mean position, not the step itself, becomes the candidate's frequency.
      shapePeaks.MeanInRange(&position, &level, (f - 2.0f * kDensityStep) / span, f / span);
      candidates[candidateCount++] = FormantCandidate{position * span, level, below};
    }
  }
  if (candidateCount < 2) return ChunkResult::kOk;
  // Candidates are marked first and removed later, so each pair compares original neighbours even
  // if one of them is already marked.
  bool dropped[kMaxCandidates] = {};
  for (int32_t i = 1; i < candidateCount; ++i) {
    const FormantCandidate& lower = candidates[i - 1];
    const FormantCandidate& upper = candidates[i];
    // For 500 Hz at -30 and 600 Hz at -15, the upper is more than 10 louder and 0.8 * 600 = 480 is
    // below 500, so the lower is dropped. In the opposite case 600 Hz drops a quieter 650 Hz,
    // since 1.1 * 600 = 660.
    if (upper.level - kCandidateLevelGap > lower.level && kCloserBelow * upper.frequency < lower.frequency)
      dropped[i - 1] = true;
    else if (lower.level - kCandidateLevelGap > upper.level && kCloserAbove * lower.frequency > upper.frequency)
      dropped[i] = true;
  }
  int32_t kept = 0;
  // Compacts in place and keeps the ascending order of the scan. The write index never passes the
  // read index, so no unread candidate is overwritten.
  for (int32_t i = 0; i < candidateCount; ++i)
    if (!dropped[i]) candidates[kept++] = candidates[i];
  candidateCount = kept;
  return ChunkResult::kOk;
}

ChunkResult RegionChunk::AddShapePeaks(const AnalysisFrame* frame) {
  if (frame != nullptr && (analysisSwitches & kCollectShapePeaks) != 0 && frame->Has(FC::SpectralShape))
    CollectShapePeaks(frame);
  return ChunkResult::kOk;
}

ChunkResult RegionChunk::QuantizeFrames(const CodebookChunk* codebooks) {
  if (codebooks == nullptr) return ChunkResult::kOk;
  // The low mask leaves out the code index bits; the other content bits are passed on in full.
  for (int32_t i = 0; i < GetFrameCount(); ++i)
    GetFrame(i)->QuantizeFeatures(codebooks, kFrameContentLow & ~LowWord(FC::CodeIndices), kFrameContentHigh);
  return ChunkResult::kOk;
}

// Cuts each frame to its first n peaks and fades the channel's residual envelope out from the
// frequency of the last kept peak. Invalid arguments leave the frames as they are and still return
// kOk.
ChunkResult RegionChunk::LimitPeaks(int32_t channel, float frequencyScale, int32_t n) {
  if (n < 2 || channel < 0 || channel >= AnalysisFrame::kChannels) return ChunkResult::kOk;
  for (int32_t i = 0; i < GetFrameCount(); ++i) {
    AnalysisFrame& frame = *GetFrame(i);
    // Frames that already have n peaks or fewer keep their envelope too, without a fade.
    if (frame.peakCount <= n) continue;
    Envelope* envelope = frame.residualEnvelope[channel].get();
    if (frame.Has(FC::ResidualEnvelope[channel]) && envelope != nullptr && frame.Has(FC::PeakFrequencies) &&
        frequencyScale != 0.0f) {
      // Position of the last kept peak on the envelope's axis. A frequency of 4000 with a scale of
      // 16000 gives 0.25.
      const double x = frame.peakFrequencies[static_cast<size_t>(n - 1)] / frequencyScale;
      const int32_t count = envelope->GetCount();
      int32_t k = envelope->IndexAt(x);
      // In sampled mode the index follows from the position alone: 0.25 with 101 points gives 25.
      // The clamp keeps it inside the array when the peak lies beyond the envelope's range.
      if (envelope->GetMode() == EnvelopeMode::Sampled)
        k = static_cast<int32_t>(std::clamp(x, 0.0, 1.0) * (count - 1));
      for (int32_t j = k; j < count; ++j) {
        const int32_t step = j - k;
        // Point k keeps its full value, the next is scaled by 0.9, the tenth by 0.1, and
        // everything from k + 10 on becomes 0.
        const double keep = step < kFadeLength ? (kFadeLength - step) / static_cast<double>(kFadeLength) : 0.0;
        envelope->SetPointValue(j, static_cast<float>(envelope->GetPointValue(j) * keep));
      }
    }
    // The peaks from the last one down to index n are removed.
    frame.peakCount = n;
    // Only longer arrays are resized, so one that is already shorter is not padded with zeros.
    for (std::vector<float>* peaks : {&frame.peakFrequencies, &frame.peakMagnitudes, &frame.peakPhases})
      if (static_cast<int32_t>(peaks->size()) > n) peaks->resize(static_cast<size_t>(n));
  }
  return ChunkResult::kOk;
}

// Adds the other region's frames, shifted in time by this region's duration. With copy the source
// keeps its frames and new ones are made; without it the same frame objects change region.
ChunkResult RegionChunk::AppendRegionFrames(RegionChunk& other, bool copy) {
  if (&other == this && !copy) return ChunkResult::kOk;
  // Duration and frame count are read before anything is inserted, so all frames shift by the same
  // amount and copying a region onto itself comes to an end.
  const double offset = duration;
  const int32_t n = other.GetFrameCount();
  for (int32_t i = 0; i < n; ++i) {
    AnalysisFrame* source = other.GetFrame(i);
    AnalysisFrame* frame = source;
    if (copy) {
      frame = new AnalysisFrame();
      source->CopyContent(*frame, kFrameContentLow, kFrameContentHigh, 1);
    }
    frame->time += offset;
    InsertFrame(frame);
  }
  // The moved frames belong to this region now.
  if (!copy) other.Clear(false);
  return ChunkResult::kOk;
}

ChunkResult RegionChunk::ComputeVoiceFeatures() {
  if ((flags & kHasVoiceFeatures) == 0) return ChunkResult::kOk;
  const int32_t n = GetFrameCount();
  // The new block starts with all values 0, so slots not set below, and the whole block of a
  // region without frames, stay 0.
  voiceFeatures = std::make_unique<std::array<float, kVoiceFeatureCount>>();
  if (n == 0) return ChunkResult::kOk;
  std::array<float, kVoiceFeatureCount>& block = *voiceFeatures;
  std::vector<double> p(static_cast<size_t>(n));
  std::vector<double> a(static_cast<size_t>(n));
  double high = -10000.0;
  double low = 10000.0;
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    p[static_cast<size_t>(i)] = VoiceFeature(*GetFrame(i), kFramePitch);
    a[static_cast<size_t>(i)] = VoiceFeature(*GetFrame(i), kFrameAmplitude);
    const double pitch = p[static_cast<size_t>(i)];
    // Zero pitches are left out of the high and low slots but still count as frames in the mean.
    // If there is no other pitch, the slots keep the starting values -10000 and 10000.
    if (pitch != 0.0) {
      high = std::max(high, pitch);
      low = std::min(low, pitch);
    }
    sum += pitch;
  }
  block[kRegionHigh] = static_cast<float>(high);
  block[kRegionLow] = static_cast<float>(low);

  // Per-frame vibrato and tremolo over windows of ten frames.
  for (int32_t i = kWindowBefore; i < n - kWindowTail; ++i) {
    double sumP = 0.0, sumA = 0.0;
    bool zeroP = false, zeroA = false;
    double highP = -DBL_MAX, lowP = DBL_MAX, highA = -DBL_MAX, lowA = DBL_MAX;
    for (int32_t w = i - kWindowBefore; w <= i + kWindowAfter; ++w) {
      const size_t j = static_cast<size_t>(std::clamp(w, 0, n - 1));
      sumP += p[j];
      sumA += a[j];
      // One zero value in the window is enough to set the mean to 0 further down, and Ratio then
      // gives 0 for that frame whatever the range.
      if (p[j] == 0.0) {
        zeroP = true;
      } else {
        highP = std::max(highP, p[j]);
        lowP = std::min(lowP, p[j]);
      }
      if (a[j] == 0.0) {
        zeroA = true;
      } else {
        highA = std::max(highA, a[j]);
        lowA = std::min(lowA, a[j]);
      }
    }
    const int32_t size = kWindowBefore + kWindowAfter + 1;
    const double meanP = zeroP ? 0.0 : sumP / size;
    const double meanA = zeroA ? 0.0 : sumA / size;
    // If all ten values were zero, the limits were never updated and high is still below low; the
    // range is then 0.
    const double rangeP = highP >= lowP ? highP - lowP : 0.0;
    const double rangeA = highA >= lowA ? highA - lowA : 0.0;
    AnalysisFrame& frame = *GetFrame(i);
    // Relative range within the window: pitches from 200 to 210 with mean 205 give 10 / 205, about
    // 0.049. The range cannot be negative but an amplitude mean can, hence the absolute value for
    // tremolo.
    if (frame.Has(FC::VoiceFeatures) && frame.voiceFeatures != nullptr) {
      (*frame.voiceFeatures)[kFrameVibrato] = static_cast<float>(Ratio(rangeP, meanP));
      (*frame.voiceFeatures)[kFrameTremolo] = static_cast<float>(std::fabs(Ratio(rangeA, meanA)));
    }
  }

  // Unlike the high and low slots, these limits include zero values. For pitches 200, 0, 220 the
  // low slot is 200 but pitchMinimum is 0.
  pitchMaximum = -1000.0;
  pitchMinimum = 2000.0;
  amplitudeMaximum = -1000.0;
  amplitudeMinimum = 2000.0;
  double sumA = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    pitchMaximum = std::max(pitchMaximum, p[static_cast<size_t>(i)]);
    pitchMinimum = std::min(pitchMinimum, p[static_cast<size_t>(i)]);
    amplitudeMaximum = std::max(amplitudeMaximum, a[static_cast<size_t>(i)]);
    amplitudeMinimum = std::min(amplitudeMinimum, a[static_cast<size_t>(i)]);
    sumA += a[static_cast<size_t>(i)];
  }
  // Zero pitches pull the mean down: 200, 0, 220 give 140. The region's vibrato is then 220 / 140,
  // about 1.57.
  pitchMean = sum / n;
  amplitudeMean = sumA / n;
  // A region whose mean is 0 has no relative range: 0, as for the frames.
  block[kRegionVibrato] = static_cast<float>(Ratio(pitchMaximum - pitchMinimum, pitchMean));
  block[kRegionTremolo] = static_cast<float>(Ratio(amplitudeMaximum - amplitudeMinimum, amplitudeMean));

  // Standard deviation over all frames, divided by n. For 200, 0, 220 the squares are 3600, 19600
  // and 6400, which gives about 99.3.
  double squares = 0.0;
  for (int32_t i = 0; i < n; ++i) squares += (p[static_cast<size_t>(i)] - sum / n) * (p[static_cast<size_t>(i)] - sum / n);
  block[kRegionStd] = static_cast<float>(std::sqrt(squares / n));
  double jitter = 0.0;
  double shimmer = 0.0;
  // Pairs with a zero pitch or amplitude on either side add nothing, which also keeps zeros out of
  // the logarithm. They still count in the divisor n - 1.
  for (int32_t i = 0; i + 1 < n; ++i) {
    const size_t j = static_cast<size_t>(i);
    if (p[j] == 0.0 || p[j + 1] == 0.0 || a[j] == 0.0 || a[j + 1] == 0.0) continue;
    jitter += std::fabs(p[j] - p[j + 1]);
    // The natural logarithm keeps its sign, so rises and falls cancel out. Over a run of usable
    // pairs the sum depends only on the first and last products.
    shimmer += std::log(std::fabs(a[j] * p[j]) / std::fabs(a[j + 1] * p[j + 1]));
  }
  // With a single frame n - 1 is 0 and Ratio returns 0 for both.
  block[kRegionJitter] = static_cast<float>(Ratio(jitter, n - 1));
  block[kRegionShimmer] = static_cast<float>(Ratio(shimmer, n - 1));

  // Mean over all frames; those without voice features count as 0.
  double subArm = 0.0;
  for (int32_t i = 0; i < n; ++i) subArm += VoiceFeature(*GetFrame(i), kFrameSubArm);
  block[kRegionSubArm] = static_cast<float>(subArm / n);
  if (GetFrame(0)->Has(FC::VoiceFeatures)) block[kRegionEnergyDb] = static_cast<float>(VoiceFeature(*GetFrame(0), kFrameEnergyDb));
  return ChunkResult::kOk;
}

// Computes one descriptor, or all of them for id -1, over the frames first to last. A last of -1
// means the final frame, and other indices are clamped into the region.
ChunkResult RegionChunk::ComputeDescriptors(double offset, int32_t first, int32_t last, int32_t id) {
  const int32_t n = GetFrameCount();
  if (n == 0) return ChunkResult::kOk;
  first = std::clamp(first, 0, n - 1);
  last = last == -1 ? n - 1 : std::clamp(last, 0, n - 1);
  // Frames whose contents wait in the backing file are read for the measure and released
  // again afterwards.
  std::vector<AnalysisFrame*> loaded;
  // Only frames read here are remembered for release, so contents that were already in memory stay
  // there.
  if (backingFile != nullptr)
    for (int32_t i = first; i <= last; ++i)
      if (ContentsReleased(*GetFrame(i)) && LoadFromBackingFile(*GetFrame(i))) loaded.push_back(GetFrame(i));
  // An existing block is reused, so computing a single descriptor leaves the others as they were.
  if (descriptors == nullptr) descriptors = std::make_unique<std::array<float, kDescriptorCount>>();
  if (id == -1) {
    for (int32_t k = 0; k < kDescriptorCount; ++k) ComputeDescriptor(kFirstDescriptorId + k, first, last, offset);
  } else {
    ComputeDescriptor(id, first, last, offset);
  }
  for (AnalysisFrame* frame : loaded) {
    // The chunk position is put back after the release so that the frame still points to its
    // contents in the backing file.
    const int32_t position = frame->GetChunkPosition();
    frame->FreeContent(kFrameContentLow, kFrameContentHigh, 0);
    frame->SetChunkPosition(position);
  }
  return ChunkResult::kOk;
}

// Writes one slot of the descriptor block, which ComputeDescriptors must have created; without it,
// or with an id outside the block, nothing happens.
ChunkResult RegionChunk::ComputeDescriptor(int32_t id, int32_t first, int32_t last, double offset) {
  const int32_t n = GetFrameCount();
  if (n == 0 || descriptors == nullptr) return ChunkResult::kOk;
  const int32_t slot = id - kFirstDescriptorId;
  if (slot < 0 || slot >= kDescriptorCount) return ChunkResult::kOk;
  first = std::clamp(first, 0, n - 1);
  last = std::clamp(last, 0, n - 1);
  // Times and cents of frames with a pitch above 0, in frame order and with matching indices.
  // Unpitched frames take no part in descriptors 93, 94 and 97.
  std::vector<float> times;
  std::vector<float> cents;
  for (int32_t i = first; i <= last; ++i) {
    const AnalysisFrame& frame = *GetFrame(i);
    if (frame.GetPitchHz() > 0.0) {
      times.push_back(static_cast<float>(frame.time));
      cents.push_back(frame.GetPitchCents());
    }
  }
  // Each case writes straight into the block through this reference, so an id without a case
  // leaves the slot's former value.
  float& value = (*descriptors)[static_cast<size_t>(slot)];
  float intercept = 0.0f;
  switch (id) {
    case 93: {
      double sum = 0.0;
      for (float c : cents) sum += c;
      value = cents.empty() ? 0.0f : static_cast<float>(sum / static_cast<double>(cents.size()));
      break;
    }
    // Pitch change from the first to the last pitched frame: 6000 to 6150 cents gives 150. A
    // single pitched frame gives 0.
    case 94:
      value = cents.empty() ? 0.0f : cents.back() - cents.front();
      break;
    // Uses all frames, pitched or not, and is the only descriptor that offset affects. Times 0.2
    // and 0.9 with offset 0.01 give 0.71.
    case 95:
      value = static_cast<float>(FrameTime(last) - FrameTime(first) + offset);
      break;
    // Line fit of cents over time. The intercept is discarded and the other result goes into the
    // slot.
    case 97:
      FitLineToArrays(static_cast<int32_t>(times.size()), times.data(), cents.data(), intercept, value);
      break;
    // The same fit on the level values. It collects its own times, because frames with a feature
    // block need not be the pitched ones.
    case 98: {
      std::vector<float> levelTimes;
      std::vector<float> levels;
      for (int32_t i = first; i <= last; ++i) {
        const AnalysisFrame& frame = *GetFrame(i);
        if (!frame.Has(FC::FeatureBlock) || frame.featureBlock == nullptr) continue;
        levelTimes.push_back(static_cast<float>(frame.time));
        levels.push_back(frame.featureBlock->Value(kLevelValue));
      }
      FitLineToArrays(static_cast<int32_t>(levels.size()), levelTimes.data(), levels.data(), intercept, value);
      break;
    }
    default:  // 96 is not computed
      break;
  }
  return ChunkResult::kOk;
}
