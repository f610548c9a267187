// CToneRemover: cuts or boosts a tone and its harmonics with a series cascade of up to 20
// peaking sections tuned to 1, 2, 3 ... times a base frequency, each harmonic with a
// slightly smaller gain than the one before. Removes hum with a cut; colours with a boost.
// Allocates nothing; Process and Update run under the block's lock.
#pragma once

#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/Filter.h"

AUDIO_GENERATION_BEGIN

class CToneRemover : public CFilter {
 public:
  enum Parameter { kFrequency, kWidth, kCut, kHarmonics, kParameterCount };
  static constexpr int kMaxSections = 20;

  CToneRemover();

  CFilterInterface* CreateInstance() override { return new (std::nothrow) CToneRemover(); }
  void GetName(char* out) override;
  int GetClassId() override { return ClassId("QLtr"); }
  int GetParameterCount() override { return kParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  bool Reset() override;
  void Update() override;

  // The sections' step: the generation's (Generation.h) unless an effect picks another on
  // its prototype.
  void SetSectionStep(SectionStep s) { step = s; }
  SectionStep GetSectionStep() const { return step; }
  bool CopyFrom(const CFilterInterface* other) override;

  int GetActiveSections() const { return activeSections; }
  const BiquadCoefficients& GetSection(int k) const { return sections[k]; }

  // Peaking section with its bandwidth in octaves, as the published cookbook gives it.
  static BiquadCoefficients DesignPeakingOctaves(double frequency, double bandwidthOctaves, double gainDb,
                                                 double sampleRate);

 private:
  BiquadCoefficients sections[kMaxSections];
  BiquadSection states[2][kMaxSections];
  int activeSections = 0;
  SectionStep step = Generation::kToneRemoverStep;
};

AUDIO_GENERATION_END
