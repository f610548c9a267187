// The real-time analysis pipeline of the voice plug-in. Host audio (mono, 16-bit scale) is
// pushed into an input ring; each Process call analyses one more hop and, once the pipeline
// has filled, hands out one finished AnalysisFrame with pitch, harmonics, phases, a spectral
// envelope, waveform measures and voice-type weights. Frames travel through a pipeline of
// slots that delays each by the look-ahead its steps need: a frame enters at the newest
// slot, moves one slot toward the head per step and leaves from the head slot.
//
// Which stages, rings and state exist is decided once, in the constructor, from the
// ParameterBlock. Allocates in the constructor; per hop only the frames and frame contents
// that travel on (and PushSamples16's conversion buffer when a block outgrows it). A taker
// that hands its frames back through RecycleFrame closes the circle: once the pool and the
// frames' storage have grown to what the input asks, a hop allocates nothing.
// Everything per instance: several analysers may live in one process. One thread at a time.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "voice/analysis/AnalysisSlot.h"
#include "voice/analysis/DbCurveStage.h"
#include "voice/analysis/MelBandStage.h"
#include "voice/analysis/PitchEstimationStage.h"
#include "voice/analysis/PitchMarkStage.h"
#include "voice/analysis/SinusoidalAnalysisStage.h"
#include "voice/analysis/SpectralAnalyzer.h"
#include "voice/base/BlockParam.h"
#include "voice/base/ZeroedBuffer.h"

class AnalysisFrame;
class Envelope;
class ParameterBlock;
class ParameterSet;
class SmsDocument;
class SoundChunk;
class TrackChunk;

// Samples held in memory for an offline analysis: 16-bit scale, mono, with their rate.
struct FloatSource {
  const float* samples = nullptr;
  int32_t count = 0;
  int32_t sampleRate = 0;
};

class RealtimeAnalyzer {
 public:
  static constexpr int32_t kFeatureCount = 138;
  static constexpr int32_t kPitchTrackLength = 20;
  static constexpr int32_t kPhaseHistoryLength = 15;
  static constexpr int32_t kHarmonicTableLength = 700;
  static constexpr int32_t kLevelHistoryLength = 3;
  static constexpr int32_t kWindowBufferLength = 131073;
  static constexpr int32_t kConversionCapacity = 1024;
  static constexpr int32_t kMaxTemplateEntries = 100;
  static constexpr float kBandWidthHz = 1500.0f;
  static constexpr int32_t kBandScratchPerBand = 10;
  static constexpr int32_t kPeakTrackerRecords = 20;
  static constexpr int32_t kPeakTrackerCount = 3;
  // Content bits of a frame's sinusoids: levels, frequencies, phases.
  static constexpr uint32_t kSinusoidContent = 0x7;

  // An envelope follower of the raw input: closed peak records and a decay slope.
  struct PeakTracker {
    struct Record {
      double start = 0.0;  // s
      double age = 0.0;    // s
      float value = 0.0f;  // 16-bit units
    };
    std::array<Record, kPeakTrackerRecords> records{};
    int32_t closedCount = 0;
    int32_t newest = 0;  // index of the newest closed record; -1 after the first sample
    float slope = 0.0f;  // 16-bit units per second
  };
  struct TemplateEntry {
    float weight = 0.0f;
    float pitchClass = 0.0f;  // semitones above the fundamental, below 12
  };
  struct Band {
    float low = 0.0f;
    float high = 0.0f;
  };

  RealtimeAnalyzer(int32_t sampleRate, ParameterBlock* parameters);
  virtual ~RealtimeAnalyzer();
  RealtimeAnalyzer(const RealtimeAnalyzer&) = delete;
  RealtimeAnalyzer& operator=(const RealtimeAnalyzer&) = delete;

  // One hop: 1 when the input pushed so far does not cover the next analysis (nothing
  // changes), else 0 after one step, with the finished frame, if any, in finishedFrame.
  virtual int32_t Process();

  // ---- track output (RealtimeAnalyzerTrackOutput.cpp) ----
  // The analysis of a whole sound into a track attaches the track and drives these instead
  // of taking the finished frames itself. Each returns 0.
  // A new, empty region at the end of the track.
  virtual int32_t BeginRegion();
  // The frame goes to the track, which owns it from then on (a frame no region takes is
  // deleted).
  virtual int32_t AddFrame(AnalysisFrame* frame);
  // The last region of the track one frame period longer.
  virtual int32_t ExtendRegion();

  // Appends a block to the input ring; returns 0. Nothing happens for count < 1 or null.
  // Samples beyond InputSpace() overwrite input not yet analysed; PushAndProcess never
  // pushes more.
  int32_t PushSamples(const float* samples, int32_t count);
  // The same for 16-bit samples, converted through conversionBuffer (grown to the block
  // when it is larger). Nothing happens for count < 1 or null.
  int32_t PushSamples16(const int16_t* samples, int32_t count);

  // ---- offline drivers (RealtimeAnalyzerSound.cpp) ----
  // Analyses a whole sound (or, without one, the float source) into a new track of the
  // document: the pipeline is reset, the selection of ParameterBlock ids 65..66 is fed in
  // blocks and the frames go into one region of the track (attached as `track` meanwhile).
  // The settings are read along the sound (time mode 2); the analyser is left flushing at
  // the end of the sound. With a progress flag every fifth
  // percentage goes to the engine log. Returns at once without a sound, a source with
  // samples, a document or any sample.
  void AnalyzeSound(SoundChunk* sound, SmsDocument* document, int32_t progress, const FloatSource* source);
  // Off for a taker that measures every frame's residual spectrum again itself: the harmonic
  // model then leaves its frames without a residual (the voiced frames' sampled harmonic
  // model, the unvoiced frames' spectrum), which nothing before that taker reads.
  bool modelResidual = true;
  // True when AlignTrackPhases labels band-phase onsets (ParameterBlock id 53): a labelling
  // that looks over the whole track, which frames passing by one at a time cannot have.
  bool LabelsBandOnsets() const;
  // Samples that can be pushed now without overwriting input the analysis still reads.
  int32_t InputSpace() const;
  // Pushes a block of any length in pieces no larger than InputSpace(), running Process
  // until it reports nothing ready after each piece; every finished frame goes to
  // sink(AnalysisFrame*), which takes it over. Returns 0.
  template <typename Sink>
  int32_t PushAndProcess(const float* samples, int32_t count, Sink&& sink);
  // finishedFrame, handed over (the member is cleared).
  AnalysisFrame* TakeFinishedFrame() { return std::exchange(finishedFrame, nullptr); }
  // Takes back a frame TakeFinishedFrame handed out, once its taker is done with it: made
  // new again with its storage kept, it enters the pipeline at a later hop. A frame the pool
  // has no room for is deleted; null is ignored.
  void RecycleFrame(AnalysisFrame* frame);

  // The per-hop step in bands-only mode.
  int32_t ProcessBandsOnly();
  int32_t ClearInput();

  // max(0, (n - 1) / range * x): a fractional index into n values spanning 0..range.
  static double ScaleToIndex(double x, double range, int32_t n);
  // The curve of n values over 0..range read at x with four-point cubic interpolation.
  static double SampleCurveAt(const float* values, int32_t n, double x, double range);
  static double GaussianWeight(double x, double mean, double sigma);

  // ---- frame measures ----
  // Analysis window length in samples, always odd: with period -1 the pitch-synchronous (or
  // fixed) window of the current pitch estimate, else 2 to 4 periods by phase.
  int32_t AnalysisWindowLength(double period, float phase);
  // True when the next hop can be analysed (or the input is being flushed).
  bool HasInputForNextFrame();
  // Gives the frame a zeroed feature block (its own, cleared, when it has one) and the
  // waveform measures of the last two hops of input (values 1 to 4 and 6). Returns 0.
  int32_t MeasureWaveform(AnalysisFrame& frame);
  // Picks the slot's spectral peaks above the threshold of the time into its peak list and,
  // in harmonic-template mode, prunes them. Returns the count found before pruning.
  int32_t PickAndPrunePeaks(AnalysisSlot& slot, double time, double value4, float value5);
  // ---- optional features of the newest frame (RealtimeAnalyzerFeatures.cpp) ----
  // The harmonically weighted pitch-class profile of the slot's peaks into the frame's
  // array A, with its tuning offset in cents. Returns 0.
  int32_t ComputePitchClassProfile(const AnalysisSlot& slot, AnalysisFrame& frame);
  // Per 1500 Hz band the mean phase slope across the lobes of the slot's peaks, into
  // features 51 onwards (as many bands as the feature block holds). Returns 0.
  int32_t ComputeBandPhaseFeatures(const AnalysisSlot& slot, AnalysisFrame& frame);
  // Feature 131 of the frame in slots[1]: the distance of its mel band features from those
  // of the head frame. Returns 0.
  int32_t ComputeMelFlux();
  // After the estimation stage has started a look-back pass: re-analyses the frames before
  // the newest one, newest first, through the stage, then ends the pass.
  void ReanalyzeLookahead();

  // The phase of the fundamental that best aligns the frame's harmonics, tracked from the
  // previous one and eased toward it once the track is locked.
  float EstimatePhaseAlignment(float previousPhase, float pitchHz, AnalysisFrame& frame);

  // ---- voice features (RealtimeAnalyzerVoiceFeatures.cpp) ----
  // The lag in samples of the chosen autocorrelation peak of the ring segment start..end
  // (inclusive, wrapping), n samples long: 0 when none, ringLength when a pass after the
  // first is rejected (its best sum falls below the first pass's). Mode 0 centre-clips `in`
  // at scale times the extremes into `out` first; mode 1 copies it and sets peakRatio.
  int32_t AutocorrelationPeriod(int32_t start, int32_t end, int32_t n, double low, double high, int32_t ringSize,
                                const float* in, float* out, double scale, int32_t pass, int32_t startLag,
                                int32_t minLag, int32_t mode);
  // The thirteen voice features of the oldest slot's frame. Returns 0.
  int32_t MeasureVoiceFeatures();
  // Pitch in Hz of a period in samples: rate / period (integer division) for 60..1700
  // samples, else 0.
  static int32_t VoicePitchOfPeriod(int32_t period, int32_t rate);

  // The state of the voice-feature measurement, per analyser.
  struct VoiceFeatureState {
    int32_t framesSeen = 0;
    int32_t voicedFrames = 0;
    int64_t periodSum = 0;
    int32_t startLag = 900;  // candidate lag reported when no peak is chosen
    int32_t lastPeriod = 0;
    float previousAmplitude = 0.0f;
    int32_t periodPeakValue = 0;
    float peakRatio = 0.0f;
    double firstPassBest = 0.0;  // best sum of the last first pass
    float previousPitch = 1.0f;
    int32_t windowLength = 0;  // samples of the last measurement's window
  };

  // ---- fields ----
  SpectralAnalyzer spectral;
  ParameterBlock* parameters;
  int32_t sampleRate;
  float nyquist;
  double framePeriod = 0.0;
  TrackChunk* track = nullptr;  // borrowed; attached only while a whole sound is analysed
  int32_t hop = 0;
  int32_t ringLength = 0;
  std::vector<float> inputRing;
  std::vector<double> preFilteredRing;  // band-limited copy for the pitch marks
  int32_t writePosition = 0;
  int32_t readPosition = 0;  // ring index of the newest frame's centre
  double inputTime = 0.0;
  double analysisTime = 0.0;  // time of the newest frame
  std::array<double, 12> filterState{};
  std::array<PeakTracker, kPeakTrackerCount> peakTrackers{};
  int32_t flushing = 0;  // pad a hop that lacks input with silence instead of waiting
  std::vector<float> silenceBlock;
  int32_t paddedSamples = 0;
  int32_t windowLength = 0;
  int32_t stepWindowType = 0;  // window type of the current step
  float pitchEstimate = 0.0f;
  std::array<float, kPitchTrackLength> pitchTrack{};  // oldest first; 0 = unvoiced
  std::array<TemplateEntry, kMaxTemplateEntries> harmonicTemplate{};
  int32_t harmonicTemplateCount = 0;
  float bandWidthHz = kBandWidthHz;
  int32_t bandCount = 0;
  std::vector<Band> bandEdges;
  std::vector<float> bandScratch;

  // Phase alignment and the harmonic phase model (when the harmonic model is on).
  std::vector<float> phaseCorrections;  // per harmonic, added to the phase steps
  std::vector<float> phaseSteps;        // previous phase step per harmonic
  std::array<float, kPhaseHistoryLength> phaseHistory{};
  int32_t phaseFrameCount = 0;
  int32_t phaseLocked = 0;
  float referencePhase = 0.0f;
  std::unique_ptr<AnalysisFrame> previousVoicedFrame;
  std::unique_ptr<Envelope> phaseEnvelope;
  // The amplitude and phase envelopes read at the residual's bins, made with the model.
  std::vector<double> modelSamples[2];
  int32_t voicedRunLength = 0;

  std::array<float, kLevelHistoryLength> levelHistory{};  // oldest first
  ZeroedBuffer<float> windowBuffer;                         // wrapped ring segments, copied
  std::vector<float> conversionBuffer;  // PushSamples16's float copy of the last block
  int32_t conversionCapacity = kConversionCapacity;
  // Grown on demand by the harmonic measurement: its power and complex spectra.
  std::vector<float> processScratch[2];
  int32_t hopCounter = 0;
  // The pitch-class profile's per-band sums (two bands of at most 512 entries).
  static constexpr int32_t kProfileWorkLength = 1024;
  std::array<double, kProfileWorkLength> profileWork{};

  // Autocorrelation pitch: window and transform work buffer, made on first use.
  std::vector<float> pitchWindow;
  std::vector<float> pitchWork;
  std::vector<float> pitchTaper;
  int32_t pitchWorkSize = 0;
  std::vector<float> harmonicKernel;

  std::unique_ptr<PitchEstimationStage> pitchEstimation;
  std::unique_ptr<DbCurveStage> dbCurve;
  std::unique_ptr<SinusoidalAnalysisStage> sinusoidal;
  std::unique_ptr<PitchMarkStage> pitchMarks;  // pitch sources 0 and 2
  std::unique_ptr<MelBandStage> melBandStage;
  // Work rings of the voice features, as long as the input ring.
  std::vector<float> smoothedInput;
  std::vector<float> clippedInput;
  VoiceFeatureState voiceFeatureState;
  int8_t pitchSource = 0;
  std::vector<AnalysisSlot*> estimationFrames;
  int32_t slotCount = 0;
  std::vector<std::unique_ptr<AnalysisSlot>> slotStore;
  std::vector<AnalysisSlot*> slots;  // oldest first
  int32_t sinusoidalView = 0;        // first slot of each stage's window
  int32_t curveView = 0;
  int32_t estimationView = 0;
  int32_t pitchMarkView = 0;
  AnalysisFrame* finishedFrame = nullptr;

 private:
  bool FullMode() const;
  bool PitchMarksWanted() const;
  void BuildHarmonicTemplate();
  void RunPeakTrackers(const float* samples, int32_t count);
  void PreFilter(int32_t from, int32_t count);
  // Window settings of the step and the time up to which its analyses read input.
  void ChooseStepWindow();
  double NeededInputTime();
  // n samples of the ring centred on index c: in place, or copied when they wrap.
  const float* Segment(int32_t centre, int32_t n);
  int32_t Wrap(int64_t index) const;
  // The steps of the harmonic-model road.
  void MeasureNewestPitch(int32_t position);
  void SmoothPitchLookahead(float f0);
  void MeasureHeadHarmonics(int32_t position);
  // The profile of the head frame from the harmonics just measured: on this road the
  // newest slot holds no peaks to take it from.
  void ComputeHeadPitchClassProfile();
  // The profile core over `count` peaks in ascending frequency; peakAt(i) gives the pair
  // (frequency in Hz, level in dB). Entries without a positive frequency are skipped.
  template <typename PeakAt>
  int32_t ProfileOfPeaks(int32_t count, PeakAt peakAt, AnalysisFrame& frame);
  void ModelPhaseAndEnvelope(int32_t position);
  void ComputeWeightsOfEstimationView();
  void CompleteHeadFrame(int32_t trackingMode);
  // The spectral envelope contents of a finished frame, by the envelope selector setting.
  void BuildEnvelopeBySelector(AnalysisFrame& frame, uint32_t steps, int32_t trackingMode);
  void StepForward();
  // The stage-driven sub-steps (RealtimeAnalyzerStages.cpp).
  bool SpectraWanted(float t) const;
  // Whether the analysis windows come from the stored tables (the block's whole-number setting).
  bool WindowsFromTables() const;
  void AnalyzeSlot(AnalysisSlot& slot, int32_t centre, double time);
  void AnalyzeNewestSlot(int32_t position);
  void PickNewestPeaks();
  void WeighFrame(AnalysisSlot& slot);
  void RunPitchStages();
  // The pitch marks of the step, scanned up to the input the step needs.
  void RunPitchMarks(AnalysisSlot** window);
  void RefineHarmonicPitch();
  void RunResidualStage();
  // The pipeline, input and level state back to their start, for a new sound.
  void ResetForSound();
  // One block of the sound (or source) from pos into the ring.
  void FeedSoundBlock(SoundChunk* sound, const FloatSource* source, int64_t pos);

  // Samples pushed so far and the samples behind the newest frame's centre that the
  // analysis may still read.
  int64_t pushedSamples_ = 0;
  // Time up to which the current step needs input.
  double stepNeededTime_ = 0.0;
  // Hysteresis of the loudness flag of MeasureWaveform.
  int32_t loudnessHysteresis_ = 0;
  // Frames handed back, ready for the newest slot (room for kFramePoolCapacity is reserved
  // at construction, so handing back never allocates).
  static constexpr size_t kFramePoolCapacity = 4;
  std::vector<std::unique_ptr<AnalysisFrame>> framePool_;
  // Off while AnalyzeSound runs: its frames go to the document and never come back, so room
  // kept in them for the largest frame would only be memory touched for nothing.
  bool reserveNewFrames_ = true;
  // A frame for the newest slot: one handed back when there is, else a new one.
  AnalysisFrame* AcquireFrame();
  // Gives a frame of the harmonic model the room its harmonics, residual and spectral shape
  // take at the lowest pitch, so that no later hop grows them.
  void ReserveFrameStorage(AnalysisFrame& frame) const;
};

template <typename Sink>
int32_t RealtimeAnalyzer::PushAndProcess(const float* samples, int32_t count, Sink&& sink) {
  if (samples == nullptr) return 0;
  while (count > 0) {
    int32_t piece = std::min(count, InputSpace());
    if (piece <= 0) {
      // The analysis needs more input than the ring leaves room for; keep the newest.
      piece = std::min(count, ringLength);
    }
    PushSamples(samples, piece);
    samples += piece;
    count -= piece;
    while (Process() == 0) {
      if (finishedFrame != nullptr) sink(TakeFinishedFrame());
    }
  }
  return 0;
}

