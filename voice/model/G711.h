// ITU-T G.711 conversions in their common reference form: 16-bit linear samples to and
// from 8-bit u-law and A-law codes, and u-law codes to A-law codes.
#pragma once

#include <cstdint>

uint8_t LinearToMuLaw(int16_t sample);
int16_t MuLawToLinear(uint8_t code);
uint8_t LinearToALaw(int16_t sample);
int16_t ALawToLinear(uint8_t code);
uint8_t MuLawToALaw(uint8_t code);

// The u-law to A-law correspondence by magnitude: entry i is 1 + the A-law magnitude code
// of u-law magnitude code i (G711MuLawToALawTable.cpp).
extern const uint8_t kMuLawToALawTable[128];
