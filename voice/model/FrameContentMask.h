// The 64-bit content mask of an AnalysisFrame: a content is present exactly when its bit is
// set, and allocation, release, copying and storage all go by these bits. Bits 0-31 form the
// low word, 32-63 the high word; the operations take the two words apart.
#pragma once

#include <cstdint>

using FrameContentMask = uint64_t;

struct FrameContent {
  static constexpr FrameContentMask PeakMagnitudes = 1ull << 0;
  static constexpr FrameContentMask PeakFrequencies = 1ull << 1;
  static constexpr FrameContentMask PeakPhases = 1ull << 2;
  static constexpr FrameContentMask ResidualMagnitudes = 1ull << 4;
  static constexpr FrameContentMask ResidualPhases = 1ull << 5;
  static constexpr FrameContentMask Waveform = 1ull << 6;
  static constexpr FrameContentMask SpectralShape = 1ull << 7;
  static constexpr FrameContentMask ResidualShape = 1ull << 8;
  static constexpr FrameContentMask Pitch = 1ull << 9;
  static constexpr FrameContentMask PeakLevel = 1ull << 10;
  static constexpr FrameContentMask ResidualLevel = 1ull << 11;
  static constexpr FrameContentMask WaveformLevel = 1ull << 12;
  static constexpr FrameContentMask FeatureBlock = 1ull << 13;
  static constexpr FrameContentMask VoiceTypeWeights = 1ull << 14;
  static constexpr FrameContentMask CodeIndices = 1ull << 16;
  static constexpr FrameContentMask AlignmentCurve = 1ull << 17;
  static constexpr FrameContentMask WindowType = 1ull << 18;
  static constexpr FrameContentMask WindowLength = 1ull << 19;
  static constexpr FrameContentMask PitchNormalised = 1ull << 20;
  static constexpr FrameContentMask Resonances0 = 1ull << 21;
  static constexpr FrameContentMask Excitation0 = 1ull << 22;
  static constexpr FrameContentMask ResidualEnvelope0 = 1ull << 23;
  static constexpr FrameContentMask Resonances1 = 1ull << 24;
  static constexpr FrameContentMask Excitation1 = 1ull << 25;
  static constexpr FrameContentMask ResidualEnvelope1 = 1ull << 26;
  static constexpr FrameContentMask TripleBlock = 1ull << 27;
  // A residual written by the sinusoidal stage (spread over neighbouring bins when
  // synthesised); travels with the residual.
  static constexpr FrameContentMask SpreadResidual = 1ull << 28;
  static constexpr FrameContentMask CompactResidual = 1ull << 29;
  static constexpr FrameContentMask CompactPeaks = 1ull << 30;
  static constexpr FrameContentMask PitchInCents = 1ull << 31;
  static constexpr FrameContentMask ArrayA = 1ull << 32;
  static constexpr FrameContentMask ArrayPair = 1ull << 33;
  static constexpr FrameContentMask ArrayB = 1ull << 34;
  static constexpr FrameContentMask VoiceFeatures = 1ull << 35;
  static constexpr FrameContentMask WideRangeEnvelope = 1ull << 37;

  static constexpr FrameContentMask Peaks = PeakMagnitudes | PeakFrequencies | PeakPhases;
  static constexpr FrameContentMask Residual = ResidualMagnitudes | ResidualPhases;
  static constexpr FrameContentMask Flags = SpreadResidual | CompactResidual | CompactPeaks | PitchInCents;
  // Every content the storage code knows.
  static constexpr FrameContentMask Known = 0x0000002F0FFFFFFFull;

  // Per EpR channel.
  static constexpr FrameContentMask Resonances[2] = {Resonances0, Resonances1};
  static constexpr FrameContentMask Excitation[2] = {Excitation0, Excitation1};
  static constexpr FrameContentMask ResidualEnvelope[2] = {ResidualEnvelope0, ResidualEnvelope1};
};

constexpr FrameContentMask MakeContentMask(uint32_t low, uint32_t high) {
  return static_cast<FrameContentMask>(low) | (static_cast<FrameContentMask>(high) << 32);
}
constexpr uint32_t LowWord(FrameContentMask mask) { return static_cast<uint32_t>(mask); }
constexpr uint32_t HighWord(FrameContentMask mask) { return static_cast<uint32_t>(mask >> 32); }
