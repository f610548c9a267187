// The level of each edge of a region: the first and the last four frames (at most)
// resynthesised alone by the offline pass of an engine on the set, whose hop, zero padding
// and window type become the track's first; the peak-to-peak range of the sound,
// 20 log10((max - min) / 32768) dB (-FLT_MAX for none), becomes value 6 of the first and the
// last frame's feature block. Returns 0.
//
// Builds a scratch engine, track and region per edge; one thread at a time.
#pragma once

#include <cstdint>

class ParameterSet;
class RegionChunk;
class TrackChunk;

int32_t MeasureEdgeLevels(RegionChunk& region, TrackChunk* track, ParameterSet* set);
