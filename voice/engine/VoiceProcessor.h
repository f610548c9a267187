// The analysis and synthesis wrapper the voice plug-in drives block by block. It owns the
// transformation parameters and the analysis settings, configures both, builds the real-time
// analyser and the engine, and keeps two output rings whose read position trails the write
// position by the ring latency: each block goes into the analyser a hop at a time, every
// finished frame is resynthesised into one hop of the rings, and the block is copied out.
// The output lags the input by the ring latency plus one hop (6656 samples at hop 512).
//
// Allocates in Configure and AllocateRingBuffers (which rebuild the analyser and the
// engine); ProcessBlock allocates nothing once running: every synthesised frame goes back to
// the analyser, which reuses it and its storage. One thread at a time (the plug-in
// serialises its callers).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "voice/base/ParameterBlock.h"
#include "voice/base/ParameterSet.h"
#include "voice/engine/VoiceProcessorHost.h"

class AnalysisFrame;
class RealtimeAnalyzer;
class VoiceEngine;

class VoiceProcessor {
 public:
  static constexpr int32_t kFeatureCount = 138;
  static constexpr int32_t kShortHop = 256;
  static constexpr int32_t kLongHop = 512;
  static constexpr float kInputScale = 32768.0f;  // samples are worked on in the 16-bit range
  // Engine output (16-bit scale, with the synthesis window's gain) to the host's range.
  static constexpr double kOutputScale = 4.823108e-5;

  // One engine output sample in the host's range: times the gain and kOutputScale, limited
  // to -1..1; a value that is not a number becomes 0.
  static float ScaleOutput(float sample, float gain);
  // ScaleOutput of each of `count` samples, two at a time in vector lanes.
  static void ScaleOutputs(const float* source, float* target, int32_t count, float gain);
  // Writes the analysis settings the processor runs its analyser with, at the 256- or
  // 512-sample hop, into a parameter block (the offline road analyses with the same).
  static void ConfigureAnalysisBlock(ParameterBlock& block, bool shortHop);

  explicit VoiceProcessor(VoiceProcessorHost& host);
  virtual ~VoiceProcessor();
  VoiceProcessor(const VoiceProcessor&) = delete;
  VoiceProcessor& operator=(const VoiceProcessor&) = delete;

  void Configure(bool shortHop);
  void AllocateRingBuffers();
  // True when it configured the processor afresh (the host's transport is stopped).
  bool Resume(bool shortHop);
  // Replaces both outputs with `frames` samples; a null output is left out. Afterwards mono
  // holds the block's input in the 16-bit range delayed by the reported latency: the dry
  // signal that lines up with the processed output.
  bool ProcessBlock(float* mono, float** outputs, int32_t frames);
  // Runs the analyser until it has nothing to deliver, synthesising every frame. Returns 0.
  int32_t DrainFrames();
  // Synthesises currentFrame into the rings and hands it back to the analyser.
  bool SynthesizeFrame();
  const float* GetFrameFeatures() const { return features_.data(); }
  void CopyFrameFeatures();
  void AdaptShapeFilter();
  void Close();

  int32_t GetHop() const { return hop_; }
  // Samples between writing and reading the rings.
  int32_t GetLatency() const { return latency_; }
  // Samples by which the processed signal trails the input.
  int32_t GetTotalLatency() const { return latency_ + hop_; }
  int32_t GetRingSize() const { return ringSize_; }
  bool IsConfigured() const { return configured_; }
  VoiceEngine* GetEngine() { return engine_.get(); }
  RealtimeAnalyzer* GetAnalyzer() { return analyzer_.get(); }
  float GetMeanPitch() const { return meanPitch_; }

  ParameterSet parameters;
  ParameterBlock analysisParameters;

 private:
  static int32_t LatencyFor(int32_t hop);
  // A fresh analyser and engine on the current settings.
  void Rebuild();
  // One piece of a block no larger than the rings were made for.
  void ProcessPiece(float* mono, float* out1, float* out2, int32_t count);
  void WriteChannel(std::vector<float>& ring, const float* source, float gain) const;
  // A frame done with goes back to the analyser that made it, for reuse.
  void HandBack(AnalysisFrame* frame);
  // Swaps mono's samples for those the dry ring held the reported latency ago.
  void DelayDry(float* mono, int32_t count);

  std::unique_ptr<VoiceEngine> engine_;
  std::unique_ptr<RealtimeAnalyzer> analyzer_;
  AnalysisFrame* currentFrame_ = nullptr;
  std::array<float, kFeatureCount> features_{};
  float meanPitch_ = 0.0f;
  VoiceProcessorHost& host_;
  std::vector<float> ring1_;
  std::vector<float> ring2_;
  std::vector<float> dryRing_;  // the scaled input, read back the reported latency later
  int32_t dryPosition_ = 0;
  int32_t ringSize_ = 0;
  int32_t hop_ = kLongHop;
  bool configured_ = false;
  int32_t readPosition_ = 0;
  int32_t writePosition_ = 0;
  int32_t latency_ = 0;
  float shapeSum_ = 0.0f;
  float shapeCount_ = 0.0f;
  float shapeSmooth_ = 0.0f;
  int32_t pieceCapacity_ = 0;  // the largest piece the rings were made for
  bool audioSinceRestart_ = false;
};
