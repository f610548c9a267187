// The fast road of every block that runs biquad sections in series (the biquad block, the
// tone remover's harmonic cascade, a chain's run of biquad blocks): both channels travel
// together as two lanes of one vector, each section's state stays in registers over a
// piece of the block, and a few sections run in one pass so that one section's work
// overlaps the next's. The arithmetic per sample is FilterSample's, in the same order, so
// the output is the same as FilterSample run sample by sample on each channel.
//
// FilterSample's special cases (a non-finite input, a non-finite or runaway output) are
// checked once per piece instead of per sample: a piece that meets one is run again from
// its saved state by FilterSample itself. Denormals cannot arise: the cascade runs with
// denormals flushed (a chain already holds that mode), so the only zero FilterSample would
// replace is a negative zero, which the output step turns into a positive one.
// Allocates nothing; the caller holds whatever locks guard the sections.
#pragma once

#include "audio/framework/BiQuadFilter.h"

AUDIO_GENERATION_BEGIN

struct BiquadCascadeSection {
  const BiquadCoefficients* coefficients;
  BiquadSection* state[2];  // per channel; may be null for a channel that is not run
  SectionStep step;
};

// Runs `count` sections in series on each channel whose input and output are both present:
// out[ch][i] = the last section's output, or added to out when accumulating. With no
// section the input is copied (or added). In-place buffers are allowed.
void ProcessBiquadCascade(const BiquadCascadeSection* sections, int count, float* const in[2], float* const out[2],
                          unsigned frames, bool accumulate);

// The plain form the fast road must equal: FilterSample on each channel, sample by sample,
// section by section.
void ProcessBiquadCascadePlain(const BiquadCascadeSection* sections, int count, float* const in[2],
                               float* const out[2], unsigned frames, bool accumulate);

// One section whose coefficients change every sample (a swept filter): y[c][i] = the
// section's output for x[c][i] with coefficients sets[i][c], for the first `channels`
// channels; n at most 64. The same as FilterSample sample by sample, special cases
// included.
void FilterSweptPiece(const BiquadCoefficients (*sets)[2], BiquadSection* const state[2], int channels,
                      const float* const x[2], float* const y[2], int n);

AUDIO_GENERATION_END
