// The per-hop step of the RealtimeAnalyzer: input test, the sub-steps by their switches,
// completion of the head frame and the step forward of the pipeline.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "voice/analysis/AutocorrelationPitch.h"
#include "voice/analysis/FrameContentCoding.h"
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/analysis/VoiceTypeWeights.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ParameterBlock.h"

namespace {

// TrackingMode is narrowed to int8 before it is compared with these. At completion, harmonic
// tracking strips the sinusoid contents from a frame without pitch, while free tracking drops the
// pitch itself.
constexpr int32_t kHarmonicTracking = 1;
constexpr int32_t kFreeTracking = 2;
// Feature block word 0 of a finished frame: values 1..20 are set.
constexpr uint32_t kFinishedFeatureMask = 0x1fffff;
// Feature 2 of a finished frame loses 5 * pitch / rate.
constexpr float kCurvaturePitchWeight = 5.0f;
// Everything a recycled frame can hold.
constexpr uint32_t kAllContentLow = 0x0fffffff;
constexpr uint32_t kAllContentHigh = 0x2f;

// The frame's content encoding by a step mask, keeping the frame's storage.
void EncodeSteps(AnalysisFrame& frame, uint32_t steps, float frequencyScale) {
  EncodeContent(frame, steps, 0u, frequencyScale, true);
}

// FreeContent's release of the named peak contents, with the arrays kept for the frame's
// next use (the peak count follows the release rule): a frame handed back to the analyser
// then fills them again without allocating.
void ReleaseKeepingStorage(AnalysisFrame& frame, uint32_t peakContentLow) {
  frame.FreeContent(peakContentLow, 0, 1);
  if (!frame.Has(FrameContent::Peaks)) frame.peakCount = 0;
}

}  // namespace

// Settles stepWindowType and windowLength for the step. The stage override has to come last
// because it replaces both values, whatever the pitch or time curve chose.
void RealtimeAnalyzer::ChooseStepWindow() {
  const float t = static_cast<float>(analysisTime);
  const int32_t tracking = static_cast<int8_t>(static_cast<int32_t>(parameters->GetValue(BlockParam::TrackingMode, t)));
  // The by-pitch curve is indexed by pitch / 1000 instead of time, so an estimate of 220 reads it
  // at 0.22. Without a positive estimate the time curve is used.
  if (tracking == kHarmonicTracking && pitchEstimate > 0.0f) {
    stepWindowType = static_cast<int32_t>(parameters->GetValue(BlockParam::WindowTypeByPitch, pitchEstimate / 1000.0f));
  } else {
    stepWindowType = static_cast<int32_t>(parameters->GetValue(BlockParam::WindowType, t));
  }
  windowLength = AnalysisWindowLength(-1.0, 0.0f);
  if (parameters->GetValue(BlockParam::StageWindow, 0.0f) != 0.0 && sinusoidal) {
    windowLength = sinusoidal->windowLength;
    stepWindowType = sinusoidal->stageWindowType;
  }
}

// Returns the largest of several lower bounds on the input time. It also sets the step's window
// through ChooseStepWindow, so it must run before AnalyzeNewestSlot and the masking, which read
// windowLength.
double RealtimeAnalyzer::NeededInputTime() {
  ChooseStepWindow();
  const double t = analysisTime;
  const double rate = sampleRate;
  // Half-sample margins: a segment of n samples centred on the frame reads (n - 1) / 2
  // samples past its centre, which have all arrived once the input time exceeds these.
  double T = t + (windowLength / 2.0) / rate;
  if (parameters->GetValue(BlockParam::HarmonicModel, 0.0f) != 0.0) {
    T = std::max(T, t + (autocorrelation_pitch::kSegmentLength / 2.0) / rate);
  }
  // The mel window; kept as a lower bound so that the autocorrelation segment still fits.
  if (melBandStage && melBandStage->windowLength > windowLength) {
    T = std::max(T, t + (melBandStage->windowLength / 2.0) / rate);
  }
  T = std::max(T, t + framePeriod / 2.0);
  const AnalysisSlot& head = *slots[0];
  if (head.HoldsFrame() && sinusoidal && sinusoidal->windowLength > 0) {
    // The head frame lies behind t, so its half window decides only when it is longer than that
    // lag. With the head 20 ms behind and 2048 samples at 44100 Hz (half is 23.2 ms), input is
    // needed until 3.2 ms past t.
    T = std::max(T, head.frame->time + (sinusoidal->windowLength / 2.0) / rate);
  }
  return T;
}

// Gives n contiguous samples around a ring position. For odd n the centre is exact: n = 5 at 10
// covers 8..12. For even n the extra sample falls after it: n = 4 covers 9..12. A wrapped segment
// lives in windowBuffer, so the next wrapped call overwrites it.
const float* RealtimeAnalyzer::Segment(int32_t centre, int32_t n) {
  const int32_t start = Wrap(static_cast<int64_t>(centre) - (n - 1) / 2);
  if (start + n <= ringLength) return inputRing.data() + start;
  // The segment runs past the ring's end and is joined from two pieces. With a ring of 1000, start
  // 998 and n = 5, two samples come from the end and three from the beginning.
  const int32_t first = ringLength - start;
  std::copy_n(inputRing.data() + start, first, windowBuffer.data());
  std::copy_n(inputRing.data(), n - first, windowBuffer.data() + first);
  return windowBuffer.data();
}

// Returns 1 when input is short and 0 after a step. On 1 neither analysisTime nor the slots have
// moved, so the caller pushes more and calls again. On 0 finishedFrame can still be null, while
// the head slot holds no frame yet.
int32_t RealtimeAnalyzer::Process() {
  if (!FullMode()) return ProcessBandsOnly();

  finishedFrame = nullptr;
  if (track != nullptr && !(track->framePeriod > 0.0)) track->framePeriod = framePeriod;
  // The last slot's frame is used without a test. This relies on StepForward, which gives an
  // emptied head slot a new frame before rotating it to the end.
  AnalysisFrame& newest = *slots[static_cast<size_t>(slotCount - 1)]->frame;
  newest.time = analysisTime;

  const double needed = NeededInputTime();
  // Kept for RunPitchMarks, which cuts the input off at this time however much has been pushed.
  stepNeededTime_ = needed;
  if (!(inputTime > needed)) {
    if (flushing == 0) return 1;
    // At the end of the input, silence is pushed in whole hops until the step can run. The amount
    // is recorded because AnalyzeSound moves its position on by it while flushing.
    paddedSamples = 0;
    while (!(inputTime > needed)) {
      PushSamples(silenceBlock.data(), hop);
      paddedSamples += hop;
    }
  }
  const float t = static_cast<float>(analysisTime);
  const int32_t tracking = static_cast<int8_t>(static_cast<int32_t>(parameters->GetValue(BlockParam::TrackingMode, t)));
  const bool harmonicModel = parameters->GetValue(BlockParam::HarmonicModel, 0.0f) != 0.0;

  MeasureWaveform(newest);
  const int32_t position = readPosition;
  if (melBandStage) melBandStage->ComputeFrame(&newest, position);

  if (harmonicModel) {
    // The smoothing takes newest.pitch as its input, so the measurement has to come first.
    MeasureNewestPitch(position);
    SmoothPitchLookahead(newest.pitch);
  }

  const bool spectra = SpectraWanted(t);
  if (harmonicModel || !spectra) {
    slots[static_cast<size_t>(slotCount - 1)]->Clear();
  } else {
    AnalyzeNewestSlot(position);
  }

  // The level slope over the last three frames.
  const float f6 = newest.featureBlock->Value(6);
  // The middle value cancels, leaving half the difference over two hops: a history of -30, -24 and
  // a new level of -20 give (4 + 6) / 2 = 5. The feature block must exist by this point.
  newest.featureBlock->Value(10) = ((f6 - levelHistory[1]) + (levelHistory[1] - levelHistory[0])) * 0.5f;

  AnalysisSlot& newestSlot = *slots[static_cast<size_t>(slotCount - 1)];
  if (!harmonicModel && spectra) PickNewestPeaks();
  const bool profile = parameters->GetValue(BlockParam::PitchClassProfile, 0.0f) != 0.0;
  if (profile) ComputePitchClassProfile(newestSlot, newest);
  if (parameters->GetValue(BlockParam::BandPhase, 0.0f) != 0.0) ComputeBandPhaseFeatures(newestSlot, newest);
  if (!harmonicModel) RunPitchStages();
  if (melBandStage && slots[0]->HoldsFrame()) ComputeMelFlux();
  // Refinement reads a frame's pitch and its slot's peaks, so it follows the peak picking and both
  // ways of finding the pitch.
  if (parameters->GetValue(BlockParam::HarmonicRefinement, 0.0f) != 0.0 &&
      parameters->GetValue(BlockParam::RefinementOff, 0.0f) == 0.0) {
    RefineHarmonicPitch();
  }
  if (!harmonicModel) {
    AnalysisSlot** tracked = slots.data() + sinusoidalView;
    dbCurve->Process(tracked, analysisTime);
    dbCurve->ApplyMasking(windowLength, nyquist);
    RunResidualStage();
  }

  if (parameters->GetValue(BlockParam::MeasureHarmonics, 0.0f) != 0.0) MeasureHeadHarmonics(position);
  // The harmonic model clears the newest slot, so its profile above came out empty: the
  // head frame's profile is taken again from the harmonics it now holds.
  if (profile && harmonicModel) ComputeHeadPitchClassProfile();
  if (parameters->GetValue(BlockParam::SinusoidalMode, 0.0f) > 0.0 && harmonicModel) ModelPhaseAndEnvelope(position);
  // The live road weighs every frame; the stage road weighs the frames its stages finish.
  if (harmonicModel) ComputeWeightsOfEstimationView();
  if (parameters->GetValue(BlockParam::VoiceFeatures, 0.0f) != 0.0) MeasureVoiceFeatures();

  // Completion empties slot 0 and StepForward refills it, so the two must stay in this order and
  // nothing between them may use the head's frame.
  if (slots[0]->HoldsFrame()) CompleteHeadFrame(tracking);
  StepForward();
  return 0;
}

void RealtimeAnalyzer::ComputeWeightsOfEstimationView() {
  AnalysisSlot& slot = *slots[static_cast<size_t>(estimationView)];
  if (slot.HoldsFrame() && slot.frame->Has(FrameContent::FeatureBlock)) ComputeVoiceTypeWeights(*slot.frame, nyquist);
}

// Takes the head frame out of the window and turns it into the result. The order matters: the
// deltas need the frame still in its slot, and the feature 2 correction needs the pitch before it
// becomes cents.
void RealtimeAnalyzer::CompleteHeadFrame(int32_t tracking) {
  AnalysisFrame* H = slots[0]->frame;
  if (melBandStage && H->Has(FrameContent::FeatureBlock)) melBandStage->ComputeDeltas(slots.data());
  finishedFrame = H;
  // Ownership passes to finishedFrame. The null tells StepForward to acquire another frame instead
  // of freeing the contents of this one.
  slots[0]->frame = nullptr;
  // Bit set of encoding steps, all six to begin with. A frame without pitch under harmonic
  // tracking loses the lowest three (0x38), free tracking loses 0x4 (0x3b).
  uint32_t K = 0x3f;
  if (tracking == kHarmonicTracking && !(H->GetPitchHz() > 0.0)) {
    ReleaseKeepingStorage(*H, kSinusoidContent);
    K = 0x38;
    // With no measured harmonics to offer, the slot's own peaks are copied instead. They belong to
    // the slot, not the frame, so they are still readable after the frame was detached.
    if (parameters->GetValue(BlockParam::CopyPeaks, 0.0f) != 0.0 &&
        parameters->GetValue(BlockParam::MeasureHarmonics, 0.0f) == 0.0) {
      const AnalysisSlot& head = *slots[0];
      H->AllocPeaks(head.peakCount, kSinusoidContent, 0, 1);
      for (int32_t i = 0; i < head.peakCount; ++i) {
        H->peakFrequencies[static_cast<size_t>(i)] = head.peaks[i].frequency;
        H->peakMagnitudes[static_cast<size_t>(i)] = head.peaks[i].level;
        H->peakPhases[static_cast<size_t>(i)] = head.peaks[i].phase;
      }
    }
  } else if (tracking == kFreeTracking) {
    // Clearing the flag as well as the value keeps the cents conversion below from turning 0 into
    // -FLT_MAX. A fixed-pitch envelope can set the flag again.
    H->pitch = 0.0f;
    H->contentMask &= ~FrameContent::Pitch;
    K = 0x3b;
  }
  // Encoding comes before the phases are released and before the pitch changes unit.
  BuildEnvelopeBySelector(*H, K, tracking);

  if (parameters->GetValue(BlockParam::KeepPhases, 0.0f) == 0.0 && H->Has(FrameContent::PeakPhases)) {
    ReleaseKeepingStorage(*H, static_cast<uint32_t>(FrameContent::PeakPhases));
  }
  if (parameters->GetValue(BlockParam::CompactPeaks, 0.0f) != 0.0) H->contentMask |= FrameContent::CompactPeaks;
  if (parameters->GetValue(BlockParam::CompactResidual, 0.0f) != 0.0) H->contentMask |= FrameContent::CompactResidual;

  if (H->Has(FrameContent::FeatureBlock)) {
    float& f2 = H->featureBlock->Value(2);
    if (H->pitch > 0.0f) {
      // A pitch of 220 Hz at 44100 Hz takes off 5 * 220 / 44100, about 0.025.
      f2 -= kCurvaturePitchWeight * H->pitch / static_cast<float>(sampleRate);
    } else {
      f2 = 0.0f;
    }
  }
  if (H->Has(FrameContent::Pitch)) {
    // Zero cents is a valid pitch, the reference itself, so a frame without pitch is marked with
    // -FLT_MAX instead.
    H->pitch = H->pitch > 0.0f
                   ? static_cast<float>(autocorrelation_pitch::kCentsPerLog * std::log(H->pitch * autocorrelation_pitch::kInverseA4))
                   : -FLT_MAX;
    H->contentMask |= FrameContent::PitchInCents;
  }
  if (H->Has(FrameContent::FeatureBlock)) H->featureBlock->setMask = kFinishedFeatureMask;
}

// Selector 0 takes all of K and wins over the fixed-pitch switch, which in turn wins over the
// other selectors. From K = 0x3f, selector 1 leaves 0x37 and selector 2 leaves 0x27; 4 encodes
// nothing, and values above 4 take K whole.
void RealtimeAnalyzer::BuildEnvelopeBySelector(AnalysisFrame& H, uint32_t K, int32_t tracking) {
  const uint32_t selector = static_cast<uint32_t>(parameters->GetValue(BlockParam::EnvelopeSelector, 0.0f));
  const float scale = nyquist;
  auto envelope = [&](uint32_t steps) { EncodeSteps(H, steps, scale); };
  if (selector == 0) {
    envelope(K);
  } else if (parameters->GetValue(BlockParam::FixedPitchEnvelope, 0.0f) != 0.0) {
    // Step 0x2 runs with the frame's own pitch. Only then is the default pitch put in and the
    // remaining steps run, with 0x4 forced on: K = 0x3f becomes 0x3d and 0x38 becomes 0x3c.
    envelope(0x2);
    H.pitch = static_cast<float>(parameters->GetValue(BlockParam::DefaultPitch, static_cast<float>(analysisTime)));
    H.contentMask |= FrameContent::Pitch;
    envelope((K | 0x4) & ~0x2u);
  } else if (selector == 1) {
    envelope(K & ~0x8u);
  } else if (selector == 2) {
    envelope(K & ~0x18u);
  } else if (selector == 3) {
    if (tracking == kHarmonicTracking) envelope(0x4);
  } else if (selector != 4) {
    envelope(K);
  }
}

void RealtimeAnalyzer::StepForward() {
  AnalysisSlot* head = slots[0];
  if (head->frame != nullptr) {
    head->frame->FreeContent(kAllContentLow, kAllContentHigh, 1);
  } else {
    head->frame = AcquireFrame();
  }
  // Only pointers move: A, B, C becomes B, C, A. The old head is reused as the newest slot, and
  // each frame comes one index nearer to the head per step.
  if (slotCount > 1) std::rotate(slots.begin(), slots.begin() + 1, slots.end());
  slots[static_cast<size_t>(slotCount - 1)]->Clear();
  analysisTime += framePeriod;
  ++hopCounter;
  // The ring position and analysisTime must advance together, since the look-back pass derives one
  // from the other by counting hops.
  readPosition = (readPosition + hop) % ringLength;
}

// The reduced step without spectra, peaks or pitch stages. It keeps the return values and padding
// rules of Process, but completes the head and advances the window itself.
int32_t RealtimeAnalyzer::ProcessBandsOnly() {
  finishedFrame = nullptr;
  if (track != nullptr && !(track->framePeriod > 0.0)) track->framePeriod = framePeriod;
  AnalysisSlot& newestSlot = *slots[static_cast<size_t>(slotCount - 1)];
  newestSlot.frame->time = analysisTime;
  windowLength = 0;
  double needed = analysisTime;
  if (melBandStage && melBandStage->windowLength > 0) needed += melBandStage->windowLength * 0.5 / sampleRate;
  needed = std::max(needed, analysisTime + framePeriod * 0.5);
  if (!(inputTime > needed)) {
    if (flushing == 0) return 1;
    paddedSamples = 0;
    while (!(inputTime > needed)) {
      PushSamples(silenceBlock.data(), hop);
      paddedSamples += hop;
    }
  }
  AnalysisFrame& newest = *newestSlot.frame;
  // A recycled frame may keep its block. It is reused and then reset as a whole, so that no values
  // of its previous use survive.
  if (!newest.featureBlock) newest.featureBlock = newest.NewFeatureBlock();
  *newest.featureBlock = FeatureBlock{};
  newest.contentMask |= FrameContent::FeatureBlock;
  if (melBandStage) melBandStage->ComputeFrame(&newest, readPosition);

  AnalysisSlot& head = *slots[0];
  if (head.HoldsFrame()) {
    AnalysisFrame* H = head.frame;
    finishedFrame = H;
    head.frame = nullptr;
    // Same choice as BuildEnvelopeBySelector with K fixed at 0x3f, except that selector 3 has no
    // case of its own here and gets the full set.
    const uint32_t selector = static_cast<uint32_t>(parameters->GetValue(BlockParam::EnvelopeSelector, 0.0f));
    if (selector == 0) {
      EncodeSteps(*H, 0x3f, nyquist);
    } else if (parameters->GetValue(BlockParam::FixedPitchEnvelope, 0.0f) != 0.0) {
      EncodeSteps(*H, 0x2, nyquist);
      H->pitch = static_cast<float>(parameters->GetValue(BlockParam::DefaultPitch, static_cast<float>(analysisTime)));
      H->contentMask |= FrameContent::Pitch;
      EncodeSteps(*H, 0x3d, nyquist);
    } else if (selector == 1) {
      EncodeSteps(*H, 0x37, nyquist);
    } else if (selector == 2) {
      EncodeSteps(*H, 0x27, nyquist);
    } else if (selector != 4) {
      EncodeSteps(*H, 0x3f, nyquist);
    }
    if (parameters->GetValue(BlockParam::KeepPhases, 0.0f) == 0.0 && H->Has(FrameContent::PeakPhases)) {
      ReleaseKeepingStorage(*H, static_cast<uint32_t>(FrameContent::PeakPhases));
    }
    if (parameters->GetValue(BlockParam::CompactPeaks, 0.0f) != 0.0) H->contentMask |= FrameContent::CompactPeaks;
    if (parameters->GetValue(BlockParam::CompactResidual, 0.0f) != 0.0) H->contentMask |= FrameContent::CompactResidual;
    if (H->Has(FrameContent::Pitch)) {
      // Cents relative to 440 Hz: 440 gives 0, 220 gives -1200.
      H->pitch = H->pitch > 0.0f ? static_cast<float>(1200.0 * std::log2(H->pitch / 440.0)) : -FLT_MAX;
      H->contentMask |= FrameContent::PitchInCents;
    }
    if (H->Has(FrameContent::FeatureBlock)) H->featureBlock->setMask = kFinishedFeatureMask;
    // The slot becomes the newest one below, and the next step writes to its frame without a test.
    head.frame = AcquireFrame();
  } else {
    head.frame->FreeContent(kAllContentLow, kAllContentHigh, 0);
  }
  if (slotCount > 1) std::rotate(slots.begin(), slots.begin() + 1, slots.end());
  slots[static_cast<size_t>(slotCount - 1)]->Clear();
  analysisTime += framePeriod;
  ++hopCounter;
  readPosition = (readPosition + hop) % ringLength;
  return 0;
}
