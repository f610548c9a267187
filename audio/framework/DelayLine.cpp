#include "audio/framework/DelayLine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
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

void CDelayLine::WriteRun(const float* x, int n) {
  if (!buffer) return;
  // By runs up to the end of the circle; each run that starts at slot 0 also sets its mirror.
  while (n > 0) {
    const int run = std::min(n, length - position);
    if (position == 0) buffer[length] = x[0];
    std::copy_n(x, run, buffer.get() + position);
    position += run;
    if (position >= length) position = 0;
    x += run;
    n -= run;
  }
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
  using Floats = float __attribute__((vector_size(16)));
  using Ints = int __attribute__((vector_size(16)));
  using Words = unsigned __attribute__((vector_size(16)));
  constexpr int kChunk = 64;
  float* const b = buffer.get();
  const unsigned len = static_cast<unsigned>(length);
  // The smallest float at or above the length, so that a float delay compares with it as
  // with the length itself.
  float lenF = static_cast<float>(length);
  if (static_cast<double>(lenF) < static_cast<double>(length)) lenF = std::nextafter(lenF, FLT_MAX);
  unsigned pos = static_cast<unsigned>(position);
  for (int done = 0; done < n; done += kChunk) {
    const int m = std::min(kChunk, n - done);
    // The reads' whole and fractional parts first, four at a time, as ReadAt takes them:
    // below 2 read as 2, at or beyond the length as the length with no fraction. `back` is
    // the length less the whole part, so the read index is position + back, wrapped once.
    // A float delay's whole part and fraction are exact in floats, as they are in doubles.
    alignas(16) float delay[kChunk];
    alignas(16) unsigned back[kChunk];
    alignas(16) float fraction[kChunk];
    for (int i = 0; i < m; ++i) delay[i] = static_cast<float>(swing[done + i] + base);
    for (int i = m; i < (m + 3) / 4 * 4; ++i) delay[i] = 2.0f;
    for (int i = 0; i < m; i += 4) {
      Floats d;
      std::memcpy(&d, delay + i, sizeof d);
      d = d >= 2.0f ? d : Floats{2.0f, 2.0f, 2.0f, 2.0f};
      const Ints beyond = d >= lenF;
      const Ints whole = __builtin_convertvector(d, Ints);
      const Floats f = d - __builtin_convertvector(whole, Floats);
      // Unsigned, so that the whole part of a lane beyond the line (which the mask drops) wraps.
      const Words toRead = len - reinterpret_cast<Words>(whole);
      const Floats fractions = beyond ? Floats{} : f;
      const Words backs = beyond ? Words{} : toRead;
      std::memcpy(back + i, &backs, sizeof backs);
      std::memcpy(fraction + i, &fractions, sizeof fractions);
    }
    // The shortest read of the chunk: when it reaches back further than the chunk is long,
    // no read meets a value the chunk writes, and the reads, the sums and the writes can
    // each run as a loop of their own.
    int nearest = length;
    for (int i = 0; i < m; ++i) nearest = std::min(nearest, length - static_cast<int>(back[i]));
    if (nearest > m) {
      float* const r = y + done;
      float w[kChunk];
      unsigned p = pos;
      for (int i = 0; i < m; ++i) {
        unsigned at = p + back[i];
        if (at >= len) at -= len;
        r[i] = b[at + 1] + (b[at] - b[at + 1]) * fraction[i];
        if (++p >= len) p = 0;
      }
      for (int i = 0; i < m; ++i) {
        const float sum = r[i] * feedback + x[done + i];
        w[i] = std::fabs(sum) <= kLargestHeld ? sum : 0.0f;
      }
      for (int i = 0; i < m;) {
        const int run = std::min(m - i, length - static_cast<int>(pos));
        if (pos == 0) b[len] = w[i];
        std::copy_n(w + i, run, b + pos);
        i += run;
        pos += static_cast<unsigned>(run);
        if (pos >= len) pos = 0;
      }
      continue;
    }
    for (int i = 0; i < m; ++i) {
      unsigned at = pos + back[i];
      if (at >= len) at -= len;
      const float r = b[at + 1] + (b[at] - b[at + 1]) * fraction[i];
      float w = r * feedback + x[done + i];
      if (!(std::fabs(w) <= kLargestHeld)) w = 0.0f;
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
  // A line of a few samples would cut the runs short; it is stepped sample by sample.
  constexpr int kShortLine = 16;
  if (length <= kShortLine) {
    for (int i = 0; i < n; ++i) {
      y[i] = b[position + 1];
      b[position] = x[i];
      if (position == 0) b[length] = x[i];
      if (++position >= length) position = 0;
    }
    return;
  }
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
