/*
 * Builds the pipeline of a streaming voice analyser and moves input into it. The constructor turns
 * the settings into hop size, ring length, stages and slot views, in that order, because each step
 * uses results of the one before. PushSamples then writes a block into the circular input ring,
 * optionally updating peak followers and a band-limited copy, and advances time and write position
 * together. InputSpace tells a caller how much fits before samples still needed are overwritten.
 * Frames circulate through a small pool, so a frame handed back keeps its storage for a later hop.
 * The settings block is held by plain pointer and is read again after construction, so it must
 * outlive the analyser.
 */
#include "voice/analysis/RealtimeAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "voice/analysis/AutocorrelationPitch.h"
#include "voice/analysis/HarmonicMeasurement.h"
#include "voice/analysis/PhaseHelpers.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/Envelope.h"
#include "voice/base/ParameterBlock.h"

namespace {

// The harmonic model's envelope points at most: one per harmonic and the two ends.
constexpr int32_t kModelPoints = harmonic_measurement::kMaxHarmonics + 2;

// The input ring holds half a second before the stages' delays are added.
constexpr double kRingSeconds = 0.5;
// The sinusoidal stage's spectral-subtraction mode, which adds id 87 hops to the ring.
constexpr double kSpectralSubtractionMode = 4.0;
// Semitones of an octave; the template's weights fall off beyond two octaves.
constexpr double kOctave = 12.0;
constexpr double kWeightOctaves = 24.0;
// Decay slopes of the three peak trackers, 16-bit units per second.
constexpr float kTrackerSlopes[] = {-300000.0f, -600000.0f, -2400000.0f};
// A tracker's active peak younger than this is overwritten instead of closed.
constexpr double kTrackerMinAge = 0.001;
// Envelopes of the phase model: point arrays over normalised frequency.
constexpr float kPhaseEnvelopeLimit = 20000.0f;

// Coefficients of the pitch marks' pre-filter (they assume 44100 Hz): a low-pass and a
// high-pass biquad, two one-pole low-passes, then a gain of 5 with clipping.
constexpr double kLowPassFeed = 0.00295752;
constexpr double kLowPassFeedMiddle = 0.00591504;
// The feedback terms carry the sign they are added with. Both low-pass sections and the one-poles
// have a gain of about 1 at 0 Hz (here 4 * 0.00295752 against 1 - 1.84036 + 0.852189, both about
// 0.01183), so the overall level comes from kPreFilterGain.
constexpr double kLowPassBack1 = 1.84036;
constexpr double kLowPassBack2 = -0.852189;
constexpr double kHighPassFeed = 0.994624;
constexpr double kHighPassFeedMiddle = -1.98925;
constexpr double kHighPassBack1 = 1.98922;
constexpr double kHighPassBack2 = -0.989276;
constexpr double kOnePole1Back = 0.985853;
constexpr double kOnePole1Feed = 0.00707352;
constexpr double kOnePole2Back = 0.958145;
constexpr double kOnePole2Feed = 0.0209273;
constexpr double kPreFilterGain = 5.0;
constexpr double kPreFilterClip = 32768.0;

}  // namespace

RealtimeAnalyzer::RealtimeAnalyzer(int32_t rate, ParameterBlock* settings)
    : spectral(nullptr), parameters(settings), sampleRate(rate), nyquist(static_cast<float>(rate / 2)) {
  windowBuffer = ZeroedBuffer<float>(kWindowBufferLength);
  conversionBuffer.assign(kConversionCapacity, 0.0f);

  // The cast drops a partial band: at 44100 Hz, 22050 / 1500 = 14.7 gives 14 bands.
  bandCount = static_cast<int32_t>(nyquist * (1.0f / kBandWidthHz));
  bandEdges.resize(static_cast<size_t>(bandCount));
  for (int32_t i = 0; i < bandCount; ++i) {
    bandEdges[static_cast<size_t>(i)] = Band{static_cast<float>(i) * kBandWidthHz, static_cast<float>(i + 1) * kBandWidthHz};
  }
  // The last band absorbs the dropped remainder, so at 44100 Hz it runs from 19500 to 22050 Hz
  // instead of ending at 21000.
  if (bandCount > 0) bandEdges.back().high = nyquist;
  bandScratch.assign(static_cast<size_t>(bandCount * kBandScratchPerBand), 0.0f);

  const bool harmonicModel = parameters->GetValue(BlockParam::HarmonicModel, 0.0f) != 0.0;
  if (harmonicModel) {
    phaseCorrections.assign(kHarmonicTableLength, 0.0f);
    phaseSteps.assign(kHarmonicTableLength, 0.0f);
    previousVoicedFrame = std::make_unique<AnalysisFrame>();
    phaseEnvelope = std::make_unique<Envelope>();
    // Room for a point per harmonic and the two ends, so that the model never grows it.
    phaseEnvelope->Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Cubic, 0.0f,
                             0.0f, 0.0f, kModelPoints, false, false);
    // This call must stay second, as its single point and value limits are the settings the model
    // starts from; the call above is there for capacity.
    phaseEnvelope->Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Cubic,
                             -kPhaseEnvelopeLimit, kPhaseEnvelopeLimit, 0.0f, 1, false, false);
  }
  if (parameters->GetValue(BlockParam::PitchClassProfile, 0.0f) != 0.0) BuildHarmonicTemplate();

  // Must be positive, since the period and the hop both divide by it.
  const double frameRate = parameters->GetValue(BlockParam::FrameRate, 0.0f);
  framePeriod = 1.0 / frameRate;
  // Rounded to the nearest sample: 44100 Hz at 200 frames per second is 220.5 and gives 221.
  // framePeriod stays unrounded, so hop / sampleRate can differ slightly from it.
  hop = static_cast<int32_t>(sampleRate / frameRate + 0.5);
  ringLength = static_cast<int32_t>(sampleRate * kRingSeconds);

  if (FullMode()) {
    pitchEstimation = std::make_unique<PitchEstimationStage>(parameters);
    estimationFrames.assign(static_cast<size_t>(pitchEstimation->lookBackDepth + pitchEstimation->analysedIndex),
                            nullptr);
    dbCurve = std::make_unique<DbCurveStage>(parameters);
    // Every hop of delay means older samples are still read, so the ring grows by the same number
    // of hops.
    ringLength += pitchEstimation->analysedIndex * hop;
    ringLength += (dbCurve->delay - 1) * hop;
    const double mode = parameters->GetValue(BlockParam::SinusoidalMode, 0.0f);
    if (mode == kSpectralSubtractionMode) {
      ringLength += static_cast<int32_t>(parameters->GetValue(BlockParam::WindowHops, 0.0f) * hop);
    } else if (mode != 0.0) {
      ringLength += hop;
    }
    // Whether this ring is empty also serves as the switch for the pitch marks: the constructor
    // and PushSamples test it instead of the setting.
    if (PitchMarksWanted()) preFilteredRing.assign(static_cast<size_t>(ringLength), 0.0);
  }

  // The stages built below receive this buffer's raw pointer and ringLength, so both must be final
  // before the first of them is made.
  inputRing.assign(static_cast<size_t>(ringLength), 0.0f);
  if (!preFilteredRing.empty()) {
    pitchMarks = std::make_unique<PitchMarkStage>(parameters, preFilteredRing.data(), ringLength, sampleRate);
  }
  smoothedInput.assign(static_cast<size_t>(ringLength), 0.0f);
  clippedInput.assign(static_cast<size_t>(ringLength), 0.0f);

  int32_t pitchDelay = 0;
  if (FullMode()) {
    pitchSource = static_cast<int8_t>(parameters->GetValue(BlockParam::PitchMode, 0.0f));
    sinusoidal = std::make_unique<SinusoidalAnalysisStage>(parameters, inputRing.data(), sampleRate, ringLength);
    // The pitch marks work without delay; only the estimation stage adds its own.
    if (pitchSource == 1 || pitchSource == 2) pitchDelay = pitchEstimation->analysedIndex;
    // The delays add up because the stages work on a frame one after another; the final 1 is the
    // slot of the newest frame. With a look-ahead of 2, a curve delay of 3 and a pitch delay of 4
    // there are 10 slots.
    slotCount = sinusoidal->lookahead + dbCurve->delay + pitchDelay + 1;
  }
  // Both modes: in full mode the deltas of the head frame read the two frames after it; the
  // bands-only step fills the band sums of every new frame.
  if (parameters->GetValue(BlockParam::MelBands, 0.0f) != 0.0) {
    melBandStage = std::make_unique<MelBandStage>(parameters, inputRing.data(), sampleRate, ringLength);
    slotCount = std::max({slotCount, 3, melBandStage->frameDelay + 1});
  }
  // Bands-only mode without mel bands arrives here with 0, yet a frame still needs a slot to live
  // in.
  slotCount = std::max(slotCount, 1);
  framePool_.reserve(kFramePoolCapacity);
  for (int32_t i = 0; i < slotCount; ++i) slotStore.push_back(std::make_unique<AnalysisSlot>());
  // slotStore keeps ownership, while this list of plain pointers gives the pipeline order and can
  // be rearranged without touching it.
  for (auto& slot : slotStore) slots.push_back(slot.get());
  if (harmonicModel && FullMode()) {
    for (std::vector<double>& v : modelSamples) v.assign(static_cast<size_t>(sinusoidal->windowLength / 4 + 1), 0.0);
    for (AnalysisSlot* slot : slots) ReserveFrameStorage(*slot->frame);
    ReserveFrameStorage(*previousVoicedFrame);
  }

  if (FullMode()) {
    // Slot 0 is the head, so a frame coming from the newest slot meets the estimation view first,
    // then the curve view, then this one. With the delays 2, 3 and 4 the views start at slots 0, 2
    // and 5.
    sinusoidalView = 0;
    curveView = sinusoidal->lookahead;
    dbCurve->readableSlots = slotCount - curveView;
    estimationView = curveView + dbCurve->delay;
    pitchMarkView = estimationView;
    if (pitchSource == 2) {
      // For source 2 the marks look at the newest end, ahead of the estimation by its whole delay:
      // slot 5 + 4 = 9, the last of 10.
      pitchMarkView = estimationView + pitchEstimation->analysedIndex;
      pitchEstimation->lookBackEnabled = 0;
    }
    for (int32_t i = 0; i < kPeakTrackerCount; ++i) peakTrackers[static_cast<size_t>(i)].slope = kTrackerSlopes[i];
  }
  silenceBlock.assign(static_cast<size_t>(hop), 0.0f);

  if (harmonicModel && FullMode()) {
    const int32_t L = autocorrelation_pitch::kSegmentLength;
    pitchWindow.assign(static_cast<size_t>(L), 0.0f);
    SpectralAnalyzer::SetWindow(L, autocorrelation_pitch::kWindowType, pitchWindow.data(), false);
    pitchWorkSize = autocorrelation_pitch::TransformSize(L);
    pitchWork.assign(static_cast<size_t>(pitchWorkSize), 0.0f);
    pitchTaper.assign(static_cast<size_t>(pitchWorkSize / 2), 0.0f);
    autocorrelation_pitch::MakeTaper(L, pitchTaper.data());
    // The harmonic measurement's spectra: four times padded analyses of at most the
    // sinusoidal stage's window.
    int32_t transform = 1;
    while (transform < 4 * std::max(sinusoidal->windowLength, 1)) transform *= 2;
    // transform is the smallest power of two not below four windows: 2048 samples give 8192, 2049
    // give 16384. The second buffer holds two floats for each of the transform / 2 + 1 bins, hence
    // transform + 2.
    processScratch[0].assign(static_cast<size_t>(transform / 2 + 2), 0.0f);
    processScratch[1].assign(static_cast<size_t>(transform + 2), 0.0f);
    harmonicKernel.assign(static_cast<size_t>(transform / 2 + 2), 0.0f);
  }
}

// Defined here because the header only forward-declares AnalysisFrame and Envelope, and the
// unique_ptr members need the complete types to delete them.
RealtimeAnalyzer::~RealtimeAnalyzer() = default;

// Takes ownership whichever branch runs, so the caller must not use the frame again or hand it
// back twice; the pool would then own it twice.
void RealtimeAnalyzer::RecycleFrame(AnalysisFrame* frame) {
  if (frame == nullptr) return;
  if (framePool_.size() >= kFramePoolCapacity) {
    delete frame;
    return;
  }
  frame->ResetKeepingStorage();
  framePool_.emplace_back(frame);
}

void RealtimeAnalyzer::ReserveFrameStorage(AnalysisFrame& frame) const {
  const auto harmonics = static_cast<size_t>(harmonic_measurement::kMaxHarmonics);
  for (std::vector<float>* v : {&frame.peakFrequencies, &frame.peakMagnitudes, &frame.peakPhases})
    v->reserve(harmonics);
  // The harmonic model can be on in bands-only mode, where there is no sinusoidal stage; the
  // length then counts as 0 and one bin is reserved.
  const auto bins = static_cast<size_t>((sinusoidal ? sinusoidal->windowLength : 0) / 4 + 1);
  frame.residualMagnitudes.reserve(bins);
  frame.residualPhases.reserve(bins);
  frame.ReserveEnvelope(kModelPoints);
}

// The caller owns the returned pointer. Pooled frames were already reset when they were handed
// back, so nothing is cleared here.
AnalysisFrame* RealtimeAnalyzer::AcquireFrame() {
  if (framePool_.empty()) {
    auto* frame = new AnalysisFrame();
    // previousVoicedFrame exists exactly when the harmonic model was switched on at construction,
    // so it stands in for that setting.
    if (previousVoicedFrame && reserveNewFrames_) ReserveFrameStorage(*frame);
    return frame;
  }
  AnalysisFrame* frame = framePool_.back().release();
  framePool_.pop_back();
  return frame;
}

// Reads the setting afresh at each call, but the stages exist according to its value at
// construction, so it must not change afterwards.
bool RealtimeAnalyzer::FullMode() const { return parameters->GetValue(BlockParam::BandsOnly, 0.0f) == 0.0; }

bool RealtimeAnalyzer::PitchMarksWanted() const {
  const int8_t source = static_cast<int8_t>(parameters->GetValue(BlockParam::PitchMode, 0.0f));
  return source == 0 || source == 2;
}

// Folds harmonics 1 to n + 1 into one octave and sums the weights of those sharing a pitch class.
// With n = 3, harmonics 1, 2 and 4 fall on class 0 with total weight 3, and harmonic 3 on about
// 7.02 with weight 1.
void RealtimeAnalyzer::BuildHarmonicTemplate() {
  const int32_t n = static_cast<int32_t>(parameters->GetValue(BlockParam::TemplateHarmonics, 0.0f));
  harmonicTemplateCount = 0;
  for (int32_t h = 1; h <= n + 1; ++h) {
    const double x = kOctave * std::log2(static_cast<double>(h));
    // Full weight up to harmonic 4 (24 semitones), then falling: harmonic 8 lies at 36 semitones
    // and gets 24 / 36, about 0.67.
    const float w = static_cast<float>(1.0 / std::max(1.0, x / kWeightOctaves));
    double reduced = x;
    while (reduced >= kOctave) reduced -= kOctave;
    // Rounding to float absorbs tiny differences of the double arithmetic, which the exact
    // comparison below depends on to merge, say, harmonic 6 with harmonic 3.
    const float p = static_cast<float>(reduced);
    bool merged = false;
    for (int32_t i = 0; i < harmonicTemplateCount; ++i) {
      if (harmonicTemplate[static_cast<size_t>(i)].pitchClass == p) {
        harmonicTemplate[static_cast<size_t>(i)].weight += w;
        merged = true;
        break;
      }
    }
    // Once the table is full, new pitch classes are dropped, while harmonics of known classes
    // still add their weight.
    if (!merged && harmonicTemplateCount < kMaxTemplateEntries) {
      harmonicTemplate[static_cast<size_t>(harmonicTemplateCount++)] = TemplateEntry{w, p};
    }
  }
  // Orders the entries by their offset above a whole semitone, not by pitch class: 0, 7.02 and
  // 3.86 stay in that order, as 0.02 is below 0.86.
  auto fraction = [](float p) { return p - std::floor(p); };
  for (int32_t i = 0; i < harmonicTemplateCount; ++i) {
    for (int32_t j = i + 1; j < harmonicTemplateCount; ++j) {
      auto& a = harmonicTemplate[static_cast<size_t>(i)];
      auto& b = harmonicTemplate[static_cast<size_t>(j)];
      if (fraction(a.pitchClass) > fraction(b.pitchClass)) std::swap(a, b);
    }
  }
}

// The remainder of a negative index is negative in C++, so one ring length is added: in a ring of
// 100, -3 becomes 97 and 205 becomes 5.
int32_t RealtimeAnalyzer::Wrap(int64_t index) const {
  const int64_t r = index % ringLength;
  return static_cast<int32_t>(r < 0 ? r + ringLength : r);
}

int32_t RealtimeAnalyzer::PushSamples(const float* samples, int32_t count) {
  if (samples == nullptr || count < 1) return 0;
  if (count > ringLength) {
    // The filters and trackers run sample by sample; a longer block goes in ring-sized
    // pieces, each fully written before the next.
    while (count > 0) {
      const int32_t piece = std::min(count, ringLength);
      // Recurses one level at most, because a piece never exceeds ringLength.
      PushSamples(samples, piece);
      samples += piece;
      count -= piece;
    }
    return 0;
  }
  // Runs before inputTime advances, since the trackers take it as the time of the block's first
  // sample.
  if (FullMode() && parameters->GetValue(BlockParam::PeakTrackers, 0.0f) != 0.0) RunPeakTrackers(samples, count);

  const int32_t start = writePosition;
  // Splits the block at the ring's end: with length 1000, position 900 and 300 samples, 100 go to
  // the end and 200 to the start. Without a wrap the second copy is empty.
  const int32_t first = std::min(count, ringLength - start);
  std::memcpy(inputRing.data() + start, samples, sizeof(float) * static_cast<size_t>(first));
  std::memcpy(inputRing.data(), samples + first, sizeof(float) * static_cast<size_t>(count - first));
  // Reads its input from the ring, so it has to follow both copies.
  if (!preFilteredRing.empty()) PreFilter(start, count);

  inputTime += static_cast<double>(count) / sampleRate;
  writePosition = (writePosition + count) % ringLength;
  pushedSamples_ += count;
  return 0;
}

int32_t RealtimeAnalyzer::InputSpace() const {
  // The oldest sample still read lies behind the newest frame's centre by the pipeline's
  // depth and half the longest segment read there (the autocorrelation segment, the step's
  // window, the sinusoidal window, the waveform measure's two hops).
  int32_t reach = std::max(windowLength, autocorrelation_pitch::kSegmentLength);
  if (sinusoidal) reach = std::max(reach, sinusoidal->windowLength);
  if (melBandStage) reach = std::max(reach, melBandStage->windowLength);
  reach = std::max(reach, 2 * hop + 2);
  const int64_t back = static_cast<int64_t>(slotCount - 1) * hop + reach / 2 + 1 + hop;
  // Negative during the first hops, so the ring's initial content counts as still needed. With hop
  // 441, 5 slots, reach 2049 and hopCounter 10, back is 3230 and oldest 1180; after 6000 pushed
  // samples 4820 are live, leaving 17230 of a 22050 ring.
  const int64_t oldest = static_cast<int64_t>(hopCounter) * hop - back;
  const int64_t live = pushedSamples_ - oldest;
  return static_cast<int32_t>(std::clamp<int64_t>(ringLength - live, 0, ringLength));
}

// Clears sample values only: positions, times, filter state and the pre-filtered ring keep their
// contents.
int32_t RealtimeAnalyzer::ClearInput() {
  std::fill(inputRing.begin(), inputRing.end(), 0.0f);
  std::fill(conversionBuffer.begin(), conversionBuffer.end(), 0.0f);
  return 0;
}

// Only the lower end is limited. Five values over 0..100 put x = 50 at index 2, while an x beyond
// range gives an index past the last value.
double RealtimeAnalyzer::ScaleToIndex(double x, double range, int32_t n) { return std::max(0.0, (n - 1) / range * x); }

double RealtimeAnalyzer::SampleCurveAt(const float* values, int32_t n, double x, double range) {
  return CubicLagrangeSample(values, n, ScaleToIndex(x, range, n));
}

// Not normalised to unit area: 1 at the mean and about 0.61 one sigma away. sigma must not be 0.
double RealtimeAnalyzer::GaussianWeight(double x, double mean, double sigma) {
  const double z = (x - mean) / sigma;
  return std::exp(-0.5 * z * z);
}

// Each tracker keeps its records in a circle, with the active peak in the record after newest. A
// louder sample than the decayed peak starts a new one; the steeper the slope, the sooner that
// happens: a peak of 30000 decays to 0 in 0.1, 0.05 or 0.0125 s.
void RealtimeAnalyzer::RunPeakTrackers(const float* samples, int32_t count) {
  const double step = 1.0 / sampleRate;
  double t = inputTime;
  for (int32_t n = 0; n < count; ++n, t += step) {
    const float s = std::fabs(samples[n]);
    for (PeakTracker& tracker : peakTrackers) {
      if (tracker.closedCount == 0 && tracker.newest == 0) {
        // With newest at -1 the active record is index 0. Closing it sets newest to 0 but
        // closedCount to 1, so this start-up branch is not entered again.
        tracker.newest = -1;
        PeakTracker::Record& first = tracker.records[0];
        first.start = inputTime;
        first.value = s;
        continue;
      }
      auto activeIndex = [&tracker] { return (tracker.newest + 1) % kPeakTrackerRecords; };
      PeakTracker::Record* active = &tracker.records[static_cast<size_t>(activeIndex())];
      // At -300000 per second, a peak of 30000 has fallen to 24000 after 0.02 s, so a sample of
      // 25000 replaces it.
      const double level = std::max(0.0, active->value + (t - active->start) * tracker.slope);
      if (s > level) {
        if (active->age > kTrackerMinAge) {
          // Stops at 19 of the 20 records, as one is always taken by the active peak; from then on
          // the oldest closed record is reused.
          if (tracker.closedCount < kPeakTrackerRecords - 1) ++tracker.closedCount;
          tracker.newest = (tracker.newest + 1) % kPeakTrackerRecords;
          // Must be looked up again after newest moved, or the new peak would overwrite the record
          // just closed.
          active = &tracker.records[static_cast<size_t>(activeIndex())];
        }
        *active = PeakTracker::Record{t, 0.0, s};
      }
      active->age += step;
    }
  }
}

// Runs the filter chain over ring samples that were just written. The state lasts between calls,
// so block boundaries leave no trace as long as each sample passes once and in order. Entries 0 to
// 3 hold the low-pass's last two inputs and outputs, 4 to 7 the high-pass's, 8 to 11 one input and
// output per one-pole.
void RealtimeAnalyzer::PreFilter(int32_t from, int32_t count) {
  double* st = filterState.data();
  for (int32_t n = 0, i = from; n < count; ++n, i = (i + 1 == ringLength ? 0 : i + 1)) {
    const double x = inputRing[static_cast<size_t>(i)];
    const double low = kLowPassFeed * (x + st[1]) + kLowPassFeedMiddle * st[0] + kLowPassBack1 * st[2] +
                       kLowPassBack2 * st[3];
    // The older value is shifted before the newer one is replaced; the other way round, both would
    // hold the current sample.
    st[1] = st[0];
    st[0] = x;
    st[3] = st[2];
    st[2] = low;
    const double high = kHighPassFeed * (low + st[5]) + kHighPassFeedMiddle * st[4] + kHighPassBack1 * st[6] +
                        kHighPassBack2 * st[7];
    st[5] = st[4];
    st[4] = low;
    st[7] = st[6];
    st[6] = high;
    const double smooth1 = kOnePole1Back * st[9] + kOnePole1Feed * (high + st[8]);
    st[8] = high;
    st[9] = smooth1;
    const double smooth2 = kOnePole2Back * st[11] + kOnePole2Feed * (smooth1 + st[10]);
    st[10] = smooth1;
    st[11] = smooth2;
    // Clipping touches the stored value alone, not the filter state: 6000 becomes 30000, while
    // 7000 would be 35000 and is held at 32768.
    preFilteredRing[static_cast<size_t>(i)] = std::clamp(kPreFilterGain * smooth2, -kPreFilterClip, kPreFilterClip);
  }
}
