// The transformation and synthesis engine of the voice plug-in: a SpectralAnalyzer extended
// by the output stage (inverse transform, overlap-add, 16-bit hop), the pulse train of the
// live resynthesis, the working arrays and histories of the transformations, the chord and
// choir tables, and the model data read from the data directory at construction.
//
// Allocates everything at construction (several megabytes, and the model files are read);
// SynthesizeFrame and OverlapAddFrame allocate nothing once the work frame has the frame's
// bin count. One thread at a time; the processor builds a new engine on every configuration.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "voice/analysis/SpectralAnalyzer.h"
#include "voice/engine/BandHistory.h"
#include "voice/engine/BreathLoop.h"
#include "voice/engine/EnvelopeStage.h"
#include "voice/engine/VoiceEngineTables.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/FrameOperations.h"
#include "voice/model/SmsDocument.h"
#include "voice/base/Envelope.h"
#include "voice/base/SetParam.h"

class EngineLog;
class ParameterSet;
class SoundChunk;
class WavePlayer;
class FrameList;
class TrackChunk;
class ResonanceChunk;
struct VoiceSource;
struct RenderVoiceState;
struct OfflineFrame;

class VoiceEngine : public SpectralAnalyzer {
 public:
  static constexpr int32_t kMaxPeaks = 700;
  static constexpr int32_t kSpectrumLength = 8194;
  static constexpr int32_t kVoiceBufferCount = 12;
  static constexpr int32_t kHistoryLength = 25;
  static constexpr int32_t kPulseCapacity = 60;
  static constexpr int32_t kHarmonyVoices = 4;
  static constexpr int32_t kChoirEnvelopeCount = 25;
  static constexpr int32_t kPhaseJitterPoints = 80;
  static constexpr int32_t kPreviewBuffers = 36;
  static constexpr int32_t kVoicingResetWords = 30;
  static constexpr int32_t kPhaseAlignHistory = 15;

  // Output flags.
  static constexpr uint8_t kSoundOutputFlag = 1;
  static constexpr uint8_t kPreviewFlag = 2;
  static constexpr uint8_t kTrackFlag = 4;

  // Model data files, below the data directory.
  static constexpr const char* kBreathLevelFile = "qelvd1.dat";
  static constexpr const char* kBreathDocumentFile = "qelvd2.dat";
  static constexpr const char* kOldBreathDocumentFile = "breathyFR172.sms";
  static constexpr const char* kWhisperFrameFile = "whisper_new_44_frame.sms";

  struct ChoirVoice {
    float gain = 0.0f;
    double left = 0.0;
    double right = 0.0;
    int32_t outputPair = 0;
    float detune = 1.0f;
    int32_t pitchDelay = 0;
    int32_t pitchSpan = 0;
    int32_t envelopeDelay = 0;
    int32_t envelopeSpan = 0;
    Envelope warp;
  };
  struct ChoirModel {
    int32_t firstFrame = 0;
    int32_t lastFrame = 0;
    // The recorded frames; null when the model is missing or holds too few frames.
    SmsDocument document;
    FrameList* frames = nullptr;
    Envelope envelope;
    float pitch = 0.0f;
  };
  // A copy voice's state: the context handed to the frame transformation (its track and
  // phase envelope), and its pulse clock (seconds; -1 while no pulse is known).
  struct VoiceState {
    void* context = nullptr;
    double lastPulseTime = -1.0;
    double nextPulseTime = -1.0;
  };
  // The context a copy voice's state points at.
  struct VoiceContext {
    TrackChunk* track = nullptr;
    Envelope* phases = nullptr;
  };
  struct HarmonyRecord {
    double first = -1.0;
    double second = -1.0;
    double third = 0.0;
    int32_t voice = 0;
  };
  // A shift register of recent per-frame values: every push moves them all one place.
  struct ShiftRegister {
    int32_t length = kHistoryLength;
    std::array<float, kHistoryLength> values{};
    // The oldest value drops out; the newest goes last.
    void Push(float value) {
      std::copy(values.begin() + 1, values.end(), values.begin());
      values.back() = value;
    }
  };
  // What the spectral transformation carries from one frame to the next for one voice. The
  // lead voice keeps it in the engine's own members; each harmony voice keeps its own here
  // and takes it in for its call (SwapVoicePhaseState), so that no voice disturbs another's
  // phase continuity. Its target pitch history holds the voice's own target pitches.
  struct VoicePhaseState {
    std::vector<int32_t> previousHarmonicMap;
    std::vector<double> harmonicPhaseOffsets;
    std::vector<double> peakPhaseSteps;
    float phaseAlignState = 0.0f;
    std::array<float, kPhaseAlignHistory> phaseAlignHistory{};
    int32_t phaseAlignStable = 0;
    double alignTimeShift = 0.0;
    double mapChangeShift = 0.0;
    float lockedPhase = 0.0f;
    float lockedPhasePrevious = 0.0f;
    double lockedPhaseTime = 0.0;
    double lockedPhaseTimePrevious = 0.0;
    float residualMixLevel = 0.0f;
    ShiftRegister targetPitchHistory;
  };

  // Builds the engine on the set (which it reads through, not owns). recordDocument
  // receives the output frames (flag 4); soundOut and secondSoundOut are the caller's slots
  // for the output sounds (flag 1); the fourth argument is not used.
  explicit VoiceEngine(ParameterSet* settings, SmsDocument* recordDocument = nullptr, SoundChunk** soundOut = nullptr,
                       void* unused = nullptr, SoundChunk** secondSoundOut = nullptr);
  ~VoiceEngine();
  VoiceEngine(const VoiceEngine&) = delete;
  VoiceEngine& operator=(const VoiceEngine&) = delete;

  // Live synthesis of one analysed frame: rewrites its residual spectrum as the transformed
  // voice, then runs the output stage. The frame stays the caller's unless freeFrame.
  void SynthesizeFrame(AnalysisFrame* frame, float rate, bool freeFrame);
  // One hop of 16-bit output from the frame's residual spectrum; the first frameSize values
  // of outputAccumulator are the hop, limited to +-32765. With freeFrame, a frame no
  // destination takes is deleted.
  void OverlapAddFrame(AnalysisFrame* frame, bool freeFrame);
  // Sends the finished hop to the preview player and the sound files and the frame to the
  // output track; true when the track took the frame.
  bool SendToDestinations(AnalysisFrame* frame);

  // Model data, from the data directory (LoadModelData) or from frames at hand.
  void LoadModelData();
  // Takes the breath frames of a document's first region (the breath step is skipped
  // unless they cover the loop).
  bool SetBreathDocumentFrames();
  bool SetBreathFrames(const AnalysisFrame* const* frames, int32_t count);
  // Linear and dB views of the breath level from a level curve in dB.
  void SetBreathLevel(const Envelope& levelDb);
  // Takes the preview player, gives it its buffers and opens it; previewEnabled follows
  // the result of opening. 0, or non-zero when the player does not open.
  int32_t OpenPreview(std::unique_ptr<WavePlayer> player);
  bool BreathReady() const { return breathLoop.IsLoaded() && breathLevelUsable; }

  // The target phase (radians) of the frame's first peak that keeps the low harmonics'
  // phases together after one common time shift, smoothed against `previous` (the last
  // result). The wide form judges the spread of every harmonic up to about 4000 Hz.
  float AdjustPeakPhases(float previous, float pitch, const AnalysisFrame& frame);
  // Its search alone: the trial target whose shift brings the low harmonics' phases closest
  // together, if any trial counts. The answer rests on the pitch and the low peaks' phases
  // alone; the last one is kept and given again for the same inputs, as each voice of one
  // frame asks for it.
  struct PeakPhaseSearch {
    bool found = false;
    double candidate = 0.0;
  };
  PeakPhaseSearch SearchPeakPhases(float pitch, const AnalysisFrame& frame);
  // AdjustPeakPhases from a search already made on the frame.
  float SettlePeakPhases(float previous, PeakPhaseSearch search, const AnalysisFrame& frame);
  float AdjustPeakPhasesWide(float previous, float pitch, const AnalysisFrame& frame);
  // New peak phases of a copy voice's frame from its pulse clock: each harmonic takes the
  // phase it has at the output time when all start together at the last pulse, plus a base
  // phase and a jitter by frequency; a band can continue the previous frame's phases
  // instead. `keep` takes the phases from the voice's own envelope.
  void SetPulsePhases(AnalysisFrame& frame, AnalysisFrame& previous, VoiceState& state, bool keep, float rate);
  // Adds a sinusoid (Hz, dB, radians) into a spectrum of n bins over 0..rate held as levels
  // in dB and phases, as the analysis window's main lobe; bins beyond either end fold back.
  static void AddPolarSinusoid(float f, float level, float phase, int32_t n, float rate, float* levels,
                               float* phases);
  // Moves the residual's harmonic lobes to the harmonics of the pitch scaled by r, the level
  // rising 6 dB an octave and the noise envelope kept; leaves the residual as complex values
  // (real, imaginary) in its level and phase arrays. T is the frame period in seconds.
  void RemapResidualLobes(float r, AnalysisFrame& frame, double T);
  // Transposes the frame's peaks below 10 kHz by r, each carrying the residual region up to
  // the deepest bin before the next peak to its new frequency, with the peak's phase carried
  // on from the previous frames; peaks the band history marks as decaying keep their place
  // or take its gain. sampleRate sets the residual's bin spacing, T is the frame period (s).
  void TransposeByRegions(float r, AnalysisFrame& frame, int32_t sampleRate, double T);
  // Stretches the residual spectrum by r (bin j reads the source at j / r) below 10 kHz, the
  // peaks' phases carried on from the previous frames and the residual turned with them.
  void StretchResidualSpectrum(float r, AnalysisFrame& frame, double T);
  // Over history slot s (>= 1): carries the bands' enabled flags and the measured peaks'
  // marks on from slot s - 1, marks the listed peaks (ascending frequency), and in each band
  // whose power sits late enough in the history flags the marked peaks whose phase slope
  // turns down within the next slots, tagging them with a gain of 0 or -200 dB. Returns 0.
  int32_t MarkDecayingPeaks(int32_t s, int32_t count, const int32_t* peaks, const float* frequencies);
  // Rewrites breathGainCurve for the pitch of the frame the envelope stage processes.
  void BuildBreathGainCurve();
  // Corrects a peak level (dB) for the analyser's zero padding (factors 8 and 16 only).
  void WindowLevelCorrection(int32_t peak, const AnalysisFrame& frame, float& level) const;

  ParameterSet* Parameters() const { return envelopeStage.parameters; }

  // The offline transformation's spectrum of one voice for one frame: harmonic regions of
  // regionFrame moved to the harmonics of sourcePitch x ratio and levelled by the (mapped,
  // filtered) spectral envelope, or with the pulse setting (264) one pulse spectrum of the
  // envelope. Adds the result into outReal/outImag over the region frame's bins (at most
  // kSpectrumLength); rotates sourceFrame's peak phases, moves its resonances, moves the
  // value at phaseAccumulator on and rewrites transformedFrame. The two int arguments after
  // robot, the one after lastRatio and the one after it are not read.
  void TransformSpectrum(float sourcePitch, float ratio, AnalysisFrame* sourceFrame, AnalysisFrame* regionFrame,
                         float* outReal, float* outImag, Envelope* spectralEnvelope, float whisper, float robot,
                         int32_t, int32_t, const Envelope* frequencyMap, const Envelope* timbreMap,
                         const Envelope* shapeFilter, float levelOffset, float breathiness, double* phaseAccumulator,
                         float lastRatio, int32_t, int32_t, const int32_t* regionBounds, double timeOffset);
  // Harmonic k of every singer of the choir with a positive gain: the region around the
  // harmonic of a looped choir model frame moved to the singer's own harmonic, levelled by
  // its delayed envelope and turned by its running phase, into the singer's output pair.
  // The first channel's bins also go into outFrame's residual. L, gain, phS and f0 are not
  // read. Renders nothing without the first choir model.
  void SynthesizeChoirRegion(int32_t k, float L, float gain, float phS, AnalysisFrame& outFrame,
                             const std::vector<std::unique_ptr<Envelope>>& ring, float f0, float r);
  // ---- the offline rendering of a recorded track (TrackFrameSynthesis.cpp, RenderTrack.cpp) ----
  // One output hop of a recorded track: the pulse resynthesis with each pulse's grain read
  // from the track frames at its own source time, source time (s) = 1000 x timeMap(output
  // time x 0.001) (the identity without a map), then the breath, the unvoiced reshaping and
  // the output stage. The track frames' residuals hold complex bins over 0 .. rate Hz, as the
  // analyser leaves them. The output frame receives the synthesised residual (complex bins)
  // and goes to the output track when one records; otherwise, with ownsFrame, it is deleted.
  // Shares the pulse train and counters with SynthesizeFrame: never interleave the two on
  // one engine.
  void SynthesizeTrackFrame(Envelope* timeMap, TrackChunk* track, AnalysisFrame* outputFrame, float rate,
                            bool ownsFrame);
  // Renders the stretch of the track between settings 236 and 237 hop by hop, stretched in
  // time by parameter 108 except where the recording is stationary, into the output
  // destinations, reporting progress every 5 percent; closes the output sounds at the end.
  // Setting 243 is cleared first unless keepMorph. False without a parameter set or a
  // stretch envelope, else true.
  bool RenderTrack(TrackChunk* track, bool keepMorph);
  // The pulse mode's gain curves (the caller's; null when not set): the seed pulse of a
  // voiced run takes the value of the first curve's second point, and every later pulse the
  // value of the second curve's point number pulseSerial mod (point count - 1).
  const Envelope* pulseSeedGains = nullptr;
  const Envelope* pulseGainPattern = nullptr;
  // A second voice model (the caller's; null for none): below 8 kHz the track road's grains
  // take its frames' levels and phases at the same source time, fully below 5 kHz.
  const TrackChunk* secondModel = nullptr;
  // ---- multi-voice render (VoiceEngineRender.cpp) ----
  // Renders the voices hop after hop into the output destinations, each voice looping its
  // track, until `stopRequest` (checked between hops, from any thread) is set or hopLimit
  // hops are made (0: no limit); the voice states are freed then. Returns the hops made.
  int32_t RenderVoices(int32_t count, const VoiceSource* sources, int32_t hopLimit,
                       const std::atomic<bool>* stopRequest);
  // One hop from every voice's current frame into the output stage's accumulator, the
  // 16-bit hop and the sound and preview destinations. Returns 0.
  int32_t RenderVoiceHop(int32_t count, RenderVoiceState* states);
  // The render's per-pass steps around the hop: each voice's frame at its time (the pass
  // counts from 1), and each voice's time moved on by its period.
  void ReadVoiceFrames(int32_t count, RenderVoiceState* states, int32_t pass);
  void AdvanceVoices(int32_t count, RenderVoiceState* states);

  // ---- the offline transformation's voices and noise layers (OfflineVoiceSpectra.cpp,
  // OfflineLayers.cpp) ----
  static constexpr int32_t kInstrumentCount = 3;
  static constexpr int32_t kInstrumentLayerCount = 7;
  static constexpr int32_t kInstrumentVoices = 1 + kHarmonyVoices;  // the lead, then the harmony voices
  // The rest of one frame's transformation after the pitch stages: a voiced frame's voices
  // and noise layers, or an unvoiced frame's reshaped residual; then the delay lines turn.
  // The frame's residual (and the reference frame's) ends up holding the output spectrum as
  // real and imaginary parts.
  void FinishOfflineFrame(OfflineFrame& v);
  // The voices of a voiced frame into the channel accumulators and the delay lines.
  void RenderOfflineVoices(OfflineFrame& v);
  // The breath component into breathNoiseFrame, the whisper or robot layer and the two
  // roughness layers into the accumulators, and the accumulators into the frame.
  void AddOfflineLayers(OfflineFrame& v);
  // An unvoiced frame's residual reshaped for the lead, the harmony and the choir voices.
  void ReshapeOfflineUnvoiced(OfflineFrame& v);
  // Slot 0 of each delay line moves to the end, emptied over n bins; the others move down.
  void RotateVoiceDelayLines(int32_t n);
  // breathShapeEnvelope for a pitch in Hz.
  void BuildBreathShape(double pitch);
  // Instrument i for this frame: at a note start its layer and the ratios of the voices
  // using it; its next frame, envelope and region bins; the factors of the voices using it
  // re-expressed against its frame's pitch.
  void ProcessInstrument(int32_t i, OfflineFrame& v);
  // Exchanges the lead's phase state in the engine's members with a harmony voice's.
  void SwapVoicePhaseState(VoicePhaseState& state);
  // A voiced run ends: the phase state of every harmony voice starts afresh.
  void ResetHarmonyPhaseStates();

  // ---- offline transformation: the lead voice's pitch contour and the harmony voices ----
  // The prologue of one frame's offline transformation: fills v from the frame and the
  // parameters at its time (T: the lead voice's transposition, hop: seconds per output
  // step), limits the frame's peak count, counts the voiced run (resetting the phase state
  // when a voiced run ends) and moves the pitch and level histories on.
  void BeginOfflineFrame(float T, AnalysisFrame& frame, double hop, OfflineFrame& v);
  // The lead voice's contour: vibrato removal and addition, pitch smoothing, the note-onset
  // bump and the quantisation to notes, each rewriting v.T; resets morphPositions where a
  // morph instrument must start over.
  void ShapePitchContour(OfflineFrame& v);
  // The harmony voices' pitch factors v.harmony: their own transpositions, or in chord mode
  // the nearest tone of the chord on the key within half an octave of each voice's pitch.
  void ChooseHarmonyPitches(OfflineFrame& v);

  // ---- the offline pass over a track (OfflineTrackPass.cpp, TransformFrame.cpp) ----
  // Transforms the range of the track that settings 236 and 237 select, frame by frame, with
  // time stretched by envelope 108 (and a matching frame of the second track's range 238 ..
  // 239 where envelope 28 and setting 243 ask), into the outputs of outputFlags; progress
  // goes to the engine log. Returns when the range is done.
  void ProcessTrack(TrackChunk* track, TrackChunk* secondTrack);
  // One frame of the offline pass at the track rate `rate`: the copy voices and the envelope
  // stage, then the ZVX transformations (setting 263) or the copy-voice phases, the
  // synthesis of one output hop into the outputs, and the frame to the output track (flag 4),
  // which takes it over whatever ownsFrames says; otherwise ownsFrames deletes it. The second
  // frame is deleted with ownsFrames. `context` becomes every voice state's context for the
  // call.
  void TransformFrame(AnalysisFrame* frame, AnalysisFrame* secondFrame, float rate, bool ownsFrames,
                      VoiceContext* context);
  // The ZVX transformation of one frame, lead transposition T: the pitch stages, the voices
  // and the noise layers; the frame's residual (and the reference frame's, channel 2) then
  // holds the output spectrum as real and imaginary parts. Nothing without the model data's
  // arrays (setting 263 at construction).
  void ApplyTransformations(float T, AnalysisFrame* frame, int32_t rate, double hop, double timeOffset,
                            AnalysisFrame* reference);
  // The output stage's block steps on any channel: the accumulator moved on by one hop; a
  // block of 2 frameSize time samples placed into an accumulator by the rule of setting 248;
  // the hop's first frameSize values limited and rounded into 16-bit samples.
  void ShiftBlock(std::vector<float>& accumulator) const;
  void PlaceBlock(const float* block, float* accumulator) const;
  void ConvertHop(float* accumulator, int16_t* samples) const;
  // The output accumulator's hop shown to the hop listener, then converted into outputSamples16.
  void ConvertOutputHop();
  // F's peak phases kept over the copy-voice phases for the output track.
  std::vector<float> savedPhases;
  // Owns referenceFrame once the second channel made it.
  std::unique_ptr<AnalysisFrame> referenceFrameStorage;

  // ---- members ----
  EnvelopeStage envelopeStage;
  float vibratoPhase = 0.0f;
  std::vector<int32_t> voicingResetBlock;
  double framePeriod = 0.0;
  std::vector<float> outputSpectrum;
  std::vector<float> outputAccumulator;
  std::vector<int16_t> outputSamples16;
  std::vector<float> secondSpectrum;
  std::vector<float> secondAccumulator;
  std::vector<int16_t> secondSamples16;
  AnalysisFrame* referenceFrame = nullptr;
  SoundChunk* secondSoundOutput = nullptr;
  std::vector<float> timeDomainBuffer;
  int32_t timeDomainLength = 0;
  std::unique_ptr<EngineLog> engineLog;
  // Sample position of the next output hop: 64-bit, as a stretched offline pass runs past
  // 2^31 samples (sound outputs still count theirs in 32 bits).
  int64_t outputPosition = 0;
  int32_t frameCounter = 0;
  int32_t sampleRate = 0;
  uint8_t outputFlags = 0;
  TrackChunk* outputTrack = nullptr;
  int32_t soundOutputShared = 0;
  SoundChunk* soundOutput = nullptr;
  // Offline tools that scale or measure the output before it is limited to 16 bits: each hop
  // bound for the sound output, as the accumulator holds it before the conversion, with the
  // sample position it is written at. Null (the plug-in's case): none.
  struct HopListener {
    virtual void Hop(const float* samples, int32_t count, int64_t position) = 0;

   protected:
    ~HopListener() = default;
  };
  HopListener* hopListener = nullptr;
  int32_t previewEnabled = 0;
  std::unique_ptr<WavePlayer> previewPlayer;
  Envelope phaseJitter;
  std::array<VoiceState, kHarmonyVoices> voiceState{};
  std::array<AnalysisFrame, kHarmonyVoices> voiceFrames;
  int8_t jitterSequence = 0;
  std::vector<double> harmonicPhaseOffsets;
  double leadPhaseAccumulator = 0.0;  // radians: the lead voice's running fundamental phase
  double previousLeadPitch = 0.0;     // Hz: the pitch the accumulator last moved on by
  std::array<double, kHarmonyVoices> voicePhaseAccumulators{};
  std::vector<double> peakPhaseSteps;
  std::array<int32_t, 9> transformStateWords{};
  std::vector<uint8_t> binWritten;
  std::vector<float> transformReal;
  std::vector<float> transformImag;
  std::vector<float> accumulatorRe;
  std::vector<float> accumulatorIm;
  Envelope breathGainCurve;
  Envelope breathShapeEnvelope;
  float breathGainOffset = 0.0f;
  std::unique_ptr<AnalysisFrame> breathNoiseFrame;
  std::vector<float> breathSpectrum;
  std::vector<float> breathAccumulator;
  // The breath level over x = f / 22050: linear amplitude (as the live synthesis's linear
  // form reads it) and in dB (the dB form); usable once it holds a level point.
  Envelope breathLevel;
  Envelope breathLevelDb;
  bool breathLevelUsable = false;
  int32_t choirEnabled = 0;
  std::array<ChoirModel, engine_tables::kChoirModelCount> choirModels;
  std::array<std::vector<double>, engine_tables::kChoirVoiceCount> choirPhases;
  std::vector<std::unique_ptr<Envelope>> choirEnvelopes;
  std::vector<ChoirVoice> choirVoices;
  std::array<double, 3> contourState{};
  double lastFrameTime = 0.0;
  std::vector<float> contourPeakValues;
  float phaseAlignState = 0.0f;  // the last result of AdjustPeakPhases

  // The pulse train of the live synthesis and the pulse mode (present with setting 264).
  bool hasPulseTrain = false;
  int32_t pulseCapacity = 0;
  int32_t pulseCount = 0;
  std::vector<double> pulseTimes;
  std::vector<float> pulseGains;
  std::vector<float> pulseBandFactors;
  std::vector<double> pulseAux;
  int32_t pulseSerial = 0;
  int32_t pulseGroupStart = 0;
  int32_t pulsePeriod = 4;
  int32_t pulseGroupCount = 0;
  int32_t pulseLongPeriod = 4;
  int32_t pulseShortPeriod = 3;
  int32_t pulseGroupLimit = 4;

  AnalysisFrame* scratchFrame = nullptr;
  int32_t singlePeakMode = 0;
  AnalysisFrame workFrame;            // the current frame's peaks while a frame is transformed
  AnalysisFrame previousSourceFrame;  // the previous frame's peaks and residual
  AnalysisFrame previousWorkFrame;    // the previous workFrame
  std::array<int32_t, 5> loudFrameFlags{};  // oldest first: 1 where a frame was loud
  float residualMixLevel = 0.0f;
  int32_t stereoOutput = 0;
  std::vector<float> secondAccumulatorRe;
  std::vector<float> secondAccumulatorIm;
  int32_t voiceBufferCount = 0;
  std::vector<std::vector<float>> voiceBufferRe;
  std::vector<std::vector<float>> voiceBufferIm;
  std::vector<std::vector<float>> secondVoiceBufferRe;
  std::vector<std::vector<float>> secondVoiceBufferIm;
  int32_t maxPeaks = kMaxPeaks;
  std::vector<float> peakScratch;
  std::vector<int32_t> peakRegionBins;  // per peak: the last spectrum bin of its region
  std::vector<int32_t> harmonicMap;
  std::vector<int32_t> previousHarmonicMap;
  std::vector<int32_t> regionPeakMap;
  double alignTimeShift = 0.0;
  double mapChangeShift = 0.0;
  int32_t peakLimit = kMaxPeaks;
  ShiftRegister targetPitchHistory;
  ShiftRegister smoothingHistory;
  ShiftRegister levelHistory;
  float offlineVibratoPhase = 0.0f;
  int32_t steadyCount = 0;
  int32_t stableNoteCount = 0;
  int32_t voicedRun = 0;
  int32_t quantizedNote = -1;
  int32_t noteGlideCount = 0;
  int32_t previousNote = -1;
  float noteTargetHz = -1.0f;
  std::array<int32_t, kHarmonyVoices> harmonyNotes{};
  std::array<int32_t, kHarmonyVoices> harmonyCounts{};
  std::array<int32_t, kHarmonyVoices> harmonyPreviousNotes{};
  std::array<float, kHarmonyVoices> harmonyTargets{};
  int32_t flattenRamp = 0;
  int32_t flattenCount = 0;
  float previousRatio = -1.0f;
  std::array<float, kHarmonyVoices> previousVoiceFactors{1.0f, 1.0f, 1.0f, 1.0f};
  SmsDocument breathDocument;
  FrameList* breathFrames = nullptr;
  // The breath frames of the loop, each residual in both readings; empty when the breath
  // document does not hold frames for the whole loop.
  BreathLoop breathLoop;
  AnalysisFrame whisperFrame;
  int32_t quantizeOn = 0;
  Envelope noiseLevelEnvelope;
  AnalysisFrame transformedFrame;
  Envelope formantMap;
  std::array<Envelope, kHarmonyVoices> voiceFrequencyMaps;
  Envelope morphEnvelope;
  Envelope spareEnvelope;
  std::array<Envelope, 3> instrumentEnvelopes;
  std::array<Envelope, 3> instrumentEnvelopes2;
  std::array<AnalysisFrame, 3> instrumentFrames;
  std::array<int32_t, engine_tables::kChordCount> chordNoteCounts{};
  std::array<std::array<int32_t, engine_tables::kMaxChordNotes>, engine_tables::kChordCount> chordNotes{};
  float harmonicGainOffset = 0.0f;
  std::array<HarmonyRecord, kHarmonyVoices> harmonyRecords{};
  float lockedPhase = 0.0f;
  float lockedPhasePrevious = 0.0f;
  double lockedPhaseTime = 0.0;
  double lockedPhaseTimePrevious = 0.0;
  std::array<float, kPhaseAlignHistory> phaseAlignHistory{};
  int32_t phaseAlignStable = 0;
  BandHistory bandHistory{kMaxPeaks};
  // The pitch fluctuation pattern of the multi-voice render; steady state, never changed.
  int32_t patternSelector = 0;

  // The morph instruments: per instrument and voice, whether the voice uses it and its
  // ratio frozen at the note start; the recorded layers (instruments 0 and 1 three each,
  // instrument 2 one; null when absent), the chosen layer, the read position, the current
  // frame with its peak envelopes and region bins.
  std::array<std::array<int32_t, kInstrumentVoices>, kInstrumentCount> instrumentFlags{};
  std::array<std::array<double, kInstrumentVoices>, kInstrumentCount> instrumentRatios{};
  std::array<TrackChunk*, kInstrumentLayerCount> instrumentLayers{};
  std::array<TrackChunk*, 2> currentLayer{};
  // Read positions of the three morph instruments; the contour stages restart them.
  std::array<int32_t, kInstrumentCount> morphPositions{};
  std::array<std::vector<int32_t>, kInstrumentCount> instrumentRegionBins;
  // Each harmony voice's place in the steady-state jitter pattern.
  std::array<int32_t, kHarmonyVoices> voiceJitterCounters{};
  // Each harmony voice's own phase state (the lead's lives in the members).
  std::array<VoicePhaseState, kHarmonyVoices> harmonyPhaseStates;
  // Each voice source's peak phases as analysed (the frame, then the three instrument
  // frames), and one voice's copy of them: the transformation turns its source's phases, and
  // every voice after the first to use a source starts from the phases as analysed.
  std::array<std::vector<float>, 1 + kInstrumentCount> analysedPeakPhases;
  std::vector<float> voicePeakPhases;
  // The sub-harmonic state of the quarter-period roughness layer.
  double roughnessPhase = 0.0;
  double roughnessCycles = 0.0;

 private:
  // The output stage's shared steps: the accumulator moved on by one hop, and the inverse
  // transform of outputSpectrum placed into it and converted into the 16-bit hop.
  void ShiftOutputHop();
  void PlaceOutputHop();
  // The render's phases of one voice's frame for this hop (t: the frame's time).
  void SetVoicePhases(RenderVoiceState& state, double t);

  // The phase alignment's shared steps: true when the given number of newest target
  // pitches are voiced; the two before the newest; history, stability and near-sinusoid
  // tests (false when `previous` is the result).
  bool PhaseHistoryVoiced(int32_t frames) const;
  bool PreviousFramesVoiced() const;
  bool RecordPhaseCandidate(double candidate, const AnalysisFrame& frame);
  // The inputs of the last alignment search and its answer.
  static constexpr int32_t kSearchPeaks = 50;
  struct SearchedPeaks {
    uint32_t pitchBits = 0;
    int32_t peaks = -1;
    uint64_t voiced = 0;  // bit i: peak i has a frequency
    std::array<float, kSearchPeaks> phases{};
    PeakPhaseSearch answer;
  };
  SearchedPeaks lastSearch_;
  void ConfigureWorkingEnvelopes();
  void AllocateTransformArrays();
  void BuildChoir();
  void LoadChoirModel(ChoirModel& model, const engine_tables::ChoirModelRow& row);
  void BuildPhaseJitter();
  void OpenOutputs(SmsDocument* recordDocument, SoundChunk** soundOut, SoundChunk** secondSoundOut);
  // The live synthesis's steps.
  void MapPositions(int32_t n, const Envelope* map);
  // The voiced step's source bin and fraction for each of the n mapped positions.
  void LocateSourceBins(int32_t n);
  void SynthesizeVoiced(AnalysisFrame& frame, double t, double f0, double pt);
  void ResetPulseTrain();
  void ReshapeUnvoiced(AnalysisFrame& frame, double pt);
  void AddBreath(AnalysisFrame& frame, double f0, double pt, const Envelope* map);
  void AddBreathLinear(AnalysisFrame& frame, double f0, double pt, int32_t source, double frac);
  // The local level comes from the frame itself, or from levelPower (n powers) when given.
  void AddBreathDb(AnalysisFrame& frame, const Envelope* map, int32_t source, double frac,
                   const double* levelPower = nullptr);
  void ApplyShapeFilter(AnalysisFrame& frame);
  void ApplyRobot(AnalysisFrame& frame);
  void ApplyAlien(AnalysisFrame& frame);
  void AppendPulse(double time, float gain, float bandFactor);
  // The unvoiced reshaping's levels: noiseLevelEnvelope from the frame's mean band powers every
  // bandHz (in dB against full scale when inDb, never below `silent`), its end points taken
  // from their neighbours (the one at 0 lowered by lowestDrop); then the levels at each bin
  // into binValues_ and at its mapped, stretched position into binReads_ (`silent` everywhere
  // when unvoiced synthesis is off).
  struct NoiseLevelForm {
    double bandHz;
    bool inDb;
    double lowestDrop;
    double silent;
  };
  void ReadNoiseLevels(const AnalysisFrame& frame, double pt, const NoiseLevelForm& form);
  // The unvoiced reshaping of the track road, on band levels in dB.
  void ReshapeUnvoicedDb(AnalysisFrame& frame, double pt);
  void SynthesizeTrackPulses(const Envelope* timeMap, const TrackChunk* track, const AnalysisFrame& source,
                             AnalysisFrame& out, double t, double f0, double pt);
  // The track road's output stage: the residual synthesis (with the comb) of the output
  // frame into the hop's spectrum, the inverse transform and overlap-add, the 16-bit hop and
  // the destinations.
  void SendTrackHop(AnalysisFrame* frame, double t, double f0, float rate, bool ownsFrame);
  // Where a frame bound for the output track gets its spectral envelope from its contents.
  void BuildOutputFrameEnvelope(AnalysisFrame& frame, uint32_t contents);
  AnalysisFrame trackSynthesisState_;  // the residual synthesis's state frame
  AnalysisFrame trackPolarFrame_;      // the output residual as levels (dB) and phases

  // Per pulse of the grain, padded to whole groups of kPulseLanes so that every pulse of a
  // bin rotates in one pass: its rotator and step, its weight where no cut or band factor
  // acts, its weight in the bin at hand, and its terms in the kBinGroup bins whose sums are
  // taken together (each in pulse order).
  static constexpr int32_t kPulseLanes = 4;
  static constexpr int32_t kPulseScratch = (kPulseCapacity + kPulseLanes - 1) / kPulseLanes * kPulseLanes;
  static constexpr int32_t kBinGroup = 4;
  std::vector<float> rotatorRe_;
  std::vector<float> rotatorIm_;
  std::vector<float> stepRe_;
  std::vector<float> stepIm_;
  std::vector<double> pulseLevels_;  // G times the pulse's gain, in double
  std::vector<float> pulseWeights_;
  std::vector<float> binWeights_;
  std::vector<float> termRe_;
  std::vector<float> termIm_;
  Envelope localLevel_;
  // Per bin of the frame being synthesised: the timbre map's source position (read by the
  // voiced, unvoiced and breath steps alike), and the breath step's divisor, which depends on
  // the bin count only.
  std::vector<double> mappedPositions_;
  // The timbre map mappedPositions_ was read from, and for how many bins (0: none, or no map).
  Envelope mapRead_;
  int32_t mappedCount_ = 0;
  // Each bin's frequency in Hz, for frequencyCount_ bins (0: none yet).
  std::vector<double> binFrequencies_;
  int32_t frequencyCount_ = 0;
  // Where the voiced step reads each bin's value: between source bin `bin` and the next (the
  // last bin at most), `fraction` of the way.
  struct SourceBin {
    int32_t bin;
    float fraction;
  };
  std::vector<SourceBin> sourceBins_;
  // Envelope values read for every bin in one walk (the breath's spectral shape, the shape
  // filter's gains, the unvoiced step's noise levels at the bins and at the positions it
  // reads them from), sized with mappedPositions_.
  std::vector<double> binValues_;
  std::vector<double> binPositions_;
  std::vector<double> binReads_;
  // The linear breath step's factors per bin, which depend on the bin count only: the breath
  // level's divisor, the low boost, the air rise's run and span, and the cut's scale and
  // divisor (a factor that does not act is 1). Made for breathBinCount_ bins (0: none yet).
  struct BreathBin {
    double divisor;
    double boost;
    double airRun;
    double airSpan;
    double cutScale;
    double cutDivisor;
  };
  void PrepareBreathBins(int32_t n);
  std::vector<BreathBin> breathBins_;
  int32_t breathBinCount_ = 0;
  // Room in every per-bin array for n bins.
  void SizeBinArrays(int32_t n);

  // The spectral transformation's steps and working envelopes, kept so that a frame
  // allocates nothing once they have grown: the inverse formant and timbre maps and the
  // map back from moved resonances, the pulse mode's phase curve, and the frame that
  // scratchFrame points at.
  struct TransformContext;
  void MapHarmonics(int32_t count, float f0, float f0t, const Envelope* timbreMap, const AnalysisFrame& frame,
                    std::vector<int32_t>& map) const;
  void MoveResonances(AnalysisFrame& frame, const Envelope* frequencyMap, const Envelope* timbreMap,
                      const Envelope* shapeFilter);
  void UpdatePhaseAccumulator(TransformContext& c);
  void AlignHarmonicPhases(TransformContext& c);
  void PushChoirEnvelope(const Envelope& spectralEnvelope, float f0);
  void SynthesizePulseSpectrum(TransformContext& c);
  void ExtendPulseTrain(const TransformContext& c);
  void SynthesizeHarmonicRegions(TransformContext& c);
  void MixRegion(const TransformContext& c, int32_t lo, int32_t hi, float fk);
  void AddLowBand(const TransformContext& c);
  void FillGaps(const TransformContext& c);
  Envelope inverseFormantMap_;
  Envelope inverseTimbreMap_;
  Envelope resonanceMapBack_;
  Envelope pulsePhaseCurve_;
  std::vector<ResonanceChunk*> movedResonances_;
  int32_t movedResonanceCount_ = 0;
  FrequencyLinks resonanceLinks_;
  float resonanceSplit_ = 0.0f;
  std::unique_ptr<AnalysisFrame> scratchFrameStorage_;
};
