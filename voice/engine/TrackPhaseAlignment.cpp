// The phase realignment of an analysed track, over the whole track or frame by frame, with
// the engine's peak phase alignment. Nothing of the live road calls these; they allocate
// freely (the frames' envelopes, a temporary engine) and run on the caller's thread.
#include "voice/engine/TrackPhaseAlignment.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/analysis/PhaseHelpers.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/Envelope.h"
#include "voice/base/ParameterSet.h"
#include "voice/base/Numbers.h"

namespace {

constexpr int32_t kBands = 14;             // band phase features 51..64, distances 11..24
constexpr int32_t kFirstBandPhase = 51;
constexpr int32_t kFirstDistance = 11;
constexpr int32_t kEnergyFeature = 3;
constexpr int32_t kLevelFeature = 6;
constexpr int32_t kLevelSlopeFeature = 10;
constexpr int32_t kShiftFeature = 134;
// Marks a band with no known event. Labels count as known when they are greater than this value,
// so a real distance must stay above -100 frames.
constexpr float kNoEvent = -100.0f;
constexpr float kEventLevel = 0.15f;
constexpr int32_t kEventReach = 3;         // frames either side an event must dominate
constexpr float kLongestDistance = 10.0f;
constexpr int32_t kScoredDistance = 3;
constexpr double kBandWeight = 0.2;
constexpr double kBandWeightStep = 0.05714285714285714;
constexpr double kNoScore = 1000.0;
constexpr double kOnsetScore = 1.0;
constexpr int32_t kOnsetLead = 4;          // frames after an onset that still count toward it
constexpr int32_t kOnsetSkip = 5;
constexpr int32_t kTailStart = 10;

constexpr int32_t kHarmonics = RealtimeAnalyzer::kHarmonicTableLength;  // 700
constexpr int32_t kHistogramBins = 100;
constexpr double kHistogramWidth = 7.5;
constexpr double kThetaPull = 0.01;
constexpr int32_t kContinuityHarmonics = 10;
constexpr double kContinuityPull = 0.9;
constexpr double kEnvelopeRate = 22050.0;  // envelopes run over x = f / 22050
constexpr double kDecayStep = 0.2;
constexpr double kSlopeThreshold = 1.5;
constexpr double kSlopeFactor = 3.5;
constexpr double kLowPitch = 100.0;
constexpr double kLowPitchExtra = 2.0;
constexpr double kLowPitchRate = 0.02;
constexpr double kLongFrame = 512.0;
constexpr double kJumpLimit = 5.183628;      // 1.65 pi
constexpr double kNearJumpLimit = 5.969026;  // 1.9 pi, within a frame of an onset
constexpr double kEdgeJumpLimit = 5.6548667; // 1.8 pi, two frames from one
constexpr double kJumpTrackingTop = 3500.0;  // Hz
constexpr int32_t kSettledRun = 5;

// The phase reduced into [0, 2 pi).
double ReduceTurn(double phase) {
  const double r = TurnRemainder(phase);
  return r < 0.0 ? r + kTwoPi : r;
}

// A frame without a feature block reads as 0, and SetFeature drops its write, so callers need no
// check of their own.
float Feature(const AnalysisFrame& frame, int32_t n) {
  return frame.Has(FrameContent::FeatureBlock) && frame.featureBlock ? frame.featureBlock->Value(n) : 0.0f;
}

void SetFeature(AnalysisFrame& frame, int32_t n, float value) {
  if (frame.Has(FrameContent::FeatureBlock) && frame.featureBlock) frame.featureBlock->Value(n) = value;
}

// A frame the realignment works on: a positive pitch and harmonic frequencies and phases.
bool IsVoiced(const AnalysisFrame& frame) {
  // Written as a negated comparison so that a NaN pitch is rejected too. The size checks below let
  // Align index both arrays up to peakCount, and phase[0] in particular.
  if (!(frame.GetPitchHz() > 0.0)) return false;
  if (!frame.HasAll(FrameContent::PeakFrequencies | FrameContent::PeakPhases) || frame.peakCount <= 0) return false;
  const auto n = static_cast<size_t>(frame.peakCount);
  return frame.peakFrequencies.size() >= n && frame.peakPhases.size() >= n;
}

// Shifts the first length entries down by one, so the oldest value falls out at index 0 and the
// newest sits at length - 1. With length 3, a b c followed by d becomes b c d.
void PushHistory(VoiceEngine::ShiftRegister& ring, float value) {
  const auto n = static_cast<size_t>(std::clamp(ring.length, 1, VoiceEngine::kHistoryLength));
  std::copy(ring.values.begin() + 1, ring.values.begin() + static_cast<std::ptrdiff_t>(n), ring.values.begin());
  ring.values[n - 1] = value;
}

// The engine's view of one more voiced frame: its counter and histories, then the peak phase
// alignment from the search made on the frame. Returns the frame's alignment candidate.
double AdvanceAlignment(VoiceEngine& engine, const AnalysisFrame& frame, float pitch,
                        const PhaseAligner::Observation& search) {
  // The state returned for one frame goes in with the next, so a candidate depends on the frames
  // fed before it. Frames must therefore come in track order.
  ++engine.frameCounter;
  PushHistory(engine.targetPitchHistory, pitch);
  PushHistory(engine.levelHistory, Feature(frame, kLevelFeature));
  engine.phaseAlignState = engine.SettlePeakPhases(engine.phaseAlignState, {search.found, search.candidate}, frame);
  return engine.phaseAlignHistory.back();
}

// Band-phase onsets of the frames: per band the signed distance in frames to the nearest
// event of that band (features 11..24), then relabelled around the onsets found across bands.
void LabelBandOnsets(const std::vector<AnalysisFrame*>& frames) {
  const auto n = static_cast<int32_t>(frames.size());
  if (n == 0) return;
  // Reads the block afresh at each call, so the values change once the shift below has run. That
  // shift goes from the last frame down, so that i - 2 is still unshifted when it is read; frames
  // 0 and 1 keep their own values.
  auto phaseOf = [&](int32_t i, int32_t b) { return Feature(*frames[static_cast<size_t>(i)], kFirstBandPhase + b); };
  auto distance = [&](int32_t i, int32_t b) { return Feature(*frames[static_cast<size_t>(i)], kFirstDistance + b); };
  auto setDistance = [&](int32_t i, int32_t b, float d) {
    SetFeature(*frames[static_cast<size_t>(i)], kFirstDistance + b, d);
  };

  // The band phases describe the frame two hops earlier.
  for (int32_t i = n - 1; i >= 2; --i)
    for (int32_t b = 0; b < kBands; ++b) SetFeature(*frames[static_cast<size_t>(i)], kFirstBandPhase + b, phaseOf(i - 2, b));

  // The end frames are labelled only from events found; until then they know of none.
  for (int32_t b = 0; b < kBands; ++b) {
    setDistance(0, b, kNoEvent);
    setDistance(n - 1, b, kNoEvent);
  }
  for (int32_t b = 0; b < kBands; ++b) {
    int32_t last = -1;
    for (int32_t i = 1; i <= n - 2; ++i) {
      const float v = phaseOf(i, b);
      // An event is a strict peak against its direct neighbours. Further out, up to three frames
      // away, an equal value is allowed and only a higher one rules it out.
      bool event = v > kEventLevel && v > phaseOf(i - 1, b) && v > phaseOf(i + 1, b);
      for (int32_t j = std::max(0, i - kEventReach); event && j <= std::min(n - 1, i + kEventReach); ++j)
        if (phaseOf(j, b) > v) event = false;
      if (event) {
        // The gap between two events is split at its middle, the later event taking the nearer
        // half and a tie. With events at 10 and 15, from is 13: frames 13 to 15 become -2, -1, 0,
        // while 11 and 12 keep the 1 and 2 counted from event 10. The first event of a band labels
        // back to frame 0.
        const int32_t from = last < 0 ? 0 : static_cast<int32_t>((last + i + 1) * 0.5);
        for (int32_t j = from; j <= i; ++j) setDistance(j, b, static_cast<float>(j - i));
        last = i;
      } else {
        // Provisional: if another event follows, the frames nearer to it are overwritten with
        // negative distances.
        setDistance(i, b, last >= 0 ? static_cast<float>(i - last) : kNoEvent);
      }
    }
  }
  for (int32_t i = 1; i <= n - 2; ++i)
    for (int32_t b = 0; b < kBands; ++b) {
      const float d = distance(i, b);
      if (d < -kLongestDistance || d > kLongestDistance) setDistance(i, b, kNoEvent);
    }

  // Onset score: how closely the bands near an event agree on where it lies.
  std::vector<double> score(static_cast<size_t>(n), kNoScore);
  // Frame n - 1 is left out and keeps kNoScore, so the search below can read score[i + 1] and an
  // onset can still be found at n - 2.
  for (int32_t i = 0; i <= n - 2; ++i) {
    double weighted = 0.0;
    double weights = 0.0;
    int32_t counted = 0;
    for (int32_t b = 0; b < kBands; ++b) {
      const auto d = static_cast<int32_t>(distance(i, b));
      if (d < -kScoredDistance || d > kScoredDistance) continue;
      // The weight rises from 0.2 in band 0 to about 0.94 in band 13, so the upper bands say more
      // about where the onset lies.
      const double w = kBandWeight + b * kBandWeightStep;
      weighted += w * d;
      weights += w;
      ++counted;
    }
    const bool lowBandOnEvent = distance(i, 0) == 0.0f || distance(i, 1) == 0.0f || distance(i, 2) == 0.0f;
    // Signed distances cancel, so the score is lowest in the middle of the bands' events. Bands 0
    // and 1 at distances 0 and 1 weigh 0.2 and 0.257 and score 0.257 / 0.457 = 0.56. Two bands are
    // enough here because band 0 is on its event; otherwise four must agree.
    if (counted >= 4 || (counted >= 2 && lowBandOnEvent)) score[static_cast<size_t>(i)] = std::fabs(weighted / weights);
  }

  // Gives the known bands of frame j one common distance to origin, negative before it. Bands
  // marked kNoEvent stay unknown.
  auto relabel = [&](int32_t j, int32_t origin) {
    for (int32_t b = 0; b < kBands; ++b)
      if (distance(j, b) > kNoEvent) setDistance(j, b, static_cast<float>(j - origin));
  };
  int32_t previous = 0;
  for (int32_t i = 0; i < n - 1;) {
    const double s = score[static_cast<size_t>(i)];
    const bool onset = s < score[static_cast<size_t>(i + 1)] && (i == 0 || s < score[static_cast<size_t>(i - 1)]) &&
                       s <= kOnsetScore;
    if (!onset) {
      ++i;
      continue;
    }
    // The frames from four after the previous onset up to three after this one count toward this
    // one. With onsets at 20 and 50, frames 24 to 53 are labelled -26 to 3.
    for (int32_t j = std::min(previous + kOnsetLead, n - 1); j < std::min(i + kOnsetLead, n); ++j) relabel(j, i);
    previous = i;
    i += kOnsetSkip;
  }
  if (previous == 0) {
    for (int32_t j = 0; j < n; ++j) relabel(j, 0);
  } else {
    // After the last onset, frames from ten on count from it; those four to nine after it keep the
    // distances their own bands gave.
    for (int32_t j = std::min(previous + kTailStart, n - 1); j < n; ++j) relabel(j, previous);
  }
}

}  // namespace

// Works on region 0 in two passes over the same frames: the first finds one reference phase for
// the whole track, the second turns each frame toward it. Null frames are dropped first, so
// neighbours in the list may be further apart in the region.
void AlignTrackPhases(const RealtimeAnalyzer& analyzer, TrackChunk* target, ParameterSet* settings) {
  if (target == nullptr || settings == nullptr || target->GetRegionCount() < 1) return;
  RegionChunk* region = target->GetRegion(0);
  if (region == nullptr) return;
  std::vector<AnalysisFrame*> frames;
  for (int32_t i = 0; i < region->GetFrameCount(); ++i)
    if (region->GetFrame(i) != nullptr) frames.push_back(region->GetFrame(i));
  if (frames.empty()) return;

  // Must come before the second pass, where Align reads the distances to choose its jump limit.
  if (analyzer.LabelsBandOnsets()) LabelBandOnsets(frames);
  PhaseAligner aligner(settings, analyzer.LabelsBandOnsets(), true);
  std::vector<PhaseAligner::Observation> observed;
  observed.reserve(frames.size());
  // The search results are kept per frame, in step with frames, so that Align can use them without
  // searching again.
  for (const AnalysisFrame* frame : frames) observed.push_back(aligner.Observe(*frame));
  aligner.Settle();
  for (size_t i = 0; i < frames.size(); ++i) aligner.Align(*frames[i], observed[i]);
}

// settings must not be null, since the frame size is read from it here. The engine is the
// aligner's own, and its histories run on from the observing pass into the aligning pass.
PhaseAligner::PhaseAligner(ParameterSet* settings, bool bandEvents, bool phaseEnvelopes)
    : engine_(std::make_unique<VoiceEngine>(settings, nullptr, nullptr, nullptr, nullptr)),
      previous_(std::make_unique<AnalysisFrame>()),
      corrections_(kHarmonics, 0.0),
      steps_(kHarmonics, 0.0),
      aligned_(kHarmonics, 0.0),
      histogram_(kHistogramBins, 0.0),
      longFrame_(settings->GetValue(SetParam::FrameSize, 0.0) == kLongFrame),
      bandEvents_(bandEvents),
      phaseEnvelopes_(phaseEnvelopes) {
  // One side of the bell is enough, as Observe looks the weight up by absolute distance from the
  // centre bin.
  for (int32_t i = 0; i <= kWeightReach; ++i)
    weights_[static_cast<size_t>(i)] = RealtimeAnalyzer::GaussianWeight(i, 0.0, kHistogramWidth);
}

// Defined here because unique_ptr needs the complete engine and frame types to destroy them.
PhaseAligner::~PhaseAligner() = default;

PhaseAligner::Observation PhaseAligner::Observe(const AnalysisFrame& frame) {
  // The reference phase: the energy-weighted mode of the frames' alignment candidates.
  if (!IsVoiced(frame)) return {};
  const auto f0 = static_cast<float>(frame.GetPitchHz());
  const VoiceEngine::PeakPhaseSearch search = engine_->SearchPeakPhases(f0, frame);
  const Observation observed{search.found, search.candidate};
  double psi = AdvanceAlignment(*engine_, frame, f0, observed);
  if (psi < 0.0) psi += kTwoPi;
  // Rounds to the nearest of 100 bins, each 3.6 degrees wide. A phase of 1.0 falls in bin 16; 6.27
  // rounds to bin 100, which is bin 0 again.
  int32_t c = static_cast<int32_t>(psi * kHistogramBins / kTwoPi + 0.5);
  if (c >= kHistogramBins) c -= kHistogramBins;
  const double energy = Feature(frame, kEnergyFeature);
  for (int32_t j = c - kWeightReach; j <= c + kWeightReach; ++j) {
    const int32_t bin = j < 0 ? j + kHistogramBins : (j >= kHistogramBins ? j - kHistogramBins : j);
    histogram_[static_cast<size_t>(bin)] += weights_[static_cast<size_t>(std::abs(j - c))] * energy;
  }
  return observed;
}

// Call once, after the last Observe and before the first Align. On a tie the lowest bin wins, so a
// histogram left at zero gives a reference of 0. Bin 75 is 4.71, stored as -1.57.
void PhaseAligner::Settle() {
  const auto best = std::max_element(histogram_.begin(), histogram_.end()) - histogram_.begin();
  theta_ = static_cast<double>(best) * kTwoPi / kHistogramBins;
  if (theta_ >= kPi) theta_ -= kTwoPi;
  run_ = 0;
}

void PhaseAligner::Align(AnalysisFrame& S, const Observation& observed) {
  // R: the previous voiced frame's harmonics with their aligned phases.
  AnalysisFrame& R = *previous_;
  std::vector<double>& A = aligned_;
  if (!IsVoiced(S)) {
    run_ = 0;
    return;
  }
  if (run_ == 0) std::fill(corrections_.begin(), corrections_.end(), 0.0);
  ++run_;
  const auto f0 = static_cast<float>(S.GetPitchHz());
  const double psi = AdvanceAlignment(*engine_, S, f0, observed);
  // The reference follows the frame's candidate by one hundredth of the distance, so it drifts
  // with the voice while a single odd frame hardly moves it.
  theta_ += kThetaPull * (NearTurn(theta_, psi) - theta_);

  // Harmonics beyond the tables keep their own phases and get no envelope point.
  const int32_t count = std::min(S.peakCount, kHarmonics);
  const float* freq = S.peakFrequencies.data();
  const float* phase = S.peakPhases.data();
  const double p0 = phase[0];
  // The turn that brings the first harmonic onto the reference. It is stored below as a fraction
  // of a period with the sign reversed: a delta of a quarter turn gives -0.25, kept as 0.75.
  const double delta = NearTurn(p0, theta_) - p0;
  double shift = -delta / kTwoPi;
  if (shift < 0.0) shift += 1.0;
  SetFeature(S, kShiftFeature, static_cast<float>(shift));
  // The aligned phases, the previous frame's among them, serve the envelope alone.
  if (!phaseEnvelopes_) return;
  // A shift in time turns harmonic k + 1 by k + 1 times the turn of the first, so the waveform
  // keeps its shape. Slots without a frequency are left alone.
  for (int32_t k = 0; k < count; ++k)
    A[static_cast<size_t>(k)] = freq[k] > 0.0f ? ReduceTurn(phase[k] + (k + 1) * delta) : phase[k];

  if (run_ > 1) {
    double sum = 0.0;
    int32_t n = 0;
    for (int32_t h = 0; h < kContinuityHarmonics && h < count && h < R.peakCount; ++h) {
      if (!(freq[h] > 0.0f) || !(R.peakFrequencies[static_cast<size_t>(h)] > 0.0f)) continue;
      const double a = A[static_cast<size_t>(h)];
      // Dividing by the harmonic number makes each harmonic an estimate of the same time shift. If
      // the first two are off by 0.1 and 0.2, both say 0.1; nine tenths of the mean is then
      // applied, turning them by 0.09 and 0.18.
      sum += (NearTurn(a, R.peakPhases[static_cast<size_t>(h)]) - a) / (h + 1);
      ++n;
    }
    if (n > 0) {
      const double c = kContinuityPull * sum / n;
      for (int32_t k = 0; k < count; ++k)
        if (freq[k] > 0.0f) A[static_cast<size_t>(k)] = ReduceTurn(A[static_cast<size_t>(k)] + (k + 1) * c);
    }
  }
  // R may be replaced only now, because the step above still reads the previous frame from it. The
  // aligned phases go into this copy; S keeps its recorded ones.
  S.CopyContent(R, RealtimeAnalyzer::kSinusoidContent, 0, 1);
  for (int32_t k = 0; k < count && k < R.peakCount; ++k)
    R.peakPhases[static_cast<size_t>(k)] = static_cast<float>(A[static_cast<size_t>(k)]);

  FrameContentSizes sizes;
  sizes.maskHigh = HighWord(FrameContent::WideRangeEnvelope);
  S.AllocContent(sizes, 1);
  if (!S.wideRangeEnvelope) return;
  Envelope& P = *S.wideRangeEnvelope;
  P.Reset();
  P.ReservePoints(count + 2);  // a point per harmonic between the two ends
  P.SetValue(0.0, static_cast<float>(A[0]));

  double lambda = kDecayStep;
  double threshold = kSlopeThreshold;
  if (f0 < kLowPitch) threshold += kLowPitchExtra * std::min(1.0, (kLowPitch - f0) * kLowPitchRate);
  const float slope = Feature(S, kLevelSlopeFeature);
  // A steep rise or fall in level lets corrections die out within a few frames. The limit is 3.5 x
  // 1.5 = 5.25 at 100 Hz and above, and grows to 12.25 at 50 Hz and below.
  if (slope > kSlopeFactor * threshold || slope < -kSlopeFactor * threshold) lambda = kPi;
  if (longFrame_) lambda *= 2.0;

  double jumpLimit = kJumpLimit;
  if (bandEvents_) {
    // The lowest band with a known distance decides. Near an onset a larger jump is accepted as
    // real.
    for (int32_t b = 0; b < kBands; ++b) {
      const float d = Feature(S, kFirstDistance + b);
      if (!(d > kNoEvent)) continue;
      if (std::fabs(d) < 2.0f) jumpLimit = kNearJumpLimit;
      else if (std::fabs(d) == 2.0f) jumpLimit = kEdgeJumpLimit;
      break;
    }
  }

  double y = A[0];
  double firstPoint = 0.0;
  bool any = false;
  for (int32_t k = 0; k < count; ++k) {
    if (!(freq[k] > 0.0f)) continue;
    const double r = ReduceTurn(y);
    const double d = NearTurn(r, A[static_cast<size_t>(k)]) - r;
    double& correction = corrections_[static_cast<size_t>(k)];
    double& step = steps_[static_cast<size_t>(k)];
    if (freq[k] > kJumpTrackingTop || run_ <= kSettledRun) {
      correction = 0.0;
    } else {
      // A step that leaps by nearly a full turn between frames has changed sides, not moved. With
      // step 3.0 and d -3.0 the correction becomes 6.0, decays to 5.8, and the harmonic advances
      // by 2.8 instead of -3.0. The correction then shrinks frame by frame, so the curve glides to
      // the new side.
      if (std::fabs(d - step) > jumpLimit) correction += step - d;
      correction = correction > 0.0 ? std::max(0.0, correction - lambda) : std::min(0.0, correction + lambda);
    }
    // Stored without the correction, so the same leap is not counted again in the next frame.
    step = d;
    // y is left unreduced, so the envelope has no breaks at a full turn, and a correction carries
    // on into the higher harmonics.
    y = y + d + correction;
    P.SetValue(freq[k] / kEnvelopeRate, static_cast<float>(y));
    if (!any) firstPoint = y;
    any = true;
  }
  if (any) {
    // Holds the curve flat outside the harmonics, replacing the starting point set earlier.
    P.SetValue(0.0, static_cast<float>(firstPoint));
    P.SetValue(1.0, static_cast<float>(y));
  }
}
