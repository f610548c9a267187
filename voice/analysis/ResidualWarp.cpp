/*
 * Moves the peaks of a voiced frame's residual along a frequency map and turns their phases to
 * match. WarpResidual writes the map into the caller's state and hands over to ApplyResidualWarp,
 * which advances the phase accumulators, cuts the shape into regions round its peaks, shifts them
 * and writes levels and phases back into the frame. The accumulators carry over from call to call,
 * so the frames of a voice must come in time order with the same state.
 */
#include "voice/analysis/ResidualWarp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "voice/base/Numbers.h"

namespace {

using FC = FrameContent;
constexpr double kScaledBelow = 2500.0;  // Hz: the spectrum below 2500 / r Hz is scaled by r
constexpr double kBlendWidth = 1000.0;   // Hz over which the map returns to the identity
constexpr float kWorkRange = 10.0f;

// Taking the floor keeps negative phases in range too: -1 becomes about 5.283.
double Wrap(double phase) { return phase - kTwoPi * std::floor(phase / kTwoPi); }

}  // namespace

ChunkResult WarpResidual(AnalysisFrame& frame, float cents, ResidualWarpState& state) {
  const double r = std::exp2(cents / 1200.0);
  const double t = 1.0 / (0.5 * state.rate);
  Envelope& map = state.frequencyMap;
  map.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -FLT_MAX, FLT_MAX,
                0.0f, 2, false, false);
  map.SetValue(0.0, 0.0f);
  map.SetValue(1.0, 1.0f);
  // Below the knee the map has slope r. With 100 cents r is about 1.0595, so 2360 Hz goes to 2500
  // Hz, and from 3360 Hz upwards frequencies stay where they are.
  const double knee = kScaledBelow * t / r;
  map.SetValue(knee, static_cast<float>(kScaledBelow * t));
  map.SetValue(knee + kBlendWidth * t, static_cast<float>(knee + kBlendWidth * t));
  return ApplyResidualWarp(frame, state);
}

// Uses whatever map the state holds. A change of residual size restarts the accumulators from
// zero, since they belong to bins of the old spacing.
ChunkResult ApplyResidualWarp(AnalysisFrame& frame, ResidualWarpState& state) {
  const bool withShape = frame.Has(FC::ResidualShape) && frame.residualShape != nullptr;
  const int32_t n = withShape ? frame.residualShape->GetCount() : 0;
  if (!(frame.GetPitchHz() > 0.0)) {
    std::fill(state.phaseAccumulators.begin(), state.phaseAccumulators.end(), 0.0f);
    return ChunkResult::kOk;
  }
  if (n != state.residualSize) {
    state.residualSize = n;
    state.work.Configure(EnvelopeMode::Sampled, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -kWorkRange,
                         kWorkRange, 0.0f, std::max(n, 1), false, false);
    state.phaseAccumulators.assign(static_cast<size_t>(n), 0.0f);
    state.magnitudes.assign(static_cast<size_t>(n), 0.0);
    state.bandSums.assign(static_cast<size_t>(n), 0.0);
    state.movedPhases.assign(static_cast<size_t>(n), 0.0);
    state.reached.assign(static_cast<size_t>(n), 0);
  }
  // Checked before the accumulators advance, so a frame that lacks shape or phases leaves them as
  // they were. Two bins are the least for which n - 1 can divide.
  const bool withPhases = frame.Has(FC::ResidualPhases) && frame.residualCount >= n;
  if (!withShape || !withPhases || n < 2) return ChunkResult::kOk;
  const double half = 0.5 * state.rate;
  for (int32_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) / (n - 1);
    const double offset = (state.frequencyMap.GetValue(x) - x) * half;
    float& a = state.phaseAccumulators[static_cast<size_t>(i)];
    // A bin moved up by 100 Hz gains 100 * 128 / 22050 = 0.58 turns per frame at the default rate
    // and step, about 3.65 radians.
    a = static_cast<float>(Wrap(a + kTwoPi * offset * state.frameStep));
    state.work.SetPointValue(i, a > std::numbers::pi ? a - static_cast<float>(kTwoPi) : a);
  }
  state.peakCount = 0;
  // Peaks must stand strictly above both neighbours, so a flat top is not one. Stopping at
  // kMaxPeaks leaves the array's last place for the closing entry.
  for (int32_t i = 2; i <= n - 3 && state.peakCount < ResidualWarpState::kMaxPeaks; ++i) {
    const double v = frame.residualShape->GetPointValue(i);
    if (v > frame.residualShape->GetPointValue(i - 1) && v > frame.residualShape->GetPointValue(i + 1))
      state.peaks[state.peakCount++] = static_cast<float>(i);
  }
  state.peaks[state.peakCount++] = static_cast<float>(n);
  // Fewer than two real peaks: nothing is moved, the phases just take their offsets and the levels
  // stay.
  if (state.peakCount < 3) {
    for (int32_t i = 0; i < n; ++i)
      frame.residualPhases[static_cast<size_t>(i)] += static_cast<float>(state.work.GetPointValue(i));
    return ChunkResult::kOk;
  }

  const double level = frame.Has(FC::ResidualLevel) ? frame.residualLevel : 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double db = frame.residualShape->GetPointValue(i);
    state.magnitudes[static_cast<size_t>(i)] =
        db <= frame.residualShape->GetMinValue() ? 0.0 : std::pow(10.0, (db + level) / 20.0);
  }
  std::fill(state.bandSums.begin(), state.bandSums.end(), 0.0);
  std::fill(state.reached.begin(), state.reached.end(), 0);
  const int32_t regions = state.peakCount - 1;  // the last entry only closes the list
  for (int32_t k = 0; k < regions; ++k) {
    const double p = state.peaks[k];
    // Neighbouring regions share no bin and leave none out: peaks at 10 and 17 meet at 13.5, so
    // the first ends at 13 and the second starts at 14.
    const int32_t from = k == 0 ? 0 : static_cast<int32_t>(std::ceil((state.peaks[k - 1] + p) / 2.0));
    const int32_t to = k == regions - 1 ? n - 1 : static_cast<int32_t>(std::ceil((p + state.peaks[k + 1]) / 2.0)) - 1;
    const double target = state.frequencyMap.GetValue(p / (n - 1)) * (n - 1);
    // With 513 bins and 100 cents, a peak at bin 50 aims for 52.97 and its region moves by 3 bins.
    const int32_t shift = static_cast<int32_t>(std::lround(target - p));
    for (int32_t i = from; i <= to; ++i) {
      const int32_t j = i + shift;
      if (j < 0 || j >= n) continue;
      const double phase =
          frame.residualPhases[static_cast<size_t>(i)] + state.phaseAccumulators[static_cast<size_t>(i)];
      // The test must come before the sum grows: an arriving bin gives its phase if it is the
      // first here or louder than what has gathered so far.
      if (!state.reached[static_cast<size_t>(j)] || state.magnitudes[static_cast<size_t>(i)] >
                                                        state.bandSums[static_cast<size_t>(j)])
        state.movedPhases[static_cast<size_t>(j)] = Wrap(phase);
      state.bandSums[static_cast<size_t>(j)] += state.magnitudes[static_cast<size_t>(i)];
      state.reached[static_cast<size_t>(j)] = 1;
    }
  }
  // Bins no region reached: straight lines between the nearest reached bins.
  int32_t previous = -1;
  // The extra step at j = n closes a gap at the top. A gap at either end has one reached
  // neighbour, which then serves as both a and b and is copied with weight 0.
  for (int32_t j = 0; j <= n; ++j) {
    if (j < n && !state.reached[static_cast<size_t>(j)]) continue;
    for (int32_t g = previous + 1; g < j; ++g) {
      const int32_t a = previous >= 0 ? previous : j;
      const int32_t b = j < n ? j : previous;
      if (a < 0 || b < 0) break;
      const double w = b == a ? 0.0 : static_cast<double>(g - a) / (b - a);
      state.bandSums[static_cast<size_t>(g)] =
          state.bandSums[static_cast<size_t>(a)] + w * (state.bandSums[static_cast<size_t>(b)] - state.bandSums[static_cast<size_t>(a)]);
      state.movedPhases[static_cast<size_t>(g)] = state.movedPhases[static_cast<size_t>(a)] +
                                                  w * (state.movedPhases[static_cast<size_t>(b)] - state.movedPhases[static_cast<size_t>(a)]);
    }
    previous = j;
  }
  // The frame is overwritten only now, because the regions above read its levels and phases at
  // bins that others move onto.
  for (int32_t j = 0; j < n; ++j) {
    const double m = state.bandSums[static_cast<size_t>(j)];
    const float db = m > 0.0 ? static_cast<float>(20.0 * std::log10(m) - level) : -FLT_MAX;
    frame.residualShape->SetPointValue(j, db);
    frame.residualPhases[static_cast<size_t>(j)] = static_cast<float>(state.movedPhases[static_cast<size_t>(j)]);
  }
  return ChunkResult::kOk;
}
