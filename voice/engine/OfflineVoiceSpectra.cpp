// The offline transformation's voices of a voiced frame: the frame's peak envelope, the
// morph instruments (a recorded instrument note whose timbre a voice can take on, chosen by
// layer at each note start), the harmony voices' natural jitter, and each voice's spectrum
// from the spectral transformation, the lead into the channel accumulators and harmony
// voice k into slot k of the delay line.
//
// Allocates nothing once the engine's arrays exist (the envelopes keep their points); one
// thread at a time.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "voice/analysis/VoiceFeatureTables.h"
#include "voice/engine/OfflineFrame.h"
#include "voice/engine/OfflineSpectra.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/FrameOperations.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ParameterSet.h"

namespace offline_spectra {

namespace {
// A sinusoid level of exactly this marks an empty peak entry.
constexpr float kEmptyPeak = 10000.0f;

bool PeakUsable(const AnalysisFrame& frame, int32_t i) {
  return frame.peakFrequencies[static_cast<size_t>(i)] > 0.0f &&
         frame.peakMagnitudes[static_cast<size_t>(i)] != kEmptyPeak;
}

int32_t PeaksHeld(const AnalysisFrame& frame) {
  return std::min({frame.peakCount, static_cast<int32_t>(frame.peakFrequencies.size()),
                   static_cast<int32_t>(frame.peakMagnitudes.size())});
}

// A region bound's bin as an int: truncated, as a real peak's always is; a corrupt
// document's frequency that is not a number bounds nothing (-1), one far beyond the spectrum
// saturates.
int32_t RegionBin(double bin) {
  constexpr double kFar = 1 << 24;
  if (!(bin == bin)) return -1;
  return static_cast<int32_t>(std::clamp(bin, -kFar, kFar));
}

}  // namespace

void BuildPeakEnvelope(const AnalysisFrame& frame, Envelope& envelope, const PeakEnvelopeEnds& ends) {
  envelope.Reset();
  int32_t lowest = -1;
  int32_t highest = -1;
  const int32_t count = PeaksHeld(frame);
  for (int32_t i = 0; i < count; ++i) {
    if (!PeakUsable(frame, i)) continue;
    const float f = frame.peakFrequencies[static_cast<size_t>(i)];
    envelope.SetValue(f / kNyquist, frame.peakMagnitudes[static_cast<size_t>(i)]);
    if (lowest < 0 || f < frame.peakFrequencies[static_cast<size_t>(lowest)]) lowest = i;
    if (highest < 0 || f > frame.peakFrequencies[static_cast<size_t>(highest)]) highest = i;
  }
  const auto level = [&](int32_t i) { return frame.peakMagnitudes[static_cast<size_t>(i)]; };
  envelope.SetValue(1.0, ends.topFromPeak && highest >= 0 ? level(highest) + ends.topDrop : ends.topLevel);
  envelope.SetValue(0.0, lowest >= 0 ? level(lowest) + ends.lowDrop : ends.topLevel);
}

void PeakRegionBins(const AnalysisFrame& frame, int32_t n, double lastOffset, std::vector<int32_t>& out) {
  const int32_t count = std::min(PeaksHeld(frame), static_cast<int32_t>(out.size()));
  const double scale = (n - 1) / kNyquist;
  for (int32_t i = 0; i < count; ++i) {
    const float fi = frame.peakFrequencies[static_cast<size_t>(i)];
    if (fi <= 0.0f) {
      out[static_cast<size_t>(i)] = -1;
      continue;
    }
    int32_t j = i + 1;
    while (j < count && frame.peakFrequencies[static_cast<size_t>(j)] <= 0.0f) ++j;
    const double bin =
        j < count ? (fi + frame.peakFrequencies[static_cast<size_t>(j)]) / 2.0 * scale + 0.5 : fi * scale + lastOffset;
    out[static_cast<size_t>(i)] = RegionBin(bin);
  }
}

int32_t SpectrumBins(const AnalysisFrame& frame, int32_t limit) {
  return std::min({frame.residualCount, limit, static_cast<int32_t>(frame.residualMagnitudes.size()),
                   static_cast<int32_t>(frame.residualPhases.size())});
}

void AddSpectrum(const std::vector<float>& fromRe, const std::vector<float>& fromIm, int32_t n,
                 std::vector<float>& toRe, std::vector<float>& toIm) {
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    toRe[i] += fromRe[i];
    toIm[i] += fromIm[i];
  }
}

float FrameLevel(const AnalysisFrame& frame, float absent) {
  // The frame level is the sixth value of the feature block (its seventh word).
  constexpr int32_t kLevelFeature = 6;
  return frame.featureBlock ? frame.featureBlock->Value(kLevelFeature) : absent;
}

double Amplitude(double db) { return db <= -FLT_MAX ? 0.0 : 32768.0 * std::pow(10.0, db / 20.0); }

int32_t SteadyJitterLength() { return VoiceFeatures().patternLengths[kSteadyState]; }

double SteadyJitter(int32_t i) {
  const int32_t length = SteadyJitterLength();
  return VoiceFeatures().patterns[kSteadyState][((i % length) + length) % length];
}

}  // namespace offline_spectra

namespace {

// Frames below this level (dB) use no instrument.
constexpr float kInstrumentFloor = -70.0f;
constexpr float kMorphThreshold = 0.001f;
// From this morph amount on a voice sounds from the instrument's own frame.
constexpr float kFullMorph = 0.999f;
// The instrument envelope's ends lie this far below the outermost peaks (dB).
constexpr float kInstrumentEndDrop = -15.0f;
// The frame's envelope starts this far below its lowest peak (dB).
constexpr float kLowestPeakDrop = -3.0f;
// Region bins past the last peak: the frame's own and the instrument's.
constexpr double kFrameLastBin = 5.5;
constexpr double kInstrumentLastBin = 3.5;
// Outside 0.5 .. 2 the lead's ratio to the instrument frame restarts the note.
constexpr float kLowestInstrumentRatio = 0.5f;
constexpr float kHighestInstrumentRatio = 2.0f;
constexpr int32_t kJitterFrames = 10;

// Per instrument: its first layer, the layer count, the pitches (Hz) from which the second
// and the third layer take over, each layer's reference pitch, and the level offset (dB)
// against the frame's level of a voice made from it.
struct InstrumentRow {
  int32_t firstLayer;
  int32_t layerCount;
  float bounds[2];
  float reference[3];
  float levelOffset;
};
constexpr InstrumentRow kInstruments[VoiceEngine::kInstrumentCount] = {
    {0, 3, {253.4f, 837.7475f}, {220.0f, 554.0f, 932.33f}, 5.0f},
    {3, 3, {464.0f, 939.75f}, {263.0f, 531.0f, 1076.0f}, -12.0f},
    {6, 1, {0.0f, 0.0f}, {330.0f, 0.0f, 0.0f}, -5.0f},
};

// Parameters of the lead voice and of harmony voice k (group offsets).
// A voice's source, envelopes and region bins for the spectral transformation.
struct VoiceSpectrumSource {
  AnalysisFrame* source;
  Envelope* envelope;
  Envelope* second;
  const int32_t* bins;
  float gainOffset;
};

}  // namespace

void VoiceEngine::BuildBreathShape(double pitch) {
  Envelope& e = breathShapeEnvelope;
  e.Reset();
  e.SetValue(0.0, -90.0f);
  e.SetValue(pitch / kNyquist, -50.0f);
  e.SetValue(4.0 * pitch / kNyquist, -35.0f);
  e.SetValue(2000.0 / kNyquist, -10.0f);
  e.SetValue(1.0, 0.0f);
}

void VoiceEngine::FinishOfflineFrame(OfflineFrame& v) {
  if (v.p > 0.0) {
    RenderOfflineVoices(v);
    AddOfflineLayers(v);
  } else {
    ReshapeOfflineUnvoiced(v);
    for (VoicePhaseState& state : harmonyPhaseStates) state.targetPitchHistory.Push(0.0f);
  }
  RotateVoiceDelayLines(offline_spectra::SpectrumBins(*v.frame, kSpectrumLength));
}

void VoiceEngine::RenderOfflineVoices(OfflineFrame& v) {
  using namespace offline_spectra;
  AnalysisFrame& F = *v.frame;
  ParameterSet& set = *Parameters();
  const auto param = [&](SetParam id) { return static_cast<float>(set.GetValue(id, 0.0)); };
  const double p = v.p;
  const int32_t n = SpectrumBins(F, kSpectrumLength);
  const int32_t K = std::min(F.peakCount, static_cast<int32_t>(kNyquist / p));

  // 1. The frame's peak envelope.
  BuildPeakEnvelope(F, noiseLevelEnvelope, {false, kEmptyLevel, 0.0f, kLowestPeakDrop});

  // 2. Which voice uses which instrument.
  std::array<bool, kInstrumentVoices> on{};
  std::array<float, kInstrumentVoices> morph{};
  for (int32_t voice = 0; voice < kInstrumentVoices; ++voice) {
    on[static_cast<size_t>(voice)] = param(VoiceGroupParam(SetParam::LeadVoice, voice)) != 0.0f;
    morph[static_cast<size_t>(voice)] = param(VoiceGroupParam(SetParam::LeadVoice_MorphAmount, voice));
  }
  for (auto& row : instrumentFlags) row.fill(0);
  if (v.level >= kInstrumentFloor) {
    for (int32_t voice = 0; voice < kInstrumentVoices; ++voice) {
      if (!on[static_cast<size_t>(voice)] || morph[static_cast<size_t>(voice)] <= kMorphThreshold) continue;
      const int32_t i = static_cast<int32_t>(param(VoiceGroupParam(SetParam::LeadVoice_MorphInstrument, voice)));
      if (i >= 0 && i < kInstrumentCount) instrumentFlags[static_cast<size_t>(i)][static_cast<size_t>(voice)] = 1;
    }
  }

  // 3. The instruments. A voice using one sounds at the ratio frozen at the note start
  // (instrumentRatios); the spectral transformation takes the ratio along but does not read it.
  for (int32_t i = 0; i < kInstrumentCount; ++i) {
    const InstrumentRow& row = kInstruments[i];
    const auto& uses = instrumentFlags[static_cast<size_t>(i)];
    if (std::none_of(uses.begin(), uses.end(), [](int32_t u) { return u != 0; })) continue;
    bool layersPresent = true;
    for (int32_t l = 0; l < row.layerCount; ++l)
      layersPresent = layersPresent && instrumentLayers[static_cast<size_t>(row.firstLayer + l)] != nullptr;
    if (!layersPresent) continue;
    ProcessInstrument(i, v);
  }

  // 4. The frame's own region bins.
  PeakRegionBins(F, n, kFrameLastBin, peakRegionBins);

  // 5. The harmony voices' natural jitter, moving on one pattern entry every ten frames.
  const int32_t phase = frameCounter % kJitterFrames;
  for (int32_t k = 0; k < kHarmonyVoices; ++k) {
    if (!on[static_cast<size_t>(k + 1)]) continue;
    int32_t& c = voiceJitterCounters[static_cast<size_t>(k)];
    if (c == 0) c = 1;
    const double a = SteadyJitter(c - 1);
    const double b = SteadyJitter(c);
    v.harmony[static_cast<size_t>(k)] *= static_cast<float>(a + (b - a) * 0.1 * phase);
    if (phase == 0) c = (c + 1) % SteadyJitterLength();
  }

  // 6. Empty accumulators; the voice gain joins the level offset.
  std::fill_n(accumulatorRe.begin(), n, 0.0f);
  std::fill_n(accumulatorIm.begin(), n, 0.0f);
  const int32_t n2 = stereoOutput != 0 && v.reference != nullptr ? SpectrumBins(*v.reference, kSpectrumLength) : 0;
  if (n2 > 0) {
    std::fill_n(secondAccumulatorRe.begin(), n2, 0.0f);
    std::fill_n(secondAccumulatorIm.begin(), n2, 0.0f);
  }
  v.gainOffset = v.voiceGain > 0.0f ? v.gainOffset + 20.0f * std::log10(v.voiceGain) : kEmptyLevel;

  Envelope* shapeFilter = nullptr;
  set.GetEnvelope(SetParam::DbSineShapeFilter, &shapeFilter);
  const auto sourceFor = [&](int32_t voice) {
    VoiceSpectrumSource s{&F, &noiseLevelEnvelope, &spareEnvelope, peakRegionBins.data(), 0.0f};
    for (int32_t i = 0; i < kInstrumentCount; ++i) {
      if (instrumentFlags[static_cast<size_t>(i)][static_cast<size_t>(voice)] == 0) continue;
      const float m = morph[static_cast<size_t>(voice)];
      s = {&instrumentFrames[static_cast<size_t>(i)], &instrumentEnvelopes[static_cast<size_t>(i)],
           &instrumentEnvelopes2[static_cast<size_t>(i)], instrumentRegionBins[static_cast<size_t>(i)].data(), 0.0f};
      if (m < kFullMorph) {
        noiseLevelEnvelope.CopyTo(morphEnvelope);
        noiseLevelEnvelope.Morph(instrumentEnvelopes[static_cast<size_t>(i)], morphEnvelope, m, nullptr);
        s.envelope = &morphEnvelope;
        s.second = nullptr;
        if (voice == 0) s.source = &F;  // a harmony voice keeps the instrument's frame
      }
      const float o = v.level + kInstruments[i].levelOffset;
      const float sourceLevel = s.source == &F ? v.level : FrameLevel(*s.source, s.source->peakLevel);
      s.gainOffset = (1.0f - m) * (v.level - sourceLevel) + m * o;
      break;
    }
    return s;
  };

  // The transformation turns its source's peak phases: the first voice to use a source
  // takes them as they are, every later one a copy of them as analysed.
  std::array<bool, 1 + kInstrumentCount> sourceUsed{};
  const auto withSourcePhases = [&](AnalysisFrame& S, auto&& transform) {
    size_t slot = 0;
    while (slot < kInstrumentCount && &S != &instrumentFrames[slot]) ++slot;
    slot = slot < kInstrumentCount ? slot + 1 : 0;
    std::vector<float>& analysed = analysedPeakPhases[slot];
    if (!sourceUsed[slot]) {
      sourceUsed[slot] = true;
      analysed.assign(S.peakPhases.begin(), S.peakPhases.end());
      transform();
      return;
    }
    voicePeakPhases.assign(analysed.begin(), analysed.end());
    std::swap(S.peakPhases, voicePeakPhases);
    transform();
    std::swap(S.peakPhases, voicePeakPhases);
  };

  // 7. The lead voice.
  if (on[0]) {
    const VoiceSpectrumSource s = sourceFor(0);
    harmonicGainOffset = s.gainOffset;
    const float T = v.T;
    formantMap.Reset();
    formantMap.SetValue(0.0, 0.0f);
    if (s.source->GetPitchHz() > 0.0 && T < 1.0f) {
      // Lowering the pitch raises the map around 628 Hz and 3391 Hz.
      const float g = std::min(2.0f * (1.0f - T), 1.0f);
      formantMap.SetValue(0.014, 0.014f);
      formantMap.SetValue(0.0285, 0.0285f + 0.0044f * g);
      formantMap.SetValue(0.1538, 0.1538f + 0.006f * g);
      formantMap.SetValue(0.453, 0.453f);
    }
    formantMap.SetValue(1.0, 1.0f);
    Envelope* timbre = nullptr;
    set.GetEnvelope(SetParam::TimbreMapping, &timbre);
    // The instrument ratio and the second envelope travel with the call but are not read.
    withSourcePhases(*s.source, [&] {
      TransformSpectrum(static_cast<float>(s.source->GetPitchHz()), T, s.source, s.source, accumulatorRe.data(),
                        accumulatorIm.data(), s.envelope, v.whisper, v.robot, K, 0, &formantMap, timbre, shapeFilter,
                        v.gainOffset, v.breathiness, &leadPhaseAccumulator, previousRatio, -1, 0, s.bins,
                        v.timeOffset);
    });
  }

  // 8. The harmony voices, voice k into slot k of the delay line.
  for (int32_t k = 0; k < kHarmonyVoices; ++k) {
    const float H = v.harmony[static_cast<size_t>(k)];
    VoicePhaseState& state = harmonyPhaseStates[static_cast<size_t>(k)];
    if (H <= 0.0f || !on[static_cast<size_t>(k + 1)]) {
      state.targetPitchHistory.Push(0.0f);
      continue;
    }
    const VoiceSpectrumSource s = sourceFor(k + 1);
    harmonicGainOffset = s.gainOffset;
    const float gain = param(VoiceGroupParam(SetParam::LeadVoice_Gain, k + 1));
    const float g = gain > 0.0f ? 20.0f * std::log10(gain) + 6.0f * std::log2(H) : kEmptyLevel;
    transformedFrame.FreeContent(0xFFFFFFFFu, 0xFFFFFFFFu, 1);
    Envelope& map = voiceFrequencyMaps[static_cast<size_t>(k)];
    map.Reset();
    map.SetValue(0.0, 0.0f);
    map.SetValue(1.0, 1.0f);
    Envelope* timbre = nullptr;
    set.GetEnvelope(VoiceGroupParam(SetParam::TimbreMapping, k + 1), &timbre);
    SwapVoicePhaseState(state);
    targetPitchHistory.Push(static_cast<float>(p * H));
    withSourcePhases(*s.source, [&] {
      TransformSpectrum(static_cast<float>(s.source->GetPitchHz()), H, s.source, s.source,
                        voiceBufferRe[static_cast<size_t>(k)].data(), voiceBufferIm[static_cast<size_t>(k)].data(),
                        s.envelope, 0.0f, 0.0f, K, 0, &map, timbre, shapeFilter, g, 0.0f,
                        &voicePhaseAccumulators[static_cast<size_t>(k)], previousVoiceFactors[static_cast<size_t>(k)],
                        k, 0, s.bins, 0.0);
    });
    SwapVoicePhaseState(state);
  }

  // 9. The delay line's current slot sounds now.
  AddSpectrum(voiceBufferRe[0], voiceBufferIm[0], n, accumulatorRe, accumulatorIm);
  if (n2 > 0) AddSpectrum(secondVoiceBufferRe[0], secondVoiceBufferIm[0], n2, secondAccumulatorRe, secondAccumulatorIm);
}

void VoiceEngine::SwapVoicePhaseState(VoicePhaseState& state) {
  std::swap(previousHarmonicMap, state.previousHarmonicMap);
  std::swap(harmonicPhaseOffsets, state.harmonicPhaseOffsets);
  std::swap(peakPhaseSteps, state.peakPhaseSteps);
  std::swap(phaseAlignState, state.phaseAlignState);
  std::swap(phaseAlignHistory, state.phaseAlignHistory);
  std::swap(phaseAlignStable, state.phaseAlignStable);
  std::swap(alignTimeShift, state.alignTimeShift);
  std::swap(mapChangeShift, state.mapChangeShift);
  std::swap(lockedPhase, state.lockedPhase);
  std::swap(lockedPhasePrevious, state.lockedPhasePrevious);
  std::swap(lockedPhaseTime, state.lockedPhaseTime);
  std::swap(lockedPhaseTimePrevious, state.lockedPhaseTimePrevious);
  std::swap(residualMixLevel, state.residualMixLevel);
  std::swap(targetPitchHistory, state.targetPitchHistory);
}

void VoiceEngine::ResetHarmonyPhaseStates() {
  for (VoicePhaseState& state : harmonyPhaseStates) {
    std::fill(state.previousHarmonicMap.begin(), state.previousHarmonicMap.end(), -1);
    std::fill(state.harmonicPhaseOffsets.begin(), state.harmonicPhaseOffsets.end(), 0.0);
    std::fill(state.peakPhaseSteps.begin(), state.peakPhaseSteps.end(), 0.0);
    state.mapChangeShift = 0.0;
  }
}

void VoiceEngine::ProcessInstrument(int32_t i, OfflineFrame& v) {
  using namespace offline_spectra;
  const InstrumentRow& row = kInstruments[i];
  const auto& uses = instrumentFlags[static_cast<size_t>(i)];
  auto& ratios = instrumentRatios[static_cast<size_t>(i)];
  AnalysisFrame& frame = instrumentFrames[static_cast<size_t>(i)];
  int32_t& position = morphPositions[static_cast<size_t>(i)];
  const double p = v.p;
  const double target = v.T * p;  // the layer is chosen by the lead's target pitch
  const auto instrumentPitch = [&] { return frame.GetPitchHz(); };

  // One pass of the note start, the frame read and the lead's re-expression.
  const auto pass = [&](double leadFactor) {
    TrackChunk* layer = instrumentLayers[static_cast<size_t>(row.firstLayer)];
    int32_t l = 0;
    if (position == 0) {
      while (l + 1 < row.layerCount && target >= row.bounds[l]) ++l;
      layer = instrumentLayers[static_cast<size_t>(row.firstLayer + l)];
      if (i < 2) currentLayer[static_cast<size_t>(i)] = layer;
      const double reference = row.reference[l];
      if (uses[0] != 0) ratios[0] = leadFactor * p / reference;
      for (int32_t k = 0; k < kHarmonyVoices; ++k) {
        if (uses[static_cast<size_t>(k + 1)] != 0)
          ratios[static_cast<size_t>(k + 1)] = v.harmony[static_cast<size_t>(k)] * p / reference;
      }
    } else if (i < 2) {
      layer = currentLayer[static_cast<size_t>(i)];
    }
    // The note's frames are region 1 of the layer's track; the read wraps at its end.
    const RegionChunk* region = layer != nullptr && layer->GetRegionCount() > 1 ? layer->GetRegion(1) : nullptr;
    if (region != nullptr && region->GetFrameCount() > 0) {
      if (position >= region->GetFrameCount()) position = 0;
      region->GetFrame(position)->CopyContent(frame, 0xFFFFFFFFu, 0xFFFFFFFFu, 1);
      ++position;
    }
    BuildPeakEnvelope(frame, instrumentEnvelopes[static_cast<size_t>(i)],
                      {true, kEmptyLevel, kInstrumentEndDrop, kInstrumentEndDrop});
    // A frame without pitch leaves the factors as they are.
    if (uses[0] != 0 && instrumentPitch() > 0.0) v.T = static_cast<float>(p * v.T / instrumentPitch());
  };

  pass(v.callerT);
  if (i < 2 && uses[0] != 0 && quantizeOn == 0 &&
      (v.T > kHighestInstrumentRatio || v.T < kLowestInstrumentRatio)) {
    position = 0;
    pass(v.T);
  }
  if (instrumentPitch() > 0.0) {
    for (int32_t k = 0; k < kHarmonyVoices; ++k) {
      if (uses[static_cast<size_t>(k + 1)] == 0) continue;
      float& H = v.harmony[static_cast<size_t>(k)];
      H = static_cast<float>(p * H / instrumentPitch());
    }
  }
  PeakRegionBins(frame, SpectrumBins(*v.frame, kSpectrumLength), kInstrumentLastBin,
                 instrumentRegionBins[static_cast<size_t>(i)]);
  // The single-layer instrument sets the level by the lead's ratio to it.
  if (i == 2 && ratios[0] > 0.0) v.gainOffset = static_cast<float>(6.0 * std::log2(ratios[0]));
}
