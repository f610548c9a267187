// The analysis and synthesis wrapper the voice plug-in drives block by block. It owns the
// transformation parameters and the analysis settings, configures both, and keeps two output
// rings whose read position trails the write position by the processing latency.
//
// This processor has no analyser or engine yet: every block of input goes into the rings as
// the engine's output would, so the outputs carry the input, scaled by the lead voice's
// gain, one latency late.
//
// Allocates on construction, in Configure and in AllocateRingBuffers; ProcessBlock allocates
// only when a block is larger than the rings were made for. One thread at a time (the
// plug-in serialises its callers).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "voice/shell/ParameterBlock.h"
#include "voice/shell/ParameterSet.h"

class VoicePlugin;

class VoiceProcessor {
 public:
  static constexpr int32_t kFeatureCount = 138;
  static constexpr int32_t kShortHop = 256;
  static constexpr int32_t kLongHop = 512;
  static constexpr float kInputScale = 32768.0f;  // samples are worked on in the 16-bit range

  explicit VoiceProcessor(VoicePlugin& plugin);
  ~VoiceProcessor();
  VoiceProcessor(const VoiceProcessor&) = delete;
  VoiceProcessor& operator=(const VoiceProcessor&) = delete;

  void Configure(bool shortHop);
  void AllocateRingBuffers();
  void Resume(bool shortHop);
  // Scales mono in place by 32768 and replaces both outputs with `frames` samples.
  bool ProcessBlock(float* mono, float** outputs, int32_t frames);
  const float* GetFrameFeatures() const { return features_.data(); }
  void Close();

  int32_t GetHop() const { return hop_; }
  // Samples by which the processed signal trails the input.
  int32_t GetLatency() const { return latency_; }
  bool IsConfigured() const { return configured_; }

  ParameterSet parameters;
  ParameterBlock analysisParameters;

 private:
  static int32_t LatencyFor(int32_t hop);

  VoicePlugin& plugin_;
  bool configured_ = false;
  int32_t hop_ = kLongHop;
  float meanPitch_ = 0.0f;
  std::array<float, kFeatureCount> features_{};
  std::vector<float> ring1_;
  std::vector<float> ring2_;
  int32_t ringBlock_ = 0;  // the largest block the rings were made for
  int32_t latency_ = 0;
  int32_t readPosition_ = 0;
  int32_t writePosition_ = 0;
};
