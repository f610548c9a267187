#include "voice/analysis/AnalysisWindows.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "voice/analysis/SpectralAnalyzer.h"
#include "voice/analysis/WindowTables.h"

namespace {

constexpr double kWindowPeakGains[] = {
    1.8518435955048, 1.8929491043091, 1.9445765018463, 1.9949405193329, 2.0441184043884,
    2.2745671272278, 2.4840998649597, 2.6774570941925, 2.2242465019226, 2.3627805709839,
    2.4865102767944, 2.7874565124512, 2.0002224445343};
constexpr double kRectangularPeakGain = 1.0;
constexpr double kKaiserAlphas[] = {1.7, 1.8, 1.9, 2.0, 2.5, 3.0, 3.5};
constexpr int32_t kBesselTerms = 49;
// Stored windows are read with a 16.16 fixed-point position.
constexpr int32_t kTablePositionBits = 16;

// Scales n samples summing to `sum` so that they sum to 2 (left alone when they sum to 0).
void ScaleWindow(int32_t n, float* window, double sum) {
  if (sum == 0.0) return;
  const double scale = 1.0 / (sum / 2.0);
  for (int32_t i = 0; i < n; ++i) window[i] = static_cast<float>(window[i] * scale);
}

// w = c0 - c1 cos x + c2 cos 2x - c3 cos 3x over x = 2 pi i / (n - 1). The analyser makes a
// window of a new length for most voiced frames, so cos x comes from a rotation by one step
// per sample (drifting by about 1e-13 over the longest window) and the multiples from
// cos 2x = 2 cos^2 x - 1 and cos 3x = cos x (4 cos^2 x - 3), instead of three cosines a sample.
void CosineSumWindow(int32_t n, float* out, double c0, double c1, double c2, double c3) {
  if (n <= 0) return;
  if (n == 1) {
    out[0] = 2.0f;
    return;
  }
  const double step = 2.0 * std::numbers::pi / (n - 1);
  const double stepCos = std::cos(step);
  const double stepSin = std::sin(step);
  double c = 1.0;
  double s = 0.0;
  // The sum of the normalisation runs along: its additions wait on each other, and so do the
  // rotation's, but not on one another.
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double c2x = 2.0 * c * c - 1.0;
    const double c3x = c * (4.0 * c * c - 3.0);
    const float w = static_cast<float>(c0 - c1 * c + c2 * c2x - c3 * c3x);
    out[i] = w;
    sum += w;
    const double next = c * stepCos - s * stepSin;
    s = s * stepCos + c * stepSin;
    c = next;
  }
  ScaleWindow(n, out, sum);
}

}  // namespace

double WindowPeakGain(int32_t type) {
  if (type == kRectangularWindow) return kRectangularPeakGain;
  if (type < kHammingWindow || type > kTriangularWindow) type = kBlackmanHarris61;
  return kWindowPeakGains[type];
}

void NormaliseWindow(int32_t n, float* window) {
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) sum += window[i];
  ScaleWindow(n, window, sum);
}

double KaiserAlphaOf(int32_t type) {
  if (type < kKaiserWindowFirst || type > kKaiserWindowLast) return 0.0;
  return kKaiserAlphas[type - kKaiserWindowFirst];
}


void HammingWindow(int32_t n, float* out) { CosineSumWindow(n, out, 0.54, 0.46, 0.0, 0.0); }

void BlackmanHarris61Window(int32_t n, float* out) {
  CosineSumWindow(n, out, 0.44959f, 0.49364f, 0.05677f, 0.0);
}

void BlackmanHarris67Window(int32_t n, float* out) {
  CosineSumWindow(n, out, 0.42323f, 0.49755f, 0.07922f, 0.0);
}

void CosineSum4Window(int32_t n, float* out) { CosineSumWindow(n, out, 0.47, 0.45, -0.01, 0.01); }

void BlackmanHarris4Window(int32_t n, float* out) {
  CosineSumWindow(n, out, 0.35875f, 0.48829f, 0.14128f, 0.01168f);
}

void TriangularWindow(int32_t n, float* out) {
  if (n <= 0) return;
  if (n == 1) {
    out[0] = 2.0f;
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t distance = i < n - 1 - i ? i : n - 1 - i;
    out[i] = static_cast<float>(2.0 * distance / (n - 1));
  }
  NormaliseWindow(n, out);
}

double BesselI0(double x) {
  const double half = x / 2.0;
  double sum = 1.0;
  double power = 1.0;
  double factorial = 1.0;
  for (int32_t k = 1; k <= kBesselTerms; ++k) {
    power *= half;
    factorial *= k;
    const double term = power / factorial;
    sum += term * term;
  }
  return sum;
}

void SpectralAnalyzer::KaiserWindow(int32_t n, float* out, double alpha) {
  if (n <= 0) return;
  if (n == 1) {
    out[0] = 2.0f;
    return;
  }
  const double beta = alpha * std::numbers::pi;
  const double norm = BesselI0(beta);
  const int32_t h = n / 2;
  const double halfLength = n / 2.0;
  const int32_t last = (n % 2 == 0) ? h - 1 : h;
  for (int32_t i = 0; i <= last; ++i) {
    const double r = i / halfLength;
    out[h + i] = static_cast<float>(BesselI0(beta * std::sqrt(1.0 - r * r)) / norm);
  }
  for (int32_t i = 0; i < h; ++i) out[i] = out[n - 1 - i];
  NormaliseWindow(n, out);
}

int32_t SpectralAnalyzer::SetWindow(int32_t size, int32_t type, float* window, bool useTable) {
  if (size <= 0 || window == nullptr) return 0;
  if (useTable && type >= 0 && type < kStoredWindowTypes && size >= 2 && size <= kStoredWindowLength) {
    const float* table = StoredWindowTable(type);
    const int64_t step = static_cast<int64_t>(
        std::trunc(static_cast<double>(kStoredWindowLength - 1) * (1 << kTablePositionBits) / (size - 1)));
    int64_t position = 1 << (kTablePositionBits - 1);
    for (int32_t i = 0; i < size; ++i, position += step) window[i] = table[position >> kTablePositionBits];
    NormaliseWindow(size, window);
    return 0;
  }
  switch (type) {
    case kHammingWindow:
      HammingWindow(size, window);
      break;
    case kBlackmanHarris67:
      BlackmanHarris67Window(size, window);
      break;
    case kCosineSum4:
      CosineSum4Window(size, window);
      break;
    case kBlackmanHarris4:
      BlackmanHarris4Window(size, window);
      break;
    case kTriangularWindow:
      TriangularWindow(size, window);
      break;
    default:
      if (type >= kKaiserWindowFirst && type <= kKaiserWindowLast) {
        KaiserWindow(size, window, KaiserAlphaOf(type));
      } else {
        BlackmanHarris61Window(size, window);
      }
      break;
  }
  return 0;
}

WindowCache::WindowCache() : storage_(static_cast<size_t>(kSlots) * kSlotCapacity, 0.0f) {}

void WindowCache::Fill(int32_t size, int32_t type, bool useTable, float* window) {
  if (size <= 0 || size > kSlotCapacity || window == nullptr) {
    SpectralAnalyzer::SetWindow(size, type, window, useTable);
    return;
  }
  ++clock_;
  Slot* oldest = &slots_[0];
  for (Slot& slot : slots_) {
    if (slot.size == size && slot.type == type && slot.useTable == useTable) {
      slot.lastUse = clock_;
      std::copy_n(storage_.data() + (&slot - slots_) * kSlotCapacity, size, window);
      return;
    }
    if (slot.lastUse < oldest->lastUse) oldest = &slot;
  }
  SpectralAnalyzer::SetWindow(size, type, window, useTable);
  *oldest = Slot{size, type, useTable, clock_};
  std::copy_n(window, size, storage_.data() + (oldest - slots_) * kSlotCapacity);
}
