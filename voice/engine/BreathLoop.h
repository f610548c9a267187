// The looped breath that the live synthesis adds to voiced frames: the residuals of the
// breath model's frames, stored as a level in dB and a phase per bin, and read two ways —
// as real and imaginary parts against the linear breath level, or as level and phase
// against the level in dB. Both views are derived once, at load, from the stored form, so
// each formula reads the unit it assumes. Allocates in Load only; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class AnalysisFrame;
class Envelope;

class BreathLoop {
 public:
  // Frames the loop reads: source frames up to 85 + 86 at a frame size of 512, up to
  // 170 + 174 otherwise.
  static int32_t FramesNeeded(int32_t frameSize);
  // Loop position of a frame count: the source frame and the fraction through the loop.
  static void Position(int32_t frameSize, int32_t frameCounter, int32_t& sourceFrame, double& fraction);
  // The rise of the linear breath form at frequency f (Hz) a fraction through the loop:
  // 1 + 27.94 fraction f / 6500 below 6500 Hz, falling linearly to 1 at 15000 Hz and above.
  static double AirGain(double f, double fraction);
  // AirGain in parts: 1 + AirRise(fraction) run / span, where run and span (AirSpan's) depend
  // on f alone and so can be held per bin.
  static double AirRise(double fraction);
  static void AirSpan(double f, double& run, double& span);

  // Takes the residuals of `count` frames. Fails (and holds nothing) unless there are frames
  // for the whole loop and each has a residual of at least two bins.
  bool Load(const AnalysisFrame* const* frames, int32_t count, int32_t frameSize);
  void Clear();
  bool IsLoaded() const { return frameCount_ > 0; }
  int32_t FrameCount() const { return frameCount_; }
  int32_t BinCount(int32_t frame) const { return counts_[static_cast<size_t>(frame)]; }

  // The two views of frame f; bin k at index k.
  const float* Real(int32_t f) const { return re_.data() + offsets_[static_cast<size_t>(f)]; }
  const float* Imag(int32_t f) const { return im_.data() + offsets_[static_cast<size_t>(f)]; }
  const float* LevelDb(int32_t f) const { return levelDb_.data() + offsets_[static_cast<size_t>(f)]; }
  const float* Phase(int32_t f) const { return phase_.data() + offsets_[static_cast<size_t>(f)]; }

 private:
  int32_t frameCount_ = 0;
  std::vector<int32_t> counts_;
  std::vector<size_t> offsets_;
  std::vector<float> levelDb_;
  std::vector<float> phase_;
  std::vector<float> re_;
  std::vector<float> im_;
};
