// Waveform and band measures of a frame: peak-to-peak levels of one pitch period, the second
// harmonic's phase, the formant emphasis and the residual shaping towards the EpR model.
// Per-frame work; allocates only working buffers and the frame's own contents.
#pragma once

#include <cstdint>

#include "voice/model/AnalysisFrame.h"

// Peak-to-peak level (dB) of one pitch period of the waveform that the frame's peaks, its
// EpR model, the model along its peaks, a chosen level source or the sound itself make:
// 0 without pitch, -FLT_MAX for a flat waveform. Source flags of PeakToPeakLevel: 1 the
// EpR envelope along channel 0's resonances, 2 a shape through the peaks, 4 the strong
// peaks themselves. All return kOk.
ChunkResult PeakToPeakLevelFromPeaks(const AnalysisFrame& frame, float& level);
ChunkResult PeakToPeakLevelFromModel(const AnalysisFrame& frame, float& level, uint8_t channel);
ChunkResult PeakToPeakLevelFromModelPeaks(const AnalysisFrame& frame, float& level, uint8_t channel);
ChunkResult PeakToPeakLevel(const AnalysisFrame& frame, float& level, uint8_t sourceFlags);
ChunkResult PeakToPeakLevelFromSound(const AnalysisFrame& frame, double timeOffset, SoundChunk* sound, float& level);
// How far the second harmonic's phase lies ahead of the first's, in cycles (0..1); 0
// without pitch, phases or two peaks.
double SecondHarmonicPhase(const AnalysisFrame& frame);
// Adds the fixed formant-emphasis curve, scaled by 2 (position - 0.5) and depth, to the
// channel-0 resonance gains or else to the residual shape. Nothing at position 0.5.
ChunkResult ApplyFormantEmphasis(AnalysisFrame& frame, float position, float frequencyScale, float depth);
// Bends the residual shape towards the EpR model of `model` (this frame when null) and
// sets the residual level from the model's excitation gain. Returns kOk.
ChunkResult FitResidualShapeToModel(AnalysisFrame& frame, float position, AnalysisFrame* model, int32_t unused,
                                    bool wide, bool noOffset, float frequencyScale);
// Moves each harmonic region of the residual so that its peak reads the target envelope.
void AlignResidualToShape(AnalysisFrame& frame, const Envelope& target, float frequencyScale, const Envelope* frequencyMap);
// A cubic envelope of 31 bands of the peaks, widening from about 1.5 pitch to 700 Hz.
void BuildBandEnvelope(const AnalysisFrame& frame, Envelope& destination, float frequencyScale);
