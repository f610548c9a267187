/*
 * Builds and tears down a voice synthesis engine from a ParameterSet. The constructor reads the
 * settings, sizes the buffers, optionally loads choir, breath and whisper data from files, and
 * then opens the outputs. The order matters: the second-output and choir settings steer the
 * allocation steps, and the outputs copy the sample rate and frame period. A data file that does
 * not load does not stop construction; the engine carries on with that piece empty or null. The
 * bits in outputFlags and the previewEnabled field record which outputs are in use, and the
 * destructor relies on them.
 */
#include "voice/engine/VoiceEngine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/crt/Random.h"
#include "voice/engine/DataFilePath.h"
#include "voice/model/EngineLog.h"
#include "voice/model/GenericTrack.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/UnitConversions.h"
#include "voice/model/WavePlayer.h"
#include "voice/base/ChunkStream.h"
#include "voice/base/ParameterSet.h"
#include "voice/base/Numbers.h"

namespace {

// Used as plus and minus this value, as the range of the general working envelopes.
constexpr float kWideRange = 20000.0f;
constexpr float kBreathCurveMin = -100.0f;
constexpr float kBreathCurveMax = 50.0f;
// Output buffers hold this many seconds of one pitch period beyond two frames.
constexpr double kLowestPitchHz = 60.0;
// A resampled choir envelope ends this many dB below its neighbouring points.
constexpr float kChoirEnvelopeEndDrop = 5.0f;
constexpr float kChoirEnvelopeRange = 20000.0f;
constexpr float kPhaseJitterStep = 0.0125f;
// Half of 32767, so that (r - midpoint) / midpoint maps a draw of 0 to -1 and a draw of 32767 to
// 1.
constexpr double kRandomMidpoint = 16383.5;

// Passes 0.0 as the fallback value and truncates, so a fractional setting such as 0.5 counts as
// off wherever the result is compared with 0.
int32_t Setting(const ParameterSet& set, SetParam id) { return Trunc(set.GetValue(id, 0.0)); }

// The one place that fixes the shared point-array setup; callers vary only the interpolation and
// the value range.
void ConfigurePoints(Envelope& e, EnvelopeInterpolation interpolation, float min, float max) {
  e.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, interpolation, min, max, 0.0f, 1, false, false);
}

// Reads one chunk from the start of a file into the object; false when the file does not
// open or the chunk does not read.
bool ReadChunkFile(const std::string& path, ChunkObject& object) {
  if (path.empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  ChunkStream stream(file, 0);
  // The result is kept so that the file is closed on success and on failure alike. After a failure
  // the object's content should not be relied on: LoadModelData empties whisperFrame for that
  // reason.
  const ChunkResult result = object.Read(stream);
  std::fclose(file);
  return result == ChunkResult::kOk;
}

// The frame list of the first region of a document's first track, or null.
FrameList* FirstRegionFrames(const SmsDocument& document) {
  TrackChunk* track = document.GetTrack(0, 0);
  // A track without regions counts as having no frames. Callers store the returned pointer beside
  // the document it came from, so the two must be replaced together.
  if (track == nullptr || track->GetRegionCount() < 1) return nullptr;
  return track->GetRegion(0);
}

// Only a file that cannot be opened counts as a failure. Any other load result returns true, so a
// caller still has to check that the document yields frames.
bool LoadDocument(const std::string& path, SmsDocument& document) {
  return !path.empty() && document.Load(path.c_str(), false, nullptr) != ChunkResult::kCannotOpen;
}

}  // namespace

// settings must not be null, since it is dereferenced at once. fftSize, frameSize and maxPeaks are
// used below without being set here, so they must be in place once the base constructor has run.
// soundOut and secondSoundOut work in both directions: they can supply a chunk or receive a new
// one.
VoiceEngine::VoiceEngine(ParameterSet* settings, SmsDocument* recordDocument, SoundChunk** soundOut, void*,
                         SoundChunk** secondSoundOut)
    : SpectralAnalyzer(settings) {
  ParameterSet& set = *settings;
  // Half the padding factor, truncated: a factor of 4 gives 2 and a factor of 3 gives 1.
  envelopeStage.Init(settings, Trunc(set.GetValue(SetParam::ZeroPadFactor, 0.0) * 0.5));

  // The pulse arrays are sized only when pulse synthesis is on; otherwise they keep their initial
  // state, so pulse code must depend on hasPulseTrain.
  if (Setting(set, SetParam::PulseSynthesis) != 0) {
    hasPulseTrain = true;
    pulseCapacity = kPulseCapacity;
    pulseTimes.assign(kPulseCapacity, 0.0);
    pulseGains.assign(kPulseCapacity, 0.0f);
    pulseBandFactors.assign(kPulseCapacity, 0.0f);
    pulseAux.assign(kPulseCapacity, 0.0);
    for (std::vector<float>* scratch : {&rotatorRe_, &rotatorIm_, &stepRe_, &stepIm_, &pulseWeights_, &binWeights_}) {
      scratch->assign(kPulseScratch, 0.0f);
    }
    pulseLevels_.assign(kPulseScratch, 0.0);
    termRe_.assign(kPulseScratch * kBinGroup, 0.0f);
    termIm_.assign(kPulseScratch * kBinGroup, 0.0f);
  }

  voicingResetBlock.assign(kVoicingResetWords, 0);
  ConfigurePoints(breathGainCurve, EnvelopeInterpolation::Linear, kBreathCurveMin, kBreathCurveMax);
  ConfigurePoints(breathShapeEnvelope, EnvelopeInterpolation::Linear, kBreathCurveMin, kBreathCurveMax);
  voiceBufferCount = kVoiceBufferCount;
  // Read before the model block below, because AllocateTransformArrays tests stereoOutput to
  // decide whether the second set of arrays is needed.
  stereoOutput = Setting(set, SetParam::SecondOutput);
  choirEnabled = Setting(set, SetParam::Choir);

  const bool loadModel = Setting(set, SetParam::LoadModelData) != 0;
  if (loadModel) {
    // Envelopes and arrays are prepared before any file is read. Without the model setting none of
    // this block runs, so the transform arrays, choir and breath data stay unprepared.
    ConfigureWorkingEnvelopes();
    AllocateTransformArrays();
    if (choirEnabled != 0) BuildChoir();
    LoadModelData();
    previousHarmonicMap.assign(static_cast<size_t>(maxPeaks), -1);
    breathNoiseFrame = std::make_unique<AnalysisFrame>();
    breathSpectrum.assign(static_cast<size_t>(fftSize), 0.0f);
    breathAccumulator.assign(static_cast<size_t>(2 * frameSize), 0.0f);
  }

  jitterSequence = 0;
  engineLog = std::make_unique<EngineLog>();
  sampleRate = Setting(set, SetParam::SampleRate);
  frameCounter = 0;
  envelopeStage.hopSize = frameSize;
  // A sample rate of zero or less gives a period of 0 instead of a division by zero. With 441
  // samples per frame at 44100 Hz the period is 0.01 seconds.
  framePeriod = sampleRate > 0 ? static_cast<double>(frameSize) / sampleRate : 0.0;
  // Room for the two frames the overlap-add reads, even with a padding below 2.
  outputSpectrum.assign(static_cast<size_t>(std::max(fftSize, 2 * frameSize)), 0.0f);
  outputSamples16.assign(static_cast<size_t>(std::max(fftSize / 2, frameSize)), 0);
  // One period of the lowest pitch plus two frames. At 44100 Hz with 256-sample frames that is 735
  // + 512 = 1247 samples.
  timeDomainLength = Trunc(sampleRate / kLowestPitchHz + 2.0 * frameSize);
  timeDomainBuffer.assign(static_cast<size_t>(std::max(timeDomainLength, 0)), 0.0f);
  outputAccumulator.assign(static_cast<size_t>(2 * frameSize), 0.0f);
  // A frame's residual has the transform's bins: the live synthesis then never allocates.
  SizeBinArrays(fftSize / 2 + 1);
  if (stereoOutput != 0) {
    secondSpectrum.assign(static_cast<size_t>(fftSize), 0.0f);
    secondAccumulator.assign(static_cast<size_t>(2 * frameSize), 0.0f);
    // Takes its length from outputSamples16, which must therefore be sized first.
    secondSamples16.assign(outputSamples16.size(), 0);
  }
  outputPosition = 0;
  // Only the low eight bits of the setting survive the cast. This has to precede OpenOutputs,
  // which tests the bits and clears those for a sound or track output it could not set up.
  outputFlags = static_cast<uint8_t>(Setting(set, SetParam::OutputFlags));
  OpenOutputs(recordDocument, soundOut, secondSoundOut);

  for (VoiceState& v : voiceState) v = VoiceState{};
  BuildPhaseJitter();
  localLevel_.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -kWideRange,
                        kWideRange, 0.0f, 1, false, false);
}

VoiceEngine::~VoiceEngine() {
  // Playback is stopped before the player is destroyed, and only if the preview really opened: the
  // flag alone does not show that, since a failed open leaves it set.
  if ((outputFlags & kPreviewFlag) != 0 && previewEnabled != 0 && previewPlayer) previewPlayer->Stop(1);
  previewPlayer.reset();
  // OpenOutputs marks the chunk as shared even when it creates it, because the caller receives the
  // pointer through soundOut. Deleting a shared chunk here would leave the caller with a dangling
  // pointer.
  if (soundOutputShared == 0) delete soundOutput;
}

// Prepares the envelopes and also resets the note and harmony state. The -1 values mark entries
// that hold no note, target or ratio yet, so the first real value differs from them.
void VoiceEngine::ConfigureWorkingEnvelopes() {
  for (Envelope* e : {&morphEnvelope, &spareEnvelope}) {
    ConfigurePoints(*e, EnvelopeInterpolation::Cubic, -kWideRange, kWideRange);
  }
  for (auto* group : {&instrumentEnvelopes, &instrumentEnvelopes2}) {
    for (Envelope& e : *group) ConfigurePoints(e, EnvelopeInterpolation::Cubic, -kWideRange, kWideRange);
  }
  ConfigurePoints(formantMap, EnvelopeInterpolation::Linear, -kWideRange, kWideRange);
  for (Envelope& e : voiceFrequencyMaps) ConfigurePoints(e, EnvelopeInterpolation::Linear, -kWideRange, kWideRange);
  previousRatio = -1.0f;
  for (int32_t c = 0; c < engine_tables::kChordCount; ++c) {
    chordNoteCounts[static_cast<size_t>(c)] = engine_tables::kChords[c].noteCount;
    // Copies the full row of kMaxChordNotes offsets whatever the chord's size, so readers must
    // stop at chordNoteCounts.
    std::copy_n(engine_tables::kChords[c].offsets, engine_tables::kMaxChordNotes,
                chordNotes[static_cast<size_t>(c)].begin());
  }
  quantizedNote = -1;
  noteGlideCount = 0;
  previousNote = -1;
  noteTargetHz = -1.0f;
  harmonyNotes.fill(-1);
  harmonyCounts.fill(0);
  harmonyPreviousNotes.fill(-1);
  harmonyTargets.fill(-1.0f);
  for (int32_t k = 0; k < kHarmonyVoices; ++k) harmonyRecords[static_cast<size_t>(k)] = HarmonyRecord{-1.0, -1.0, 0.0, k};
}

// Spectrum arrays have the fixed length kSpectrumLength, while per-peak arrays follow maxPeaks.
// Maps filled with -1 start with no entry assigned, which 0 could not express because it is a
// valid index.
void VoiceEngine::AllocateTransformArrays() {
  const size_t peaks = static_cast<size_t>(maxPeaks);
  binWritten.assign(kSpectrumLength, 0);
  harmonicPhaseOffsets.assign(peaks, 0.0);
  peakPhaseSteps.assign(peaks, 0.0);
  harmonicMap.assign(peaks, 0);
  previousHarmonicMap.assign(peaks, -1);
  regionPeakMap.assign(peaks, 0);
  contourPeakValues.assign(peaks, 0.0f);
  peakScratch.assign(peaks, 0.0f);
  peakRegionBins.assign(peaks, 0);
  for (std::vector<int32_t>& bins : instrumentRegionBins) bins.assign(peaks, -1);
  for (auto* a : {&transformReal, &transformImag, &accumulatorRe, &accumulatorIm}) a->assign(kSpectrumLength, 0.0f);
  voiceBufferRe.assign(kVoiceBufferCount, std::vector<float>(kSpectrumLength, 0.0f));
  voiceBufferIm.assign(kVoiceBufferCount, std::vector<float>(kSpectrumLength, 0.0f));
  // The second set mirrors the first and exists only with the second output on, so code that
  // touches it must test stereoOutput.
  if (stereoOutput != 0) {
    secondAccumulatorRe.assign(kSpectrumLength, 0.0f);
    secondAccumulatorIm.assign(kSpectrumLength, 0.0f);
    secondVoiceBufferRe.assign(kVoiceBufferCount, std::vector<float>(kSpectrumLength, 0.0f));
    secondVoiceBufferIm.assign(kVoiceBufferCount, std::vector<float>(kSpectrumLength, 0.0f));
  }
  ConfigurePoints(noiseLevelEnvelope, EnvelopeInterpolation::Linear, -kWideRange, kWideRange);
  targetPitchHistory = ShiftRegister{};
  for (VoicePhaseState& state : harmonyPhaseStates) {
    // The whole state is replaced first, which also drops its vectors; sizing them before this
    // line would be undone.
    state = VoicePhaseState{};
    state.previousHarmonicMap.assign(peaks, -1);
    state.harmonicPhaseOffsets.assign(peaks, 0.0);
    state.peakPhaseSteps.assign(peaks, 0.0);
  }
  // Reserves capacity but leaves the size at 0, so up to maxPeaks phases can be appended later
  // without reallocating.
  for (std::vector<float>& phases : analysedPeakPhases) phases.reserve(peaks);
  voicePeakPhases.reserve(peaks);
  smoothingHistory = ShiftRegister{};
  levelHistory = ShiftRegister{};
  peakLimit = maxPeaks;
}

void VoiceEngine::BuildChoir() {
  choirEnvelopes.clear();
  for (int32_t i = 0; i < kChoirEnvelopeCount; ++i) choirEnvelopes.push_back(std::make_unique<Envelope>());
  for (int32_t m = 0; m < engine_tables::kChoirModelCount; ++m) {
    LoadChoirModel(choirModels[static_cast<size_t>(m)], engine_tables::kChoirModels[m]);
  }
  for (int32_t v = 0; v < engine_tables::kChoirVoiceCount; ++v) {
    std::vector<double>& phases = choirPhases[static_cast<size_t>(v)];
    phases.assign(static_cast<size_t>(maxPeaks), 0.0);
    // Voice 0 keeps all its phases at zero; the other voices share the pattern below.
    if (v == 0) continue;
    for (int32_t k = 0; k < maxPeaks; ++k) {
      // The phase grows with the square of the peak index and is then reduced to one turn. For k =
      // 3 the value is 12 * pi / 5 = 2.4 pi, and taking off one turn leaves 0.4 pi. The 1.0 keeps
      // the product in floating point.
      const double value = k * (k + 1.0) * std::numbers::pi / 5.0;
      phases[static_cast<size_t>(k)] = value - std::trunc(value / kTwoPi) * kTwoPi;
    }
  }
  choirVoices = std::vector<ChoirVoice>(engine_tables::kChoirVoiceCount);
  for (int32_t v = 0; v < engine_tables::kChoirVoiceCount; ++v) {
    const engine_tables::ChoirVoiceRow& row = engine_tables::kChoirVoices[v];
    ChoirVoice& voice = choirVoices[static_cast<size_t>(v)];
    voice.gain = row.gain;
    voice.left = row.left;
    voice.right = row.right;
    voice.outputPair = row.outputPair;
    voice.detune = row.detune;
    voice.pitchDelay = row.pitchDelay;
    voice.pitchSpan = row.pitchSpan;
    voice.envelopeDelay = row.envelopeDelay;
    voice.envelopeSpan = row.envelopeSpan;
    ConfigurePoints(voice.warp, EnvelopeInterpolation::Linear, 0.0f, 1.0f);
    for (int32_t i = 0; i < row.warpPointCount; ++i) {
      // Both axes are divided by kNyquist to fit the 0 to 1 range configured above, so a frequency
      // of half kNyquist becomes 0.5.
      voice.warp.SetValue(row.warp[i].fromHz / kNyquist, static_cast<float>(row.warp[i].toHz / kNyquist));
    }
  }
}

// Frames and envelope load independently: a document that fails leaves frames null but the
// envelope is still read, and a missing envelope file returns with the frames kept.
void VoiceEngine::LoadChoirModel(ChoirModel& model, const engine_tables::ChoirModelRow& row) {
  model.firstFrame = row.firstFrame;
  model.lastFrame = row.lastFrame;
  model.pitch = row.pitchHz;
  model.frames = nullptr;
  if (LoadDocument(DataFilePath(row.documentFile), model.document)) {
    // lastFrame is an index, so the count must exceed it: a last frame of 100 needs at least 101
    // frames.
    FrameList* frames = FirstRegionFrames(model.document);
    // The choir reads frames up to the model's last one: a shorter model is dropped.
    if (frames != nullptr && frames->GetFrameCount() > row.lastFrame) model.frames = frames;
  }
  Envelope loaded;
  if (!ReadChunkFile(DataFilePath(row.envelopeFile), loaded)) return;
  // Resampled at the model pitch's harmonics, with ends a little below their neighbours.
  Envelope resampled;
  loaded.CopyTo(resampled);
  resampled.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Cubic,
                      -kChoirEnvelopeRange, kChoirEnvelopeRange, 0.0f, 1, false, false);
  // Counts the harmonics up to kNyquist, so no sample position passes 1. If kNyquist were 22050, a
  // pitch of 220 Hz would give 100. The pitch in the row must be above zero.
  const int32_t harmonics = Trunc(kNyquist / row.pitchHz);
  for (int32_t i = 1; i <= harmonics; ++i) {
    const double x = i * static_cast<double>(row.pitchHz) * (1.0 / kNyquist);
    resampled.SetValue(x, static_cast<float>(loaded.GetValue(x)));
  }
  const int32_t n = resampled.GetCount();
  // With fewer than three points there is no inner neighbour to take the end values from, so the
  // ends are left alone. A neighbour at -20 gives an end at -25.
  if (n >= 3) {
    resampled.SetValue(0.0, resampled.GetPoint(1).y - kChoirEnvelopeEndDrop);
    resampled.SetValue(1.0, resampled.GetPoint(n - 2).y - kChoirEnvelopeEndDrop);
  }
  resampled.CopyTo(model.envelope);
}

void VoiceEngine::LoadModelData() {
  Envelope levelDb;
  if (ReadChunkFile(DataFilePath(kBreathLevelFile), levelDb)) SetBreathLevel(levelDb);
  // The older document is tried only when the first cannot be opened; one that opens but holds no
  // frames does not trigger the fallback. Either way the next step checks for frames.
  if (!LoadDocument(DataFilePath(kBreathDocumentFile), breathDocument)) {
    LoadDocument(DataFilePath(kOldBreathDocumentFile), breathDocument);
  }
  SetBreathDocumentFrames();
  if (!ReadChunkFile(DataFilePath(kWhisperFrameFile), whisperFrame)) {
    // Clears whatever a failed read may have left in the frame.
    whisperFrame.FreeContent(0xFFFFFFFFu, 0xFFFFFFFFu, 0);
  }
}

// Keeps breathFrames and breathLoop in step: without frames the loop is cleared, so it cannot go
// on using an earlier document. Otherwise the result is that of loading the loop.
bool VoiceEngine::SetBreathDocumentFrames() {
  breathFrames = FirstRegionFrames(breathDocument);
  if (breathFrames == nullptr) {
    breathLoop.Clear();
    return false;
  }
  return SetBreathFrames(breathFrames->GetFrames(), breathFrames->GetFrameCount());
}

// Keeps the decibel envelope as given and builds a second one in linear amplitude from its points.
// An envelope that is not in a point mode has no points to convert, so it is marked unusable.
void VoiceEngine::SetBreathLevel(const Envelope& levelDb) {
  breathBinCount_ = 0;
  levelDb.CopyTo(breathLevelDb);
  ConfigurePoints(breathLevel, EnvelopeInterpolation::Linear, 0.0f, FLT_MAX);
  bool usable = false;
  if (levelDb.GetMode() == EnvelopeMode::PointArray || levelDb.GetMode() == EnvelopeMode::PointList) {
    for (int32_t i = 0; i < levelDb.GetCount(); ++i) {
      const EnvelopePoint& p = levelDb.GetPoint(i);
      // A point that is not finite, or is at or below kNoLevel, becomes amplitude 0 instead of
      // going through the conversion. One real level is enough to make the whole envelope usable.
      const bool level = std::isfinite(p.y) && p.y > kNoLevel;
      usable = usable || level;
      breathLevel.SetValue(p.x, level ? DbToAmplitude(p.y) : 0.0f);
    }
  }
  breathLevelUsable = usable;
}

bool VoiceEngine::SetBreathFrames(const AnalysisFrame* const* frames, int32_t count) {
  return breathLoop.Load(frames, count, frameSize);
}

void VoiceEngine::OpenOutputs(SmsDocument* recordDocument, SoundChunk** soundOut, SoundChunk** secondSoundOut) {
  ParameterSet& set = *Parameters();
  if ((outputFlags & kSoundOutputFlag) != 0) {
    std::unique_ptr<char[]> name;
    const bool named = set.GetString(SetParam::OutputFileName, name) == ParameterResult::kOk && name && name[0] != 0;
    // With nowhere to hand the chunk back, sound output is switched off.
    if (soundOut == nullptr) {
      outputFlags &= static_cast<uint8_t>(~kSoundOutputFlag);
    } else if (named && *soundOut != nullptr) {
      // A file name together with a supplied chunk means the caller's own chunk is used and
      // opened. For writing, the sample rate is set before the open; for reading it is left
      // untouched.
      soundOutput = *soundOut;
      soundOutputShared = 1;
      SoundResult result;
      if (Setting(set, SetParam::SoundFileRead) == 0) {
        soundOutput->SetSampleRate(sampleRate);
        result = soundOutput->OpenForWrite();
      } else {
        result = soundOutput->OpenForRead(0);
      }
      if (result != SoundResult::kOk) {
        // Only the engine's pointer is dropped; the caller's chunk remains in *soundOut.
        soundOutput = nullptr;
        outputFlags &= static_cast<uint8_t>(~kSoundOutputFlag);
      }
    } else {
      // A new chunk is made when there is no file name or no supplied chunk. It is handed out
      // through *soundOut and not opened on a file here.
      soundOutputShared = 1;
      soundOutput = new SoundChunk();
      soundOutput->SetSampleRate(sampleRate);
      *soundOut = soundOutput;
    }
    // The second chunk depends on the first: if the first output failed or is off,
    // secondSoundOutput is not set here.
    if (soundOutput != nullptr && stereoOutput != 0 && secondSoundOut != nullptr) {
      if (*secondSoundOut == nullptr) {
        *secondSoundOut = new SoundChunk();
        (*secondSoundOut)->SetSampleRate(sampleRate);
      }
      secondSoundOutput = *secondSoundOut;
    }
  }
  if ((outputFlags & kPreviewFlag) != 0) OpenPreview(std::make_unique<WavePlayer>());
  outputTrack = nullptr;
  if ((outputFlags & kTrackFlag) != 0) {
    GenericTrack* generic = recordDocument != nullptr ? recordDocument->AddGenericTrack(-1) : nullptr;
    outputTrack = generic != nullptr ? generic->AddTrack(-1) : nullptr;
    if (outputTrack == nullptr) {
      // Clearing the flag covers a null recordDocument as well as a track that could not be added,
      // so a set flag means outputTrack is valid.
      outputFlags &= static_cast<uint8_t>(~kTrackFlag);
    } else {
      generic->layout = 1;
      outputTrack->sampleRate = static_cast<float>(sampleRate / 2);
      outputTrack->framePeriod = framePeriod;
      outputTrack->zeroPadFactor = static_cast<float>(set.GetValue(SetParam::ZeroPadFactor, 0.0));
      outputTrack->AddRegion(new RegionChunk(), -1);
    }
  }
}

// Takes ownership of the player and replaces any earlier one. Returns 1 for a null player,
// otherwise the result of Open, where 0 means success. After a failed open the player is kept but
// previewEnabled stays 0.
int32_t VoiceEngine::OpenPreview(std::unique_ptr<WavePlayer> player) {
  previewPlayer = std::move(player);
  previewEnabled = 0;
  if (!previewPlayer) return 1;
  previewPlayer->AllocBuffers(frameSize, kPreviewBuffers);
  const int32_t result = previewPlayer->Open(sampleRate);
  previewEnabled = result == 0 ? 1 : 0;
  return result;
}

// Fills the envelope with random phase offsets between -g and g, where g is the setting; a setting
// of 0 gives a flat zero curve.
void VoiceEngine::BuildPhaseJitter() {
  ConfigurePoints(phaseJitter, EnvelopeInterpolation::Linear, static_cast<float>(-std::numbers::pi),
                  static_cast<float>(std::numbers::pi));
  const double g = Parameters()->GetValue(SetParam::PhaseJitter, 0.0);
  for (int32_t k = 0; k < kPhaseJitterPoints; ++k) {
    // Takes one draw per point from the crt generator, so changing the number of points also
    // shifts the sequence for later users of that generator. Points lie 0.0125 apart, which puts
    // point 80 at 1.0.
    const double r = crt::rand();
    phaseJitter.SetValue(k * static_cast<double>(kPhaseJitterStep),
                         static_cast<float>((r - kRandomMidpoint) / kRandomMidpoint * g));
  }
}
