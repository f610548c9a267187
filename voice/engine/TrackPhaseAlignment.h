// The phase realignment of an analysed track: every voiced frame gets a phase envelope of its
// harmonic phases aligned against one reference phase of the whole track, through the
// engine's peak phase alignment. Over a whole track at once (AlignTrackPhases) or for frames
// that pass by one at a time (PhaseAligner).
//
// Allocate freely (a temporary engine, the frames' envelopes); one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class AnalysisFrame;
class ParameterSet;
class RealtimeAnalyzer;
class TrackChunk;
class VoiceEngine;

// Revisits the frames of the track's first region: labels band-phase onsets (features 11..24
// from the band phases 51..64, when ParameterBlock id 53 is set) and gives every voiced frame
// a phase envelope (its wide-range envelope) of its harmonic phases aligned against one
// reference phase of the whole track, with the shift in periods as feature 134. The frames'
// own phases stay. `settings` configure the engine whose peak phase alignment is used.
void AlignTrackPhases(const RealtimeAnalyzer& analyzer, TrackChunk* track, ParameterSet* settings);

// The realignment of AlignTrackPhases for frames that pass by one at a time: every frame in
// time order to Observe, then Settle, then every frame again in the same order to Align,
// which gives it its phase envelope and shift as AlignTrackPhases does. Holds the state of
// the passes only (an engine and the previous voiced frame), however long the track.
class PhaseAligner {
 public:
  // `settings` configure the engine whose peak phase alignment is used; with `bandEvents`
  // the frames' band-phase onset distances (features 11..24) loosen the jump limit. Without
  // `phaseEnvelopes` Align gives the frames their shift alone, for a taker that keeps no
  // phase envelope: the envelope and the jump corrections that shape it are not worked out.
  PhaseAligner(ParameterSet* settings, bool bandEvents, bool phaseEnvelopes);
  ~PhaseAligner();
  PhaseAligner(const PhaseAligner&) = delete;
  PhaseAligner& operator=(const PhaseAligner&) = delete;

  // What the first pass learns of a frame that the second pass needs again: the answer of
  // the search for the frame's alignment target, which rests on the frame's pitch and peaks
  // alone. Kept with the frame between the passes, it spares the second pass the search.
  struct Observation {
    bool found = false;
    double candidate = 0.0;
  };
  // First pass: the frame's alignment candidate counts toward the reference phase.
  Observation Observe(const AnalysisFrame& frame);
  // The reference phase from every frame observed.
  void Settle();
  // Second pass: the frame's phase envelope (its wide-range envelope) and feature 134, from
  // what Observe returned for the same frame (feature 134 alone without phase envelopes).
  void Align(AnalysisFrame& frame, const Observation& observed);

 private:
  // Histogram bins either side of a candidate that it counts toward.
  static constexpr int32_t kWeightReach = 15;

  std::unique_ptr<VoiceEngine> engine_;
  std::unique_ptr<AnalysisFrame> previous_;
  std::vector<double> corrections_;
  std::vector<double> steps_;
  std::vector<double> aligned_;
  std::vector<double> histogram_;
  std::array<double, kWeightReach + 1> weights_{};
  double theta_ = 0.0;
  int32_t run_ = 0;
  bool longFrame_;
  bool bandEvents_;
  bool phaseEnvelopes_;
};
