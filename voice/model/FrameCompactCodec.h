// The one-byte forms in which a frame body can store its peaks and residual: frequencies of
// peak i as i + 2 * b / 255 (harmonic numbers, frequency over pitch, lie in [i, i + 2)),
// magnitudes over -100..0 dB (or -100..100 dB relative to a level) with 255 for "none", and
// phases over one turn. Encoding truncates toward zero and keeps the low 8 bits.
// Pure functions; any thread.
#pragma once

#include <cstdint>

uint8_t EncodeCompactFrequency(float value, int32_t index);
float DecodeCompactFrequency(uint8_t byte, int32_t index);
// `relative`: the magnitudes are relative to a level (its content bit is set).
uint8_t EncodeCompactMagnitude(float value, bool relative);
float DecodeCompactMagnitude(uint8_t byte, bool relative);
uint8_t EncodeCompactPhase(float value);
float DecodeCompactPhase(uint8_t byte);
