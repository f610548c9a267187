// The stage-driven sub-steps of the per-hop step, taken when the harmonic model is off
// (id 110 = 0): the newest slot's spectrum and peaks, the pitch stages by pitch source, the
// harmonic pitch refinement (which runs on either road), the residual straight from a
// spectrum or from the sinusoidal stage, and the re-analysis of a look-back pass.
// Allocates only what the frames carry on (residual contents).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "voice/analysis/PitchMarkStage.h"
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/analysis/VoiceTypeWeights.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/ParameterBlock.h"

namespace {

// Spectral tilt: mean peak amplitude 7-9 kHz over 100-1500 Hz.
constexpr float kTiltLowFrom = 100.0f;
constexpr float kTiltLowTo = 1500.0f;
constexpr float kTiltHighFrom = 7000.0f;
constexpr float kTiltHighTo = 9000.0f;
constexpr int32_t kTiltFeature = 7;
// The pitch marks narrow the estimation range to 0.8 .. 1.2 times their pitch.
constexpr float kMarkRangeLow = 0.8f;
constexpr float kMarkRangeHigh = 1.2f;
// Harmonic pitch refinement over the first 15 harmonics.
constexpr int32_t kRefinedHarmonics = 15;

// Mean amplitude of the ascending peaks within [from, to]; 0 for none.
double MeanAmplitude(const AnalysisSlot& slot, float from, float to) {
  double sum = 0.0;
  int32_t count = 0;
  for (int32_t i = 0; i < slot.peakCount; ++i) {
    const float f = slot.peaks[i].frequency;
    // Peaks ascend in frequency, so nothing after this one can lie in the band.
    if (f > to) break;
    if (f >= from) {
      // Levels are averaged as linear amplitudes; a mean of the dB values would be a geometric one
      // and weigh strong peaks less.
      sum += DbToAmplitude(slot.peaks[i].level);
      ++count;
    }
  }
  return count > 0 ? sum / count : 0.0;
}

}  // namespace

// One reason is enough for a spectrum. EstimationOn is read at the step's time, the other two at
// 0, so the answer can change between steps when only estimation asks for it.
bool RealtimeAnalyzer::SpectraWanted(float t) const {
  return parameters->GetValue(BlockParam::TrackingMode, 0.0f) != 0.0 ||
         parameters->GetValue(BlockParam::EstimationOn, t) != 0.0 ||
         parameters->GetValue(BlockParam::PitchClassProfile, 0.0f) != 0.0;
}

bool RealtimeAnalyzer::WindowsFromTables() const {
  return static_cast<int32_t>(parameters->GetValue(BlockParam::WindowTable, 0.0f)) != 0;
}

// Fills a slot's spectra from the ring at the given centre. The window is the current step's, also
// when the look-back pass re-analyses older slots; time serves only to read the activity
// threshold.
void RealtimeAnalyzer::AnalyzeSlot(AnalysisSlot& slot, int32_t centre, double time) {
  const float t = static_cast<float>(time);
  const float* segment = Segment(centre, windowLength);
  float* noPhases = nullptr;
  spectral.AnalyzeFrame(segment, windowLength, stepWindowType,
                        static_cast<int32_t>(parameters->GetValue(BlockParam::ActivityThreshold, t)),
                        slot.powerSpectrum, noPhases, slot.binCount, SpectralAnalyzer::kPowerSpectrum,
                        &slot.complexSpectrum, static_cast<float>(parameters->GetValue(BlockParam::ZeroPad, 0.0f)),
                        WindowsFromTables(), false);
}

void RealtimeAnalyzer::AnalyzeNewestSlot(int32_t position) {
  AnalysisSlot& slot = *slots[static_cast<size_t>(slotCount - 1)];
  AnalyzeSlot(slot, position, analysisTime);
  if (parameters->GetValue(BlockParam::WindowRecord, 0.0f) != 0.0) {
    AnalysisFrame& frame = *slot.frame;
    frame.contentMask |= FrameContent::WindowType | FrameContent::WindowLength;
    frame.windowType = static_cast<uint8_t>(stepWindowType);
    frame.windowLength = static_cast<uint32_t>(windowLength);
  }
}

// Picks the peaks, then stores the tilt. A tilt of -1 means it could not be formed, for lack of
// peaks altogether or in the low band. With low peaks but no high ones it is 0.
void RealtimeAnalyzer::PickNewestPeaks() {
  AnalysisSlot& slot = *slots[static_cast<size_t>(slotCount - 1)];
  PickAndPrunePeaks(slot, analysisTime, 0.0, -1.0f);
  AnalysisFrame& frame = *slot.frame;
  frame.EnsureFeatureBlock(0);
  float tilt = -1.0f;
  if (slot.peakCount > 0) {
    const double lo = MeanAmplitude(slot, kTiltLowFrom, kTiltLowTo);
    const double hi = MeanAmplitude(slot, kTiltHighFrom, kTiltHighTo);
    if (lo != 0.0) tilt = static_cast<float>(hi / lo);
  }
  frame.featureBlock->Value(kTiltFeature) = tilt;
}

void RealtimeAnalyzer::WeighFrame(AnalysisSlot& slot) {
  if (slot.HoldsFrame() && slot.frame->Has(FrameContent::FeatureBlock)) ComputeVoiceTypeWeights(*slot.frame, nyquist);
}

// Source 0 uses the pitch marks alone, 1 the estimation stage alone, and 2 lets the marks narrow
// the stage's range first. Other values do nothing. Sources 1 and 2 require pitchEstimation to
// exist, as it is dereferenced untested.
void RealtimeAnalyzer::RunPitchStages() {
  const float t = static_cast<float>(analysisTime);
  AnalysisSlot** marks = slots.data() + pitchMarkView;
  AnalysisSlot** estimation = slots.data() + estimationView;

  if (pitchSource == 0) {
    if (pitchMarks && marks[0]->HoldsFrame()) RunPitchMarks(marks);
    WeighFrame(*marks[0]);
    return;
  }
  if (pitchSource != 1 && pitchSource != 2) return;
  PitchEstimationStage& stage = *pitchEstimation;
  const float lo = static_cast<float>(parameters->GetValue(BlockParam::MinPitch, t));
  const float mid = static_cast<float>(parameters->GetValue(BlockParam::DefaultPitch, t));
  const float hi = static_cast<float>(parameters->GetValue(BlockParam::MaxPitch, t));
  // While the mark slot is empty, this block leaves the stage's range as it was.
  if (pitchSource == 2 && pitchMarks && marks[0]->HoldsFrame()) {
    RunPitchMarks(marks);
    const float p = marks[0]->frame->pitch;
    if (p > 0.0f) {
      // With limits 60 and 400, a mark pitch of 200 gives 160, 200, 240. A mark pitch of 50 is
      // lifted to the lower limit, and all three become 60.
      stage.minPitch = std::max(kMarkRangeLow * p, lo);
      stage.defaultPitch = std::max(lo, p);
      stage.maxPitch = std::min(hi, std::max(lo, kMarkRangeHigh * p));
    } else {
      stage.minPitch = lo;
      stage.defaultPitch = mid;
      stage.maxPitch = hi;
    }
  }

  const int32_t D = stage.analysedIndex;
  if (parameters->GetValue(BlockParam::EstimationOn, t) == 0.0) {
    AnalysisFrame& newest = *slots[static_cast<size_t>(slotCount - 1)]->frame;
    newest.contentMask |= FrameContent::Pitch;
    // With estimation off the default pitch is written straight into the newest frame. Values
    // below 1 count as no pitch and become 0.
    newest.pitch = mid < 1.0f ? 0.0f : mid;
  } else {
    if (pitchSource == 1) {
      stage.minPitch = lo;
      stage.defaultPitch = mid;
      stage.maxPitch = hi;
    }
    // pitchEstimate goes in by pointer; ChooseStepWindow reads it in the next step to pick the
    // window.
    if (estimation[D]->HoldsFrame()) stage.Process(estimation, &pitchEstimate, analysisTime);
  }
  // Weighs the analysed slot and those before it down to the start of the view, replacing weights
  // given in earlier steps. WeighFrame skips slots without a frame.
  for (int32_t k = D; k >= 0; --k) WeighFrame(*estimation[k]);
  if (pitchSource == 1 && stage.inLookBack != 0) ReanalyzeLookahead();
}

void RealtimeAnalyzer::RunPitchMarks(AnalysisSlot** window) {
  // The marks see the ring as if input had arrived sample by sample: up to the first sample
  // past the time the step needs, whatever block the host pushed, so that frames do not
  // depend on the block size.
  const int64_t end = std::min<int64_t>(static_cast<int64_t>(std::floor(stepNeededTime_ * sampleRate)) + 1, pushedSamples_);
  // Steps back from the write position by the samples that came too early. If the step needs
  // 0.0101 s at 44100 Hz, end is 446; with 512 pushed, the position lies 66 samples back.
  const int32_t position = Wrap(static_cast<int64_t>(writePosition) - (pushedSamples_ - end));
  pitchMarks->Process(window, &pitchEstimate, analysisTime, position, static_cast<double>(end) / sampleRate);
}

// Runs the stage again over the frames before the one just analysed, going back in time. Each
// slot's spectrum and peaks are renewed before the stage reads them.
void RealtimeAnalyzer::ReanalyzeLookahead() {
  PitchEstimationStage& stage = *pitchEstimation;
  const int32_t newest = estimationView + stage.analysedIndex;
  // Newest first. The last re-analysed frame reads outputLag slots beyond itself, so the
  // window holds one slot more than the look-back depth and the lag.
  const int32_t length = std::min<int32_t>(static_cast<int32_t>(estimationFrames.size()),
                                           stage.lookBackDepth + stage.outputLag + 1);
  // Indexes before slot 0 repeat slot 0: newest = 3 and a length of 6 give slots 3, 2, 1, 0, 0, 0.
  for (int32_t i = 0; i < length; ++i) estimationFrames[static_cast<size_t>(i)] = slots[static_cast<size_t>(std::max(newest - i, 0))];
  double time = analysisTime - static_cast<double>(slotCount - 1 - newest) * framePeriod;
  // Starts at 1 because entry 0 was processed in this step already. The second condition keeps the
  // lagged read inside the window: depth 4 and lag 2 give length 7, so i = 4 reads up to entry 6.
  for (int32_t i = 1; i <= stage.lookBackDepth && i + stage.outputLag < length; ++i) {
    time -= framePeriod;
    AnalysisSlot& slot = *estimationFrames[static_cast<size_t>(i)];
    // The ring centre goes back by as many hops as time goes back by periods. With 10 slots,
    // newest = 7 and i = 1, both lie 3 hops before the current step.
    const int32_t centre = Wrap(static_cast<int64_t>(readPosition) - static_cast<int64_t>(slotCount - 1 - (newest - i)) * hop);
    AnalyzeSlot(slot, centre, time);
    PickAndPrunePeaks(slot, time, 0.0, -1.0f);
    stage.Process(estimationFrames.data() + i, &pitchEstimate, time);
  }
  stage.EndLookBack();
}

// Replaces the pitch with the amplitude-weighted mean of peak frequency over harmonic number. At
// f0 = 100, peaks at 101 (amplitude 1) and 204 (0.5) give (101 + 0.5 * 102) / 1.5, about 101.3.
// The pitch stays as it is when no peak matches.
void RealtimeAnalyzer::RefineHarmonicPitch() {
  const int32_t E = dbCurve ? dbCurve->delay : 0;
  // The delay can point past the window, in which case there is no slot to refine.
  if (sinusoidalView + E >= slotCount) return;
  AnalysisSlot& slot = *slots[static_cast<size_t>(sinusoidalView + E)];
  if (!slot.HoldsFrame() || slot.peakCount <= 0) return;
  AnalysisFrame& F = *slot.frame;
  const double f0 = F.pitch;
  if (!(f0 > 0.0)) return;
  double num = 0.0;
  double den = 0.0;
  int32_t j0 = 0;
  for (int32_t h = 0; h < kRefinedHarmonics; ++h) {
    const double target = (h + 1) * f0;
    int32_t found = -1;
    for (int32_t j = j0; j < slot.peakCount; ++j) {
      const double f = slot.peaks[j].frequency;
      // Takes the strongest peak within half of f0 on either side: for the second harmonic of 100
      // Hz, between 150 and 250.
      if (std::fabs(f - target) < f0 / 2.0 && (found < 0 || slot.peaks[j].level > slot.peaks[found].level)) found = j;
      if (f > (h + 1.5) * f0) break;
    }
    if (found < 0) continue;
    const double a = DbToAmplitude(slot.peaks[found].level);
    num += a * slot.peaks[found].frequency / (h + 1);
    den += a;
    // The search resumes at the same peak, yet it cannot count twice: it lies below (h + 1.5) *
    // f0, more than half of f0 from the next target.
    j0 = found;
  }
  if (den != 0.0) F.pitch = static_cast<float>(num / den);
}

// Fills the residual either directly from slot 1's complex spectrum or through the sinusoidal
// stage. The direct way returns early, so the stage does not run in the same step.
void RealtimeAnalyzer::RunResidualStage() {
  const float t = static_cast<float>(analysisTime);
  const bool direct = parameters->GetValue(BlockParam::SinusoidalMode, t) > 0.0 &&
                      parameters->GetValue(BlockParam::CopyPeaks, t) != 0.0 &&
                      parameters->GetValue(BlockParam::ResidualSource, t) == 0.0 && slotCount > 1 &&
                      slots[1]->complexSpectrum != nullptr && slots[1]->binCount > 0;
  if (direct) {
    if (!slots[1]->HoldsFrame()) return;
    AnalysisFrame& frame = *slots[1]->frame;
    const float* X = slots[1]->complexSpectrum;
    // n bins give n + 1 residual values, both end points included. The cap keeps the reads within
    // the spectrum's capacity.
    const int32_t n = std::min(slots[static_cast<size_t>(slotCount - 1)]->binCount, AnalysisSlot::kSpectrumCapacity / 2 - 1);
    frame.AllocResidual(n + 1, static_cast<uint32_t>(FrameContent::Residual), 0, 1);
    float* level = frame.residualMagnitudes.data();
    float* phase = frame.residualPhases.data();
    // The two end points are purely real and packed together in X[0] and X[1]. Their phase is
    // therefore just the sign, 0 or pi, and the complex pairs start at X[2].
    level[0] = AmplitudeToDb(std::fabs(X[0]));
    phase[0] = X[0] < 0.0f ? static_cast<float>(std::numbers::pi) : 0.0f;
    level[n] = AmplitudeToDb(std::fabs(X[1]));
    phase[n] = X[1] < 0.0f ? static_cast<float>(std::numbers::pi) : 0.0f;
    for (int32_t i = 1; i < n; ++i) {
      const double re = X[2 * i];
      const double im = X[2 * i + 1];
      level[i] = AmplitudeToDb(static_cast<float>(std::sqrt(re * re + im * im)));
      phase[i] = static_cast<float>(std::atan2(im, re));
    }
    return;
  }
  if (!sinusoidal) return;
  sinusoidal->Process(slots.data(), analysisTime);
  if (sinusoidal->mode != 0) WeighFrame(*slots[0]);
}
