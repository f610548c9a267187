#include "audio/framework/DelayLine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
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

namespace {

// The fractional read of a line of `length` samples written up to `position`. k lies in
// 1..length and position below length, so the index wraps at most once.
inline float Interpolated(const float* buffer, unsigned length, unsigned position, double d) {
  if (!(d >= 2.0)) d = 2.0;
  unsigned k;
  float f;
  if (d >= static_cast<double>(length)) {
    k = length;
    f = 0.0f;
  } else {
    k = static_cast<unsigned>(d);
    f = static_cast<float>(d - k);
  }
  unsigned i = position + length - k;
  if (i >= length) i -= length;
  return buffer[i + 1] + (buffer[i] - buffer[i + 1]) * f;
}

}  // namespace

float CDelayLine::ReadAt(double d) const {
  if (!buffer) return 0.0f;
  return Interpolated(buffer.get(), static_cast<unsigned>(length), static_cast<unsigned>(position), d);
}

void CDelayLine::FeedbackTap(const float* swing, double base, const float* x, float feedback, float* y, int n) {
  if (!buffer) {
    std::fill_n(y, n, 0.0f);
    return;
  }
  using Doubles = double __attribute__((vector_size(16)));
  using Ints = int __attribute__((vector_size(8)));
  using Floats = float __attribute__((vector_size(8)));
  constexpr int kChunk = 64;
  float* const b = buffer.get();
  const unsigned len = static_cast<unsigned>(length);
  const double lenD = static_cast<double>(length);
  unsigned pos = static_cast<unsigned>(position);
  for (int done = 0; done < n; done += kChunk) {
    const int m = std::min(kChunk, n - done);
    // The reads' whole and fractional parts first, two at a time, as ReadAt takes them:
    // below 2 read as 2, at or beyond the length as the length with no fraction. `back` is
    // the length less the whole part, so the read index is position + back, wrapped once.
    alignas(16) int back[kChunk];
    alignas(16) float fraction[kChunk];
    for (int i = 0; i < m; i += 2) {
      const int j = std::min(i + 1, m - 1);
      const Floats delay = __builtin_convertvector(
          __builtin_convertvector((Floats{swing[done + i], swing[done + j]}), Doubles) + base, Floats);
      Doubles d = __builtin_convertvector(delay, Doubles);
      d = d >= 2.0 ? d : Doubles{2.0, 2.0};
      const auto beyond = d >= lenD;
      const Ints whole = __builtin_convertvector(d, Ints);
      const Doubles wholeD = __builtin_convertvector(whole, Doubles);
      const Floats f = __builtin_convertvector(beyond ? Doubles{0.0, 0.0} : d - wholeD, Floats);
      const Ints ints = __builtin_convertvector(beyond ? Doubles{} : lenD - wholeD, Ints);
      back[i] = ints[0];
      back[j] = ints[1];
      fraction[i] = f[0];
      fraction[j] = f[1];
    }
    for (int i = 0; i < m; ++i) {
      unsigned at = pos + static_cast<unsigned>(back[i]);
      if (at >= len) at -= len;
      const float r = b[at + 1] + (b[at] - b[at + 1]) * fraction[i];
      float w = r * feedback + x[done + i];
      if (!(std::fabs(w) <= FLT_MAX)) w = 0.0f;
      b[pos] = w;
      if (pos == 0) b[len] = w;
      if (++pos >= len) pos = 0;
      y[done + i] = r;
    }
  }
  position = static_cast<int>(pos);
}

void CDelayLine::OldestThenWrite(const float* x, float* y, int n) {
  if (!buffer) {
    std::fill_n(y, n, 0.0f);
    return;
  }
  float* const b = buffer.get();
  while (n > 0) {
    // A run up to the end of the circle: it reads the slots after the ones it writes, so
    // all its reads can go first. The one slot a run both writes and reads is the mirror
    // of slot 0, written at the run's first step and read at its last.
    const int run = std::min(n, length - position);
    std::copy_n(b + position + 1, run, y);
    if (position == 0) {
      if (run == length && length > 1) y[run - 1] = x[0];
      b[length] = x[0];
    }
    std::copy_n(x, run, b + position);
    position += run;
    if (position >= length) position = 0;
    x += run;
    y += run;
    n -= run;
  }
}

AUDIO_GENERATION_END
