// The window generators of the voice analysis. Every window is a plain float array whose
// samples sum to 2, so that a sinusoid of amplitude A shows a spectral peak of magnitude A.
// The one entry through which the system asks for a window of a size and type is
// SpectralAnalyzer::SetWindow; SpectralAnalyzer::KaiserWindow is the Kaiser generator.
//
// The generators allocate nothing and keep no state; any thread may call them.
#pragma once

#include <cstdint>
#include <vector>

// Window types, as held by the analyser's window type and the analysis settings.
enum WindowType : int32_t {
  kHammingWindow = 0,
  kKaiserWindowFirst = 1,  // 1..7: Kaiser windows of increasing alpha
  kKaiserWindowLast = 7,
  kBlackmanHarris61 = 8,   // also every type without a window of its own
  kBlackmanHarris67 = 9,
  kCosineSum4 = 10,
  kBlackmanHarris4 = 11,
  kTriangularWindow = 12,
  kRectangularWindow = 255,  // only the analyser's own analysis window uses it
};

// Peak-to-mean ratio of the window shape of a type 0..12 (type 8's for the types without a
// window of their own, 1.0 for the rectangular window).
double WindowPeakGain(int32_t type);

// Alpha of the Kaiser window of types 1..7 (beta = pi * alpha).
double KaiserAlphaOf(int32_t type);

// Each fills n samples (n >= 1; a single sample is 2) and normalises them to sum 2.
void HammingWindow(int32_t n, float* out);
void BlackmanHarris61Window(int32_t n, float* out);
void BlackmanHarris67Window(int32_t n, float* out);
void CosineSum4Window(int32_t n, float* out);
void BlackmanHarris4Window(int32_t n, float* out);
void TriangularWindow(int32_t n, float* out);

// Modified Bessel function of the first kind, order 0, by its power series.
double BesselI0(double x);

// Scales n samples so that they sum to 2 (left alone when they sum to 0).
void NormaliseWindow(int32_t n, float* window);

// The last few windows SpectralAnalyzer::SetWindow made, keyed by size, type and table flag:
// the analyser's pitch-synchronous window length comes back often enough, and the window of
// the fixed frame length comes back after every voiced stretch. A window longer than a slot
// is made afresh every time. Holds the very values SetWindow gives.
//
// Allocates its slots at construction, never afterwards. One thread at a time.
class WindowCache {
 public:
  static constexpr int32_t kSlots = 8;
  static constexpr int32_t kSlotCapacity = 4097;

  WindowCache();

  // Writes SetWindow(size, type, window, useTable)'s window into `window`, from a slot when
  // one holds it, else made and kept in the slot used longest ago.
  void Fill(int32_t size, int32_t type, bool useTable, float* window);

 private:
  struct Slot {
    int32_t size = 0;  // 0: empty
    int32_t type = 0;
    bool useTable = false;
    uint64_t lastUse = 0;
  };
  Slot slots_[kSlots];
  std::vector<float> storage_;  // kSlots windows of kSlotCapacity
  uint64_t clock_ = 0;
};
