// The values one frame of the offline transformation carries from stage to stage: the
// frame itself, the parameters read at its time, its pitch and level, the statistics of the
// recent target pitches, the lead voice's transposition as the pitch stages and the morph
// instruments rewrite it and the harmony voices' pitch factors. Plain data, made afresh for
// every frame: the pitch prologue fills it, the pitch stages rewrite T and harmony, and the
// voices and noise layers read it.
#pragma once

#include <array>

#include "voice/engine/VoiceEngine.h"

struct OfflineFrame {
  // The frame being transformed, and channel 2's frame (null without one).
  AnalysisFrame* frame = nullptr;
  AnalysisFrame* reference = nullptr;

  // The lead voice's transposition: its target pitch is T x p. The pitch stages and the
  // morph instruments rewrite it; callerT is T as the caller passed it in.
  float T = 1.0f;
  float callerT = 1.0f;
  // The frame's pitch in Hz, 0 when unvoiced (below 35 Hz counts as unvoiced), and the pitch
  // field as it stands (not zeroed below 35 Hz).
  float p = 0.0f;
  float rawPitch = 0.0f;
  // The frame's level (dB) and time (s); seconds per output step; the time offset handed to
  // the spectral transformation.
  float level = 0.0f;
  double time = 0.0;
  double hop = 0.0;
  double timeOffset = 0.0;
  // The frame's voice-quality value (the roughness layers).
  float voiceQuality = 0.0f;

  float whisper = 0.0f;
  float robot = 0.0f;
  float breathiness = 0.0f;
  // Amplitude factor of the output spectrum; the added vibrato's tremolo moves it.
  float voiceGain = 1.0f;
  // dB handed to the spectral transformation: 6 dB an octave of T, and the level vibrato
  // removal takes out.
  float gainOffset = 0.0f;
  Envelope* timbreMap = nullptr;
  Envelope* shapeFilter = nullptr;

  // Over the 25 recent target pitches (0 when unvoiced): their mean, the mean of the recent
  // levels, their range, and the range of the newest 14.
  float meanPitch = 0.0f;
  float meanLevel = 0.0f;
  float min25 = 0.0f;
  float max25 = 0.0f;
  float lowRecent = 10000.0f;
  float highRecent = -10000.0f;

  // The harmony voices' pitch factors: voice k sounds at harmony[k] x p.
  std::array<float, VoiceEngine::kHarmonyVoices> harmony{1.0f, 1.0f, 1.0f, 1.0f};
};
