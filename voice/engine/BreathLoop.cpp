/*
 * Copies the frames of a breath loop into flat per-bin arrays and maps a running frame counter
 * onto that loop. Load checks every frame before it stores one, then appends their bins end to
 * end, with offsets_ giving where each frame starts. Position and the gain functions are static
 * and work without loaded data, but the frames Position names are there to read only after a Load
 * for the same frame size.
 */
#include "voice/engine/BreathLoop.h"

#include <cmath>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/UnitConversions.h"

namespace {

// The loop at a frame size of 512: 87 frames from frame 85; otherwise 175 frames from 170.
constexpr int32_t kLongFrameSize = 512;
constexpr int32_t kLongLoopStart = 85;
constexpr int32_t kLongLoopLength = 87;
constexpr int32_t kShortLoopStart = 170;
constexpr int32_t kShortLoopLength = 175;
constexpr int32_t kMinimumBins = 2;
constexpr double kAirEdge = 6500.0;
constexpr double kAirTop = 15000.0;
constexpr double kAirRise = 27.94;

}  // namespace

int32_t BreathLoop::FramesNeeded(int32_t frameSize) {
  return frameSize == kLongFrameSize ? kLongLoopStart + kLongLoopLength : kShortLoopStart + kShortLoopLength;
}

void BreathLoop::Position(int32_t frameSize, int32_t frameCounter, int32_t& sourceFrame, double& fraction) {
  const bool isLong = frameSize == kLongFrameSize;
  const int32_t length = isLong ? kLongLoopLength : kShortLoopLength;
  int32_t r = frameCounter % length;
  // The remainder takes the counter's sign; at a length of 87, -1 becomes 86.
  if (r < 0) r += length;
  // Dividing by length - 1 makes the last frame reach exactly 1: r = 86 gives 86 / 86 at source
  // frame 171.
  fraction = static_cast<double>(r) / (length - 1);
  sourceFrame = (isLong ? kLongLoopStart : kShortLoopStart) + r;
}

// At 3250 Hz and a fraction of 0.5 the gain is 1 + 13.97 * 3250 / 6500 = 7.985. At 10750 Hz run /
// span is 4250 / 8500, which gives the same.
double BreathLoop::AirGain(double f, double fraction) {
  double run = 0.0;
  double span = 1.0;
  AirSpan(f, run, span);
  return 1.0 + AirRise(fraction) * run / span;
}

double BreathLoop::AirRise(double fraction) { return kAirRise * fraction; }

void BreathLoop::AirSpan(double f, double& run, double& span) {
  // Continuous with the lower band at 6500 Hz, no change (a run of 0) from 15000 Hz on.
  run = f < kAirEdge ? f : f < kAirTop ? kAirTop - f : 0.0;
  span = f < kAirEdge ? kAirEdge : kAirTop - kAirEdge;
}

void BreathLoop::Clear() {
  frameCount_ = 0;
  counts_.clear();
  offsets_.clear();
  levelDb_.clear();
  phase_.clear();
  re_.clear();
  im_.clear();
}

bool BreathLoop::Load(const AnalysisFrame* const* frames, int32_t count, int32_t frameSize) {
  // Clearing before the checks means a failed load also drops the previous loop.
  Clear();
  const int32_t needed = FramesNeeded(frameSize);
  if (frames == nullptr || count < needed) return false;
  size_t total = 0;
  for (int32_t f = 0; f < needed; ++f) {
    const AnalysisFrame* frame = frames[f];
    if (frame == nullptr || !frame->HasAll(FrameContent::Residual) || frame->residualCount < kMinimumBins ||
        frame->residualMagnitudes.size() < static_cast<size_t>(frame->residualCount) ||
        frame->residualPhases.size() < static_cast<size_t>(frame->residualCount)) {
      return false;
    }
    total += static_cast<size_t>(frame->residualCount);
  }
  counts_.resize(static_cast<size_t>(needed));
  offsets_.resize(static_cast<size_t>(needed));
  levelDb_.resize(total);
  phase_.resize(total);
  re_.resize(total);
  im_.resize(total);
  size_t at = 0;
  for (int32_t f = 0; f < needed; ++f) {
    const AnalysisFrame& frame = *frames[f];
    const int32_t n = frame.residualCount;
    counts_[static_cast<size_t>(f)] = n;
    offsets_[static_cast<size_t>(f)] = at;
    for (int32_t k = 0; k < n; ++k, ++at) {
      const float db = frame.residualMagnitudes[static_cast<size_t>(k)];
      const float phase = frame.residualPhases[static_cast<size_t>(k)];
      // A level or phase that is not finite silences the bin in both views: kNoLevel in one, zero
      // real and imaginary parts in the other.
      const bool finite = std::isfinite(db) && std::isfinite(phase);
      levelDb_[at] = finite ? db : kNoLevel;
      phase_[at] = finite ? phase : 0.0f;
      const double a = finite ? DbToAmplitude(db) : 0.0;
      re_[at] = static_cast<float>(a * std::cos(phase_[at]));
      im_[at] = static_cast<float>(a * std::sin(phase_[at]));
    }
  }
  // Set last, so IsLoaded stays false until all arrays are filled.
  frameCount_ = needed;
  return true;
}
