// Small operations that build or reshape envelopes of levels in dB over normalised frequency
// x = f / 22050: sharpening the peaks of a spectral envelope, a curve of local prominence,
// and the boost one peak would take from the envelope's local shape. Neighbourhoods of
// points are clamped so that the first and the last point never take part.
#pragma once

#include <cstdint>

class AnalysisFrame;
class Envelope;

// Raises each local maximum above its five-point mean, weighted over 500..5000 Hz, by up to
// 10 dB x min(1, 2 (1 - ratio)); nothing for a ratio of 1 or more. The first and the last
// two points stay.
void EmphasizeEnvelopePeaks(float ratio, Envelope& envelope);
// `out` becomes the envelope's prominence over its five-point mean, scaled by 1 / (6.5 x
// scale), falling linearly above 5000 Hz, moved down by shift / 44100 in x.
void BuildProminenceCurve(Envelope& out, const Envelope& envelope, float shift, float scale);
// The dB boost the peak takes from the envelope's local shape around its frequency, within
// a neighbourhood of a x b Hz; 0 above 2500 Hz.
double PeakProminenceBoost(int32_t peak, float a, float b, const AnalysisFrame& frame, const Envelope& envelope);
