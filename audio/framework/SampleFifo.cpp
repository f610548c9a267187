/*
 * Queues floats in one linear block, with the held values between readPos and writePos. Reading,
 * consuming and writing all go through CompactFifo, which moves the content to the front and fills
 * the vacated end with zeros.
 */
#include "audio/framework/SampleFifo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

AUDIO_GENERATION_BEGIN

void CSampleFifo::SetFifoCapacity(int n) {
  data.reset();
  capacity = 0;
  readPos = writePos = 0;
  if (n <= 0) return;
  data.reset(new (std::nothrow) float[n]);
  if (!data) return;
  capacity = n;
  ClearFifo();
}

void CSampleFifo::ClearFifo() {
  if (data) std::fill_n(data.get(), capacity, 0.0f);
  readPos = 0;
  // The zeros count as held values, so WriteFifo finds no room until some are read or the write
  // position is set back.
  writePos = capacity;
}

void CSampleFifo::CompactFifo() {
  if (readPos <= 0 || !data) return;
  // Past `end` every value is 0 already, so moving up to it and clearing what it vacates
  // leaves what moving the whole capacity would.
  const int end = tailReach < 0 ? capacity : static_cast<int>(std::min<int64_t>(capacity, int64_t{writePos} + tailReach));
  // With capacity 8, readPos 2, writePos 5 and tailReach 1, end is 6: four values move and slots 4
  // and 5 are cleared.
  const int moved = end - readPos;
  std::memmove(data.get(), data.get() + readPos, static_cast<size_t>(moved) * sizeof(float));
  std::fill_n(data.get() + moved, readPos, 0.0f);
  writePos -= readPos;
  readPos = 0;
}

void CSampleFifo::WriteFifo(const float* src, int n) {
  if (!data) return;
  CompactFifo();
  // Values beyond the free room are dropped.
  n = std::min(n, capacity - writePos);
  if (n <= 0) return;
  std::memcpy(data.get() + writePos, src, static_cast<size_t>(n) * sizeof(float));
  writePos += n;
}

void CSampleFifo::ConsumeFifo(int n) {
  readPos = std::min(readPos + n, writePos);
  CompactFifo();
}

void CSampleFifo::ReadFifo(float* dst, int n, bool accumulate) {
  if (!data || n <= 0 || Held() < n) return;
  const float* from = data.get() + readPos;
  if (accumulate)
    for (int i = 0; i < n; ++i) dst[i] += from[i];
  else
    std::memcpy(dst, from, static_cast<size_t>(n) * sizeof(float));
  readPos += n;
  CompactFifo();
}

AUDIO_GENERATION_END
