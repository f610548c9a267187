/*
 * Encodes a sample by finding the segment of its magnitude, packing that with four mantissa bits
 * and applying an XOR mask that also carries the sign; decoding removes the mask and rebuilds a
 * value inside the same step.
 */
#include "voice/model/G711.h"

namespace {

constexpr int kMuLawBias = 132;
// Upper ends of the eight segments, shared by both laws.
constexpr int kSegmentEnds[8] = {0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF};

int SegmentOf(int magnitude) {
  for (int s = 0; s < 8; ++s) {
    if (magnitude <= kSegmentEnds[s]) return s;
  }
  return 8;
}

}  // namespace

// Sample 1000 has magnitude 1132, segment 3 and mantissa 1, so 0x31 ^ 0xFF = 0xCE; MuLawToLinear
// turns that into (140 << 3) - 132 = 988.
uint8_t LinearToMuLaw(int16_t sample) {
  const int x = sample;
  const int magnitude = x >= 0 ? x + kMuLawBias : kMuLawBias - x;
  const int mask = x >= 0 ? 0xFF : 0x7F;
  const int segment = SegmentOf(magnitude);
  // Magnitudes above 0x7FFF, as from 32700 or -32768, clip to the largest code of their sign.
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  return static_cast<uint8_t>(((segment << 4) | ((magnitude >> (segment + 3)) & 0x0F)) ^ mask);
}

int16_t MuLawToLinear(uint8_t code) {
  const int c = ~code & 0xFF;
  const int t = (((c & 0x0F) << 3) + kMuLawBias) << ((c >> 4) & 7);
  return static_cast<int16_t>((c & 0x80) ? kMuLawBias - t : t - kMuLawBias);
}

uint8_t LinearToALaw(int16_t sample) {
  const int x = sample;
  // The magnitude of -1 .. -7 is 0: the reference form's -x - 8 would go negative there.
  int magnitude = x >= 0 ? x : -x - 8;
  if (magnitude < 0) magnitude = 0;
  const int mask = x >= 0 ? 0xD5 : 0x55;
  const int segment = SegmentOf(magnitude);
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  // Segments 0 and 1 both have steps of 16, so both shift by 4.
  const int mantissa = segment < 2 ? (magnitude >> 4) & 0x0F : (magnitude >> (segment + 3)) & 0x0F;
  return static_cast<uint8_t>(((segment << 4) | mantissa) ^ mask);
}

int16_t ALawToLinear(uint8_t code) {
  const int c = code ^ 0x55;
  int t = (c & 0x0F) << 4;
  const int s = (c >> 4) & 7;
  if (s == 0) {
    t += 8;
  } else if (s == 1) {
    t += 0x108;
  } else {
    // 0x108 is the leading 256 the code leaves out plus 8, half a step: 0xFA has segment 2 and
    // mantissa 15, giving (240 + 264) << 1 = 1008.
    t = (t + 0x108) << (s - 1);
  }
  return static_cast<int16_t>((c & 0x80) ? t : -t);
}

uint8_t MuLawToALaw(uint8_t code) {
  // Codes below 0x80 are negative; the XOR yields the magnitude index, and 0x55 leaves the A-law
  // sign bit clear where 0xD5 sets it.
  if (code < 0x80) return static_cast<uint8_t>((kMuLawToALawTable[code ^ 0x7F] - 1) ^ 0x55);
  return static_cast<uint8_t>((kMuLawToALawTable[code ^ 0xFF] - 1) ^ 0xD5);
}
