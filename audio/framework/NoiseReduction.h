// CNoiseReduction: a short-time spectral expander. Overlapping windowed frames are
// transformed, every frequency pair is scaled by a power law of its magnitude, so weak
// components fall away against strong ones, and the result is overlap-added back. The
// output is delayed by one frame length (1024 samples).
// The transforms run on FFTW's real plans, made once per process; the block's own transform
// (RealFft) is the plain form they stand for.
// Allocates in Configure (construction and every block-size change), never in Process.
// Configure, Reset and Process run under the block's lock.
#pragma once

#include <memory>

#include "audio/framework/Filter.h"
#include "audio/framework/SampleFifo.h"

AUDIO_GENERATION_BEGIN

class CNoiseReduction : public CFilter {
 public:
  enum Parameter { kNoiseReduction, kParameterCount };

  CNoiseReduction();

  CFilterInterface* CreateInstance() override { return new (std::nothrow) CNoiseReduction(); }
  void GetName(char* out) override;
  int GetClassId() override { return classId; }
  int GetParameterCount() override { return kParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  bool Reset() override;
  void Update() override;
  // Stores the size and reconfigures, which drops the audio held in the FIFOs.
  bool SetBlockSize(int n) override;

  bool CopyFrom(const CFilterInterface* other) override;
  // The class id the block answers: `QLnr`, or the `QLff` of the deliverables that carry
  // the block under that id (set on the prototype; copies keep it).
  void SetClassId(int id) { classId = id; }

  // Frames of 2^log2Size * overlap samples, a transform of 2^log2Size, a hop of
  // 2^log2Size / divisor.
  void Configure(int log2Size, int overlap, int divisor);

  // Samples the output lags the input: the frame of zeros the input starts primed with.
  // It follows the frame length alone, whatever the sample rate or block size.
  int GetDelay() const { return frameLength; }
  int GetFrameLength() const { return frameLength; }
  int GetFftSize() const { return fftSize; }
  int GetHop() const { return hop; }
  int GetFifoCapacity() const { return fifoCapacity; }
  const float* GetAnalysisWindow() const { return analysisWindow.get(); }
  const float* GetSynthesisWindow() const { return synthesisWindow.get(); }

 private:
  void MakeWindows();
  void MakeFrame(int channel);
  // The rest of a frame for a size without a shared plan.
  void FinishFrameOwnTransform(int channel);
  // Adds the frame's inverse transform, windowed, into the output fifo.
  void OverlapAdd(int channel);

  int log2Size = 0;
  int frameLength = 0;
  int fftSize = 0;
  int fifoCapacity = 0;
  int hop = 0;
  int outputHop = 0;
  std::unique_ptr<float[]> analysisWindow;
  std::unique_ptr<float[]> synthesisWindow;
  std::unique_ptr<float[]> spectrum;
  std::unique_ptr<float[]> halfComplex;  // the transform's own layout: r0 .. r(N/2), i(N/2 - 1) .. i1
  CSampleFifo inputFifo[2];
  CSampleFifo outputFifo[2];
  float strength = 0;
  int classId = ClassId("QLnr");
};

AUDIO_GENERATION_END
