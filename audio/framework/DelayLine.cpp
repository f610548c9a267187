#include "audio/framework/DelayLine.h"

#include <algorithm>
#include <new>

AUDIO_GENERATION_BEGIN

void CDelayLine::SetDelayLength(int n, DelayResize how) {
  // Below one sample the write position would fall before the line.
  if (n < 1) n = 1;
  if (n == length) return;
  if (buffer) {
    std::unique_ptr<float[]> resized(new (std::nothrow) float[static_cast<size_t>(n) + 1]());
    if (!resized) return;  // keeps the old line
    if (how == DelayResize::kKeepContent) {
      KeepContent(resized, n);
      return;
    }
    const unsigned m = static_cast<unsigned>(length);
    const unsigned un = static_cast<unsigned>(n);
    // The content is stretched from index 0 of the old buffer, not from the write position.
    for (unsigned i = 0; i < un; ++i) {
      const float s = static_cast<float>(m * i) / static_cast<float>(un);
      const unsigned j = std::min(static_cast<unsigned>(s), m - 1);
      const float f = s - static_cast<float>(j);
      resized[i] = f * buffer[j + 1] + (1.0f - f) * buffer[j];
    }
    resized[n] = resized[n - 1];
    position = static_cast<int>(std::min(static_cast<unsigned long long>(position) * un / m,
                                         static_cast<unsigned long long>(un - 1)));
    buffer = std::move(resized);
  }
  length = n;
}

void CDelayLine::KeepContent(std::unique_ptr<float[]>& resized, int n) {
  if (n < length) {
    std::copy_n(buffer.get(), n, resized.get());
    position = std::min(position, n - 1);
    resized[n] = resized[0];
  } else {
    // The rest, the extra slot included, stays silent; the write position stays.
    std::copy_n(buffer.get(), length, resized.get());
  }
  buffer = std::move(resized);
  length = n;
}

void CDelayLine::Allocate() {
  if (buffer || length < 1) return;
  buffer.reset(new (std::nothrow) float[static_cast<size_t>(length) + 1]());
  position = std::min(position, length - 1);
}

void CDelayLine::Free() { buffer.reset(); }

void CDelayLine::ClearLine() {
  if (!buffer) return;
  std::fill_n(buffer.get(), static_cast<size_t>(length) + 1, 0.0f);
  position = 0;
}

void CDelayLine::Write(float x) {
  if (!buffer) return;
  buffer[position] = x;
  if (position == 0) buffer[length] = x;
  if (++position >= length) position = 0;
}

float CDelayLine::ReadOldest() const {
  if (!buffer) return 0.0f;
  return position < length ? buffer[position + 1] : buffer[0];
}

float CDelayLine::ReadAt(double d) const {
  if (!buffer) return 0.0f;
  if (!(d >= 2.0)) d = 2.0;
  unsigned k;
  float f;
  if (d >= static_cast<double>(length)) {
    k = static_cast<unsigned>(length);
    f = 0.0f;
  } else {
    k = static_cast<unsigned>(d);
    f = static_cast<float>(d - k);
  }
  const unsigned i = (static_cast<unsigned>(position) - k + static_cast<unsigned>(length)) % static_cast<unsigned>(length);
  return buffer[i + 1] + (buffer[i] - buffer[i + 1]) * f;
}

AUDIO_GENERATION_END
