// The ids of the transformation parameters a ParameterSet holds, by name: envelope parameters
// below 233, scalar and string settings from 233 on. The preset keys name theirs; the others
// are named after what the engine does with them. Some ids serve two stages (the note-onset
// bump of the offline pitch contour reads the residual-shape morph ids 38 and 39); such an id
// keeps the one name. Only ids the plug-in, the engine or the tool read or write are named;
// ParameterSetTables holds every row.
#pragma once

#include <cstdint>

enum class SetParam : uint32_t {
  // Analysis-domain envelopes, applied to a frame by the envelope stage.
  ContentSwitches = 0,  // bit 0 sinusoids, bit 1 residual, bit 2 time-domain waveform
  Gain = 1,
  SinusoidGain = 2,
  HarmonicCurveOff = 3,    // 1: no curve over the odd and even harmonics
  HarmonicCurveMorph = 4,  // 0 curve A, 1 curve B, between: their morph
  HarmonicCurveA = 5,
  HarmonicCurveB = 6,
  OddHarmonicFactor = 7,
  EvenHarmonicFactor = 8,
  ResidualGain = 9,
  ResidualSkipAtUnity = 10,  // leave the residual alone while both gains are 1
  ResidualCurveMorph = 11,
  ResidualCurveA = 12,
  ResidualCurveB = 13,
  HarmonicFrequencyCurve = 14,
  SinusoidShapeGain = 15,  // also the comb's pitch factor in the synthesis
  SinusoidShapeCurveA = 16,
  SinusoidShapeLevel = 17,
  SinusoidShapeEmphasis = 18,
  SinusoidShapeBoost = 19,
  FrequencyShift = 20,  // Hz
  SinusoidShapeCurveB = 21,
  PeakTremoloDepth = 22,  // percent
  PeakTremoloRate = 23,   // Hz
  PeakVibratoDepth = 24,  // percent
  PeakVibratoRate = 25,   // Hz
  ResidualTremoloDepth = 26,
  ResidualTremoloRate = 27,
  SecondTrackOn = 28,  // morph with, or fetch from, the second track
  SecondTrackFetchMode = 29,
  SecondTrackTimeMap = 30,
  MorphLevel = 31,
  MorphShape = 32,
  MorphShapeCurveA = 33,
  MorphShapeCurveB = 34,
  MorphPitch = 35,
  MorphFrequency = 36,
  MorphResidual = 37,
  MorphResidualShape = 38,   // also the note-onset bump switch of the offline pitch contour
  MorphResidualCurveA = 39,  // also the note-onset bump size in semitones
  MorphResidualCurveB = 40,
  MorphResidualPhase = 41,
  MorphWaveformLevel = 42,
  MorphWaveform = 43,
  FixedPitchOn = 44,
  FixedPitch = 45,
  PitchOffset = 46,
  PitchFactor = 47,  // also copy voice 0's extra pitch factor (see CopyVoice)
  HarmonicSnap = 48,
  FixedLevelOn = 49,
  FixedLevel = 50,
  LevelOffset = 51,
  FixedSecondLevelOn = 52,
  FixedSecondLevel = 53,
  SecondLevelOffset = 54,
  WaveformLevel = 55,
  FrequencyOffset = 56,
  PitchShift = 57,
  WarpTargetCentre = 58,
  WarpTargetWidth = 59,
  WarpSourceCentre = 60,
  WarpSourceWidth = 61,
  WarpBandCurve = 62,
  WarpShiftBelow = 63,
  WarpShiftAbove = 64,
  NearestPoint = 65,
  HarmonicFillCount = 66,
  HarmonicFillSlope = 67,
  HarmonicFillOffset = 68,
  ResidualComb = 69,  // the time-domain comb over the residual
  DirectMix = 70,
  DirectSmoothing = 71,
  MorphTilt = 72,
  MorphOctaveMode = 73,
  RelativeLevel = 74,  // below 0: the second level and the waveform level follow the level
  PhaseRules = 75,     // 0: no phase rules, the synthesis draws the phases
  KeepPhases = 76,     // 0: the frame's analysed phases are dropped
  PhaseJitter = 77,
  HarmonicReset = 78,  // harmonic frequencies from the pitch
  PhaseSplit = 79,     // Hz between the low and the high phase curve
  LowPhaseOn = 80,
  LowPhaseCurve = 81,  // radians over f / 22050
  HighPhaseOn = 82,
  HighPhaseCurve = 83,
  PhaseCrossfade = 84,
  SnapToFrames = 85,  // frames read on the track's frame grid
  SecondTrackForVoicedOnly = 86,
  // Copy voice 0; voices 1 and 2 follow 5 ids apart (CopyVoiceParam).
  CopyVoice = 87,
  CopyVoice_Gain = 88,
  CopyVoice_Pitch = 89,
  CopyVoice_Enable = 90,
  CopyVoice_Keep = 91,
  FlattenEnvelope = 102,
  DbSineShapeFilter = 103,
  SecondEnvelopeFilter = 104,
  PitchBlend = 105,
  TimeStretch = 108,  // track time per output time
  SecondEnvelopeWarp = 143,
  // Voice envelopes; the preset keys name most of them.
  VibratoRemove = 146,
  VibratoAdd = 147,
  VibratoDepth = 148,
  VibratoFreq = 149,
  VibratoTremolo = 150,
  VoiceGain = 151,
  Hoarseness = 153,
  LiveSwitch = 154,  // set on by the processor's configuration
  Whisper = 155,
  Robotizer = 156,
  Breathiness = 157,
  Nasality = 163,
  PitchQuantize = 164,
  Morph = 165,
  SynthUnvoiced = 166,
  Key = 167,
  Chord = 168,
  ChordMode = 169,
  SubHarmonicRoughness = 175,
  HalfRoughness = 176,
  PitchSmoothing = 178,
  ResidualMix = 180,
  Alien = 181,
  PitchLock = 182,  // holds the output pitch near 60 Hz
  // The lead voice; the four harmony voices follow 10 ids apart (VoiceGroupParam).
  LeadVoice = 183,
  LeadVoice_PitchTransposition = 184,
  LeadVoice_Gain = 185,
  LeadVoice_Delay = 186,
  TimbreMapping = 187,
  LeadVoice_Panning = 188,
  LeadVoice_MorphAmount = 189,
  LeadVoice_MorphInstrument = 190,
  LeadVoice_Note = 191,
  // Scalar and string settings.
  OutputFileName = 233,
  SampleRate = 234,   // Hz
  OutputStart = 235,  // s
  SourceStart = 236,  // s
  SourceEnd = 237,    // s
  SecondSourceStart = 238,
  SecondSourceEnd = 239,
  SinusoidShapeSwitch = 240,
  SecondTrackAllowed = 243,  // the morph mode and the second track may be used
  SoundFileRead = 244,
  WindowType = 245,
  ZeroPadFactor = 246,
  FrameSize = 247,  // analysis frame size and hop in samples
  Overlap = 248,
  OutputFlags = 250,          // bit 0 sound files, bit 1 preview player, bit 2 record
  UnvoicedUnstretched = 252,  // unvoiced frames move on whole frame periods
  UseModelDocument = 254,
  LoadModelData = 263,
  PulseSynthesis = 264,  // pulse synthesis, and a rectangular analysis window
  Choir = 265,
  SecondOutput = 266,  // 0: output 2 copies output 1
};

// The number an id has in the set's tables and in any outside record.
constexpr uint32_t IdOf(SetParam id) { return static_cast<uint32_t>(id); }

// The same field of voice group g: 0 the lead voice, 1..4 the harmony voices.
constexpr SetParam VoiceGroupParam(SetParam leadVoiceField, int32_t group) {
  return static_cast<SetParam>(IdOf(leadVoiceField) + 10 * static_cast<uint32_t>(group));
}

// The same field of copy voice j (0..2); PitchFactor gives a copy voice's extra pitch factor.
constexpr SetParam CopyVoiceParam(SetParam firstVoiceField, int32_t voice) {
  return static_cast<SetParam>(IdOf(firstVoiceField) + 5 * static_cast<uint32_t>(voice));
}
