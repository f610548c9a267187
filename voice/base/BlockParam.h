// The ids of the analysis settings a ParameterBlock holds, by name: envelope parameters below
// 64, scalar and string settings from 64 on. Only ids some stage reads or the processor
// writes are named; ParameterBlockTables holds every row.
#pragma once

#include <cstdint>

enum class BlockParam : uint32_t {
  // Envelope parameters, read at the analysis time of the frame.
  TrackingMode = 0,  // peak continuation: 0 off, 1 harmonic tracking, 2 free tracking
  WindowType = 1,
  UpperLimit = 2,  // Hz
  ActivityThreshold = 3,
  PeakLimit = 4,   // peaks the continuation guides and the engine keeps
  KeepPhases = 5,  // 0 frees the sinusoid phases of a finished frame
  ShortestTrack = 6,
  LongestGap = 7,
  Scoring = 8,
  FollowGain = 9,
  NextCandidate = 10,
  WindowPeriods = 11,  // envelope over pitch / 1000: periods in the analysis window
  MinPitch = 12,       // Hz
  DefaultPitch = 13,   // Hz, also the pitch of a frame whose pitch is fixed
  MaxPitch = 14,       // Hz
  MaxScore = 15,
  Unread16 = 16,  // written by the processor's configuration; no stage reads it
  HarmonicPull = 17,
  DeviationGain = 18,
  DeviationGuides = 19,
  EstimationOn = 20,  // 0: no pitch estimation, every frame gets the default pitch
  MaxLoudestFrequency = 22,
  ZeroCrossingLimit = 23,  // above 0 also switches on the level features
  QuietCrossingLimit = 24,
  LevelLimit = 25,
  EvenPattern = 26,
  IsolatedHarmonic = 27,
  HighBandTest = 28,
  WindowTypeByPitch = 29,  // envelope over pitch / 1000
  HarmonicWindow = 33,
  HarmonicWindowSlope = 34,
  StretchCurve = 35,
  SmoothingGain = 36,
  FixedWindow = 38,  // window length when the tracking mode is 2
  LowerLimit = 39,
  FreeWindow = 40,
  FreeWindowSlope = 41,
  SinusoidalMode = 42,
  CurveSize = 43,
  SinusoidFloor = 44,
  ResidualSource = 45,
  RemoveMean = 46,
  Loudest = 51,
  CopyPeaks = 52,
  BandPhase = 53,  // band phase features and their events
  EnvelopePruning = 56,
  ShapedProfile = 57,
  MajorKeyProfile = 58,
  MinorKeyProfile = 59,
  TwoBandProfile = 60,
  TemplateHarmonics = 61,
  ShapingGain = 62,
  ShapingCurve = 63,
  // Scalar and string settings.
  FrameRate = 64,       // frames per second, kept to whole hops of 44100 Hz
  SelectionStart = 65,  // fractions of the sound
  SelectionEnd = 66,
  EnvelopeSelector = 71,
  Ceiling = 72,
  LoudOn = 75,
  LoudOff = 76,
  CompactPeaks = 77,
  CompactResidual = 78,
  LevelsInDb = 79,
  LevelInterpolation = 80,
  CubicPhase = 81,
  LookBackEnabled = 82,
  LookBackDepth = 83,
  LookBackLowFactor = 84,
  LookBackHighFactor = 85,
  PeakTrackers = 86,
  WindowHops = 87,
  ZeroPadExponent = 88,
  SinusoidalWindowType = 89,
  MelBands = 90,
  ZeroPad = 91,
  WindowRecord = 92,
  PitchMode = 93,  // 0 pitch marks only, 1 pitch estimation only, 2 both
  WindowTable = 94,
  FixedPitchEnvelope = 95,
  StageWindow = 96,
  Unread97 = 97,  // written by the processor's configuration; no stage reads it
  MeasureHarmonics = 98,
  HarmonicRefinement = 99,
  ProfileSize = 100,
  ReferencePitch = 101,
  ProfileLow = 103,   // Hz
  ProfileHigh = 104,  // Hz
  PitchClassProfile = 105,
  VoiceFeatures = 109,
  HarmonicModel = 110,  // the autocorrelation road with its harmonic model
  RefinementOff = 111,
  BandResidualLevels = 112,
  BandsOnly = 113,  // the alternate step: mel bands only
};

// The number an id has in the block's tables and in any outside record.
constexpr uint32_t IdOf(BlockParam id) { return static_cast<uint32_t>(id); }
