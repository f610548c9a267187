// Fixed tables of the voice engine: the chords of the harmony voices (semitone offsets above
// the root) and the six singers of the choir with their gains, panning, delay lines, detune,
// smoothing windows and frequency warps. Read-only data; any thread.
#pragma once

#include <cstdint>

namespace engine_tables {

constexpr int32_t kChordCount = 14;
constexpr int32_t kMaxChordNotes = 10;

struct Chord {
  int32_t noteCount;
  int32_t offsets[kMaxChordNotes];
};
extern const Chord kChords[kChordCount];

constexpr int32_t kChoirVoiceCount = 6;
constexpr int32_t kMaxWarpPoints = 6;

struct WarpPoint {
  float fromHz;
  float toHz;
};

struct ChoirVoiceRow {
  float gain;
  double left;
  double right;
  int32_t outputPair;
  float detune;
  int32_t pitchDelay;
  int32_t pitchSpan;
  int32_t envelopeDelay;
  int32_t envelopeSpan;
  int32_t warpPointCount;
  WarpPoint warp[kMaxWarpPoints];
};
extern const ChoirVoiceRow kChoirVoices[kChoirVoiceCount];

// The two recorded choir models: frame range, files and the model's pitch.
struct ChoirModelRow {
  int32_t firstFrame;
  int32_t lastFrame;
  const char* documentFile;
  const char* envelopeFile;
  float pitchHz;
};
constexpr int32_t kChoirModelCount = 2;
extern const ChoirModelRow kChoirModels[kChoirModelCount];

}  // namespace engine_tables
