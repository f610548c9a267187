// The records of the engine's multi-voice render: what the caller gives for each voice (its
// tracks and parameter set) and the state the render keeps for it from hop to hop.
//
// A state owns its two frames (and a scratch frame for a phase template, made on first use);
// the track, the parameter set and the template stay the caller's. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "voice/model/AnalysisFrame.h"

class ParameterSet;
class TrackChunk;

// One voice to render: the voice plays tracks[trackIndex] through its own parameter set.
struct VoiceSource {
  TrackChunk* const* tracks = nullptr;
  ParameterSet* parameters = nullptr;
  int32_t trackIndex = 0;
};

// A voice while it renders. Times are seconds; the grain times are the voice's current pitch
// period on the output clock, -1.0 while it is unvoiced.
struct RenderVoiceState {
  RenderVoiceState(const VoiceSource& source, double framePeriod);

  TrackChunk* Track() const { return track; }

  // The second frame of the synthesis: the voice's previous peaks and the phases they were
  // synthesised with.
  std::unique_ptr<AnalysisFrame> spareFrame = std::make_unique<AnalysisFrame>();
  // The voice's current frame, refilled each hop.
  std::unique_ptr<AnalysisFrame> frame = std::make_unique<AnalysisFrame>();
  // The envelope stage's second (morph) frame; none by default.
  AnalysisFrame* stageState = nullptr;
  float trackRate = 0.0f;
  ParameterSet* parameters = nullptr;
  // When set, the harmonic phases follow this track's phases at the voice's time.
  const TrackChunk* phaseTemplate = nullptr;
  std::unique_ptr<AnalysisFrame> templateFrame;
  double grainStart = -1.0;
  double grainEnd = -1.0;
  double time = 0.0;
  double period = 0.0;  // how far `time` moves per hop
  int32_t voiced = 0;   // the last frame had a pitch above 0
  TrackChunk* track = nullptr;
};
