// Tempo and beats of a track from the band flux of its first region (feature values 91..98
// and their compressed sum 111, left there by TrackChunk::ComputeBandFlux). The results go
// to the track's tempo, tempo curve and beat times; the tempo and pulse kernels are kept in
// the track between calls.
//
// Allocate their work vectors per call; one thread per track.
#pragma once

#include <cstdint>
#include <vector>

class TrackChunk;

// The track's kernels: n + 1 Gaussian weights of the given sigma (at steps of `step` for the
// pulse kernel); left alone when they already have n + 1 values.
void PrepareTempoKernel(TrackChunk& track, int32_t n, double sigma);
void PreparePulseKernel(TrackChunk& track, int32_t n, double step, double sigma);
// Histogram bins per BPM: 4 when the first region's frame period lies in 0.005..0.006 s.
int32_t TempoResolution(const TrackChunk& track);
// The tempo (and with `beats` the first beat's time) of the window of frames around
// `centre`, with the octave histogram it was read from; a preset tempo is taken as it is.
void EstimateTempoAt(TrackChunk& track, double centre, float& tempoOut, double& beatTime, std::vector<float>& histogram,
                     float& span, double window, bool beats, float preset, float setting);
// The track's tempo and its tempo curve over the whole track.
void EstimateTempo(TrackChunk& track);
// The track's beat times, from the start beat the positions agree on best.
void TrackBeats(TrackChunk& track);
// A tempo doubled or halved into [60, 120) BPM; 0 for a tempo that is not positive.
float FoldTempoIntoOctave(float bpm);
