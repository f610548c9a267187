/*
 * Estimates pitch by timing the peaks of a filtered signal held in a ring buffer. Process is the
 * entry point: it hands new samples to Scan, which stores alternating maxima and minima in the
 * extremum arrays, entry 29 being the newest. PickMarks then walks the stored maxima up to the new
 * analysis centre, turns mark spacings into periods and a pitch, and ends with Checks, which can
 * Reset the result before Process publishes it. Scanning has to precede picking, because picking
 * sees just the extrema already stored.
 */
#include "voice/analysis/PitchMarkStage.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "voice/analysis/AnalysisSlot.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/ParameterBlock.h"

namespace {

// Samples between the frame centre and the analysis centre of the marks.
constexpr double kCentreOffset = 128.0;
// Mark levels are normalised towards this value and never exceed it.
constexpr float kMarkLevel = 30000.0f;
// Lies above kMarkLevel on purpose of the cap: near a predicted mark, a swing of two thirds of the
// reference level already reaches a full mark, unless kMaxExpectedGain limits the gain first.
constexpr float kExpectedLevel = 45000.0f;
constexpr float kMaxGain = 400.0f;
constexpr float kMaxExpectedGain = 800.0f;
// Time fractions of the sample rate: expected-mark window, level-search window, the
// shortest spacing of two maxima and the triple rule's range.
constexpr double kExpectedWindow = 0.0015;
constexpr double kSearchWindow = 0.005;
constexpr double kShortestSpacing = 0.0014;
constexpr double kTripleLow = 0.006;
constexpr double kTripleHigh = 0.02;
// Marks picked by threshold until this many periods agree.
constexpr int32_t kStableRun = 4;
constexpr int32_t kSteadyRun = 10;
// Peak amplitude groups of the high-band check.
constexpr float kLowBandTop = 1000.0f;
constexpr float kHighBandBottom = 5000.0f;

// A missing frame or block reads as 0, which passes the upper limits in Checks but counts as below
// a positive LevelLimit.
float FeatureOf(const AnalysisFrame* frame, int32_t n) {
  return frame != nullptr && frame->featureBlock ? frame->featureBlock->Value(n) : 0.0f;
}

}  // namespace

PitchMarkStage::PitchMarkStage(const ParameterBlock* settings, const double* ring, int32_t length, int32_t rate)
    : parameters(settings), filteredRing(ring), ringLength(length), sampleRate(rate) {
  // make_unique zeroes the array, and Process treats 0 as a hop without pitch, so unfilled entries
  // stay out of the mean.
  pitchHistory = std::make_unique<float[]>(kPitchHistory);
}

PitchMarkStage::~PitchMarkStage() = default;

// Takes the shorter way round; negative means b lies behind a. With a ring of 1000, from 990 to 10
// is -980, corrected to 20. Both positions must already lie within the ring.
int32_t PitchMarkStage::RingDistance(int32_t a, int32_t b) const {
  int32_t d = b - a;
  const int32_t half = ringLength / 2;
  if (d > half) d -= ringLength;
  if (d < -half) d += ringLength;
  return d;
}

// Counts forwards only, giving 0 to ringLength - 1. With a ring of 1000, from 10 to 990 is 980,
// where RingDistance gives -20.
int32_t PitchMarkStage::Forward(int32_t a, int32_t b) const {
  const int32_t d = b - a;
  return d < 0 ? d + ringLength : d;
}

int32_t PitchMarkStage::Midpoint(int32_t a, int32_t b) const { return (a + Forward(a, b) / 2) % ringLength; }

// Leaves the extremum arrays, ring positions, pitchHistory, meanPitch and pitchDeviation alone.
// With the threshold at 0 and no last mark, the next usable maximum is taken as a first mark.
int32_t PitchMarkStage::Reset() {
  gain = savedGain = 1.0f;
  decayRate = 0.0;
  threshold = 0.0f;
  std::fill(periodHistory, periodHistory + kHistory, 0.0f);
  lastMark = -1;
  stableCount = 0;
  pitch = 0.0f;
  return 0;
}

int32_t PitchMarkStage::Process(AnalysisSlot** slots, float* pitchEstimate, double t, int32_t writePosition,
                                double inputTime) {
  window = slots;
  frameTime = t;
  const float ft = static_cast<float>(t);
  minPitch = static_cast<float>(parameters->GetValue(BlockParam::MinPitch, ft));
  maxPitch = static_cast<float>(parameters->GetValue(BlockParam::MaxPitch, ft));

  const int32_t n = Forward(scanPosition, writePosition);
  // Scan needs a neighbour on each side, so centres run from one before scanPosition to
  // writePosition - 2. The sample at writePosition - 1 is read as a neighbour now and becomes a
  // centre in the next step.
  if (n > 0) {
    int32_t c = scanPosition - 1;
    if (c < 0) c += ringLength;
    for (int32_t k = 0; k < n; ++k) {
      Scan(c);
      if (++c == ringLength) c = 0;
    }
  }
  scanPosition = writePosition;

  // Converts time t to a ring index. At 16000 samples per second, t 0.05 s behind inputTime,
  // writePosition 100 and a ring of 4000, this is 100 - 800 + 128 = -572, which wraps to 3428.
  const double exact = writePosition - (inputTime - t) * sampleRate + kCentreOffset;
  int64_t centre = static_cast<int64_t>(std::round(exact)) % ringLength;
  if (centre < 0) centre += ringLength;
  // The move is taken as forwards, so the centre must not step back between calls: -1 would become
  // almost a full turn.
  int32_t move = static_cast<int32_t>(centre) - markPosition;
  if (move < 0) move += ringLength;
  PickMarks(window[analysedIndex], move);

  // A pitch of 0 means none was found and must stay 0, so the lower limit skips it.
  if (pitch > maxPitch) pitch = maxPitch;
  if (pitch > 0.0f && pitch < minPitch) pitch = minPitch;

  AnalysisFrame* frame = window[analysedIndex] != nullptr ? window[analysedIndex]->frame : nullptr;
  if (frame != nullptr) {
    frame->contentMask |= FrameContent::Pitch;
    frame->pitch = pitch;
  }
  lastPitch = pitch;

  int32_t count = 0;
  float sum = 0.0f;
  // The current pitch is not stored yet, so entry 9 is the previous hop and entries 8 to 4 are two
  // to six hops back.
  for (int32_t k = 8; k >= 4; --k) {
    if (pitchHistory[k] > 0.0f) {
      ++count;
      sum += pitchHistory[k];
    }
  }
  // Without a voiced entry the old mean and deviation stay. For 100, 100, 110, 100 and 90 the mean
  // is 100 and the deviation 20 / 500 = 0.04. PickMarks has already run, so it uses these values
  // one hop later.
  if (count > 0) {
    meanPitch = sum / static_cast<float>(count);
    float spread = 0.0f;
    for (int32_t k = 8; k >= 4; --k) {
      if (pitchHistory[k] > 0.0f) spread += std::fabs(pitchHistory[k] - meanPitch);
    }
    pitchDeviation = spread / (static_cast<float>(count) * meanPitch);
  }
  std::move(pitchHistory.get() + 1, pitchHistory.get() + kPitchHistory, pitchHistory.get());
  pitchHistory[kPitchHistory - 1] = pitch;

  if (pitchEstimate != nullptr) {
    *pitchEstimate =
        lastPitch > 0.0f ? lastPitch : static_cast<float>(parameters->GetValue(BlockParam::DefaultPitch, ft));
  }
  return 0;
}

void PitchMarkStage::Scan(int32_t c) {
  const int32_t before = c == 0 ? ringLength - 1 : c - 1;
  const int32_t after = c + 1 == ringLength ? 0 : c + 1;
  const double y0 = filteredRing[before];
  const double y = filteredRing[c];
  const double y1 = filteredRing[after];

  // A flat top is decided only when the signal leaves it. The flag is a member, so a plateau may
  // span two Process calls.
  if (onMaximumPlateau == 0) {
    if (y0 < y && y1 < y) {
      NewMaximum(y, c, c);
    } else if (y0 < y && y == y1) {
      onMaximumPlateau = 1;
    }
  } else if (y1 < y) {
    onMaximumPlateau = 0;
    NewMaximum(y, before, c);
  } else if (y1 > y) {
    // A plateau that rises again holds no maximum.
    onMaximumPlateau = 0;
  }

  if (onMinimumPlateau == 0) {
    if (y0 > y && y1 > y) {
      NewMinimum(y, c);
    } else if (y0 > y && y == y1) {
      onMinimumPlateau = 1;
    }
  } else if (y1 > y) {
    onMinimumPlateau = 0;
    NewMinimum(y, before);
  } else if (y1 < y) {
    onMinimumPlateau = 0;
  }
}

void PitchMarkStage::SetEntry(int32_t k, int32_t position, double level, double swing) {
  extremumPosition[k] = position;
  extremumLevel[k] = level;
  extremumSwing[k] = swing;
}

// Drops entry 0 and leaves entry 29 stale, so the caller must write it next.
void PitchMarkStage::ShiftOlder() {
  std::move(extremumPosition + 1, extremumPosition + kHistory, extremumPosition);
  std::move(extremumLevel + 1, extremumLevel + kHistory, extremumLevel);
  std::move(extremumSwing + 1, extremumSwing + kHistory, extremumSwing);
}

// Runs downwards so that no entry is overwritten before it is copied. Entries pushed past 29 are
// lost, and the lowest n keep their old values as duplicates.
void PitchMarkStage::MoveNewer(int32_t last, int32_t n) {
  for (int32_t k = last; k >= 0; --k) {
    if (k + n >= kHistory) continue;
    SetEntry(k + n, extremumPosition[k], extremumLevel[k], extremumSwing[k]);
  }
}

// Joins two minima into entry a, dropping the maximum between them. The caller must then close the
// gap, as entries a + 1 to b are still in place.
void PitchMarkStage::Merge(int32_t a, int32_t b) {
  const double m = std::min(extremumLevel[a], extremumLevel[b]);
  const double previous = a > 0 ? extremumLevel[a - 1] : 0.0;
  SetEntry(a, Midpoint(extremumPosition[a], extremumPosition[b]), m, m - previous);
}

void PitchMarkStage::NewMinimum(double x, int32_t p) {
  const double r = x / 2.0 - extremumLevel[kHistory - 1];
  ShiftOlder();
  SetEntry(kHistory - 1, p, x / 2.0, r);
}

// On entry 29 is the latest minimum, 28 the maximum before it, and so on alternately. Each branch
// must keep that alternation, since PickMarks steps from one maximum to the previous one by
// subtracting 2.
void PitchMarkStage::NewMaximum(double x, int32_t p, int32_t c) {
  const double* S = extremumSwing;
  const int32_t* P = extremumPosition;
  const double sr = sampleRate;
  const double r = x / 2.0 - extremumLevel[29];
  const double ar = std::fabs(r);
  const double s22 = std::fabs(S[22]), s24 = std::fabs(S[24]),
               s25 = std::fabs(S[25]), s26 = std::fabs(S[26]), s27 = std::fabs(S[27]), s28 = std::fabs(S[28]),
               s29 = std::fabs(S[29]);
  const int32_t d28 = Forward(P[28], c), d26 = Forward(P[26], c), d25 = Forward(P[25], c), d24 = Forward(P[24], c);
  // These distances use minima as they stood before the update, because the branches below move
  // the entries.
  const int32_t g = Forward(P[27], P[29]);
  const int32_t gAlt = Forward(P[21], P[25]);
  const int32_t q = Forward(P[22], P[26]);
  // Once the period is stable, a peak may be merged away only if it follows the last maximum by
  // less than 0.7 of a period: under 70 samples for a period of 100.
  const bool spacingOk = stableCount < kStableRun || d28 < 0.7 * periodHistory[29];

  const bool weak = ar < 0.25 * s28 && spacingOk;
  // The last maximum is a small peak between two similar large ones. Swings of 1000, 500 and 1100
  // qualify: 500 is below 600 and 660, and 1100 lies between 800 and 1300.
  const bool bridge = s28 < 0.6 * ar && s28 < 0.6 * s26 && 0.8 * s26 < ar && ar < 1.3 * s26 && spacingOk;
  const bool tightDouble = s28 < 0.9 * ar && s28 < 0.9 * s26 && 0.93 * s26 < ar && ar < 1.1 * s26 &&
                           s24 < 0.9 * s26 && s24 < 0.9 * s22 && 0.93 * s22 < s26 && s26 < 1.1 * s22;
  const bool looseDouble = s28 < 0.8 * ar && s28 < 0.8 * s26 && 0.85 * s26 < ar && ar < 1.2 * s26 &&
                           s24 < 0.8 * s26 && s24 < 0.8 * s22 && 0.85 * s22 < s26 && s26 < 1.2 * s22;
  const bool twin = spacingOk && 0.7 * q < d26 && d26 < 1.35 * q && (tightDouble || looseDouble);
  // Two small maxima between two large ones. At 16000 samples per second the large ones must be
  // more than 96 and less than 320 samples apart.
  const bool triple = kTripleLow * sr < d24 && d24 < kTripleHigh * sr && s28 < 0.5 * ar && s26 < 0.5 * ar &&
                      s28 < 0.5 * s24 && s26 < 0.5 * s24 && s27 < s29 && s25 < s29;

  // A smaller peak very close to the last maximum is refused first, whatever the patterns say. A
  // merely weak one is refused only if no pattern explains it.
  if ((d28 < kShortestSpacing * sr && ar < 0.9 * s28) || (!triple && !twin && !bridge && weak)) {
    // Rejected: the newest minimum goes with it.
    MoveNewer(28, 1);
  } else if (triple) {
    // The three minima become one at their lowest level, and the two small maxima between them
    // vanish.
    const double m = std::min({extremumLevel[25], extremumLevel[27], extremumLevel[29]});
    SetEntry(25, P[29], m, m - extremumLevel[24]);
    MoveNewer(25, 3);
    SetEntry(29, p, x / 2.0, r);
  } else if (twin) {
    // Entries 24 and 25 drop out: 26..29 move one place older, 0..23 one place newer.
    Merge(23, 25);
    // S and P point into the live arrays, so copying upwards in k reads each entry before it is
    // replaced. Only the older small maximum goes; the newer one moves from 28 to 27.
    for (int32_t k = 25; k <= 28; ++k) SetEntry(k, P[k + 1], extremumLevel[k + 1], S[k + 1]);
    MoveNewer(23, 1);
    SetEntry(29, p, x / 2.0, x / 2.0 - extremumLevel[28]);
  } else if (bridge) {
    Merge(27, 29);
    MoveNewer(28, 1);
    SetEntry(29, p, x / 2.0, x / 2.0 - extremumLevel[28]);
  } else {
    ShiftOlder();
    SetEntry(29, p, x / 2.0, r);
  }

  // Small and large maxima alternating across the updated history.
  const double a21 = std::fabs(S[21]), a23 = std::fabs(S[23]), a25 = std::fabs(S[25]), a27 = std::fabs(S[27]),
               a29 = std::fabs(S[29]);
  if (a27 < 0.8 * a29 && a27 < 0.8 * a25 && 0.85 * a25 < a29 && a29 < 1.2 * a25 && a23 < 0.8 * a25 &&
      a23 < 0.8 * a21 && 0.85 * a21 < a25 && a25 < 1.2 * a21 && 0.7 * gAlt < d25 && d25 < 1.35 * gAlt &&
      (stableCount < kStableRun || g < 0.7 * periodHistory[29])) {
    // The older small maximum goes first. That shifts entries up to 24 only, so 25 to 29 are still
    // in place for the second merge.
    Merge(22, 24);
    MoveNewer(22, 2);
    Merge(26, 28);
    MoveNewer(26, 2);
  }
}

// Entry 29 keeps its former value until the caller stores the new period, and entry 28 then holds
// the previous one.
void PitchMarkStage::ShiftPeriods() { std::move(periodHistory + 1, periodHistory + kHistory, periodHistory); }

// Finds a reference swing around entry k by stepping back and ahead in turn, for at most four
// counted maxima; a maximum at k itself is counted from both sides. Starting at 1 keeps the
// caller's division valid.
float PitchMarkStage::LevelSearch(int32_t k) const {
  const int32_t W = static_cast<int32_t>(kSearchWindow * sampleRate);
  float level = 1.0f;
  int32_t count = 0;
  int32_t back = k;
  int32_t ahead = k;
  bool backOpen = true;
  bool aheadOpen = true;
  auto visit = [&](int32_t j) {
    if (extremumSwing[j] <= 0.0) return;
    ++count;
    // A rival must exceed the current level by 30 percent: after 1000, a swing of 1200 is ignored
    // and 1400 is taken.
    if (extremumSwing[j] > 1.3 * level) level = static_cast<float>(extremumSwing[j]);
  };
  for (int32_t turn = 0; turn < kHistory && count < 4 && (backOpen || aheadOpen); ++turn) {
    if (backOpen) {
      if (back < 0 || RingDistance(extremumPosition[back], extremumPosition[k]) < -W) {
        backOpen = false;
      } else {
        visit(back--);
      }
    }
    if (count >= 4) break;
    if (aheadOpen) {
      if (ahead >= kHistory || RingDistance(extremumPosition[k], extremumPosition[ahead]) > W) {
        aheadOpen = false;
      } else {
        visit(ahead++);
      }
    }
  }
  return level;
}

bool PitchMarkStage::ThresholdPick(int32_t k, float v) {
  if (!(v > threshold)) return false;
  threshold = v;
  // The threshold falls linearly to zero within decayTime. From 30000 over 0.02 s, 80 samples at
  // 16000 per second take off 7500.
  decayRate = -v / decayTime;
  ShiftPeriods();
  periodHistory[kHistory - 1] =
      lastMark == -1 ? 0.0f : static_cast<float>(Forward(lastMark, extremumPosition[k]));
  lastMark = extremumPosition[k];
  return true;
}

int32_t PitchMarkStage::PickMarks(AnalysisSlot* slot, int32_t move) {
  const int32_t old = markPosition;
  const int32_t now = (old + move) % ringLength;
  markPosition = now;
  const double sr = sampleRate;
  const int32_t* P = extremumPosition;
  const double* S = extremumSwing;

  // Finds the oldest maximum at or after the previous centre; the swing test skips minima and
  // unfilled entries.
  int32_t i1 = -1;
  int32_t i2 = -1;
  for (int32_t i = 0; i < kHistory; ++i) {
    if (S[i] > 0.0 && RingDistance(P[i], old) <= 0) {
      i1 = i;
      break;
    }
  }
  for (int32_t i = 0; i < kHistory; ++i) {
    if (S[i] > 0.0 && RingDistance(P[i], now) <= 0) {
      // Maxima are two entries apart, so this is the last maximum before the new centre.
      i2 = i - 2;
      break;
    }
  }
  i2 = std::max(i2, i1);

  if (i1 >= 0) {
    const int32_t lead = RingDistance(P[i1], old);
    // The decay is applied piecewise: here up to the first maximum, then from entry to entry, and
    // finally up to the new centre, so the next hop can continue from there.
    if (lead < 0) threshold += static_cast<float>(decayRate * std::abs(lead) / sr);
    for (int32_t k = i1; k <= i2; ++k) {
      gain = 1.0f;
      const int32_t pA = static_cast<int32_t>(periodHistory[29]);
      const int32_t pB = static_cast<int32_t>(periodHistory[28]);
      // With no maximum between the two centres, i2 is raised to i1, which may lie past the new
      // centre and must wait for a later hop.
      if (RingDistance(P[k], now) < 0) break;

      bool search = true;
      if (lastMark != -1 && pA > 0 && pB > 0 && 0.8 * pA < pB && pB < 1.3 * pA) {
        // Predicts the next mark from the mean of two similar periods: last mark 1000 with periods
        // 100 and 96 gives 1098.
        const int32_t E = static_cast<int32_t>((pA + pB) * 0.5 + lastMark) % ringLength;
        const int32_t e = RingDistance(P[k], E);
        if (std::abs(e) < kExpectedWindow * sr) {
          search = false;
          double best = 10000.0;
          double level = 1.0;
          for (int32_t j = k; j < kHistory; ++j) {
            if (S[j] <= 0.0) continue;
            const int32_t dj = RingDistance(P[j], E);
            if (dj > best) break;
            best = dj;
            level = S[j];
          }
          if (level > 1.0) {
            gain = savedGain = static_cast<float>(std::min(kExpectedLevel / level, static_cast<double>(kMaxExpectedGain)));
          } else {
            gain = savedGain;
          }
        } else if (e >= kExpectedWindow * sr) {
          // A maximum well before the expected mark keeps the saved gain; one well after it goes
          // on to LevelSearch.
          search = false;
          gain = savedGain;
        }
      }
      if (search) {
        const float level = LevelSearch(k);
        // A level of 2000 gives a gain of 15; a level of 50 would give 600 and is held to 400.
        gain = level >= kMarkLevel ? 1.0f : std::min(kMarkLevel / level, kMaxGain);
        savedGain = gain;
      }

      const int32_t lvl = static_cast<int32_t>(S[k]);
      if (S[k] > 0.0 && lvl > 0) {
        const float v = std::min(static_cast<float>(lvl) * gain, kMarkLevel);
        bool accepted = false;
        bool evaluated = true;
        if (stableCount < kStableRun) {
          accepted = ThresholdPick(k, v);
        } else {
          const int32_t M = static_cast<int32_t>((periodHistory[29] + periodHistory[28]) * 0.5);
          const int32_t half = static_cast<int32_t>(M * 0.5);
          const int32_t E = (lastMark + M) % ringLength;
          threshold += static_cast<float>(decayRate / sr);
          const int32_t e2 = RingDistance(P[k], E);
          if (e2 > 0) {
            evaluated = false;  // the maximum lies before the predicted mark
          } else {
            // The first maximum at or past the prediction competes with the one before it. With E
            // at 1100 and maxima at 1095 and 1130, 1095 is passed over at first, then chosen here
            // as 5 is less than 30. The half-period limit keeps out the last mark, a whole period
            // before E.
            const int32_t j2 = k < 2 ? k : k - 2;
            const int32_t e3 = RingDistance(P[j2], E);
            int32_t m = -1;
            if (e2 < half && e3 < half) {
              m = std::abs(e2) < std::abs(e3) ? k : j2;
            } else if (e2 < half) {
              m = k;
            } else if (e3 < half) {
              m = j2;
            }
            if (m < 0) {
              stableCount = 2;
              accepted = ThresholdPick(k, v);
            } else {
              decayRate = -kMarkLevel / decayTime;
              // Restarts from full level at the chosen mark and decays on to entry k, because the
              // loop's later decay steps count from there.
              threshold = static_cast<float>(kMarkLevel + decayRate * RingDistance(P[m], P[k]) / sr);
              ShiftPeriods();
              const float n = static_cast<float>(Forward(lastMark, P[m]));
              const float prev = periodHistory[28];
              float period;
              // On a long steady run an outlier barely moves the period. With a previous period of
              // 100, a spacing of 110 gives 105, and 150 also gives 15 + 90 = 105. Before that,
              // 110 gives 106.
              if (stableCount > kSteadyRun && pitchDeviation < 0.1f) {
                const float ratio = n / prev;
                period = (0.75f <= ratio && ratio <= 1.3f) ? (n + prev) / 2.0f : 0.1f * n + 0.9f * prev;
              } else {
                period = 0.6f * n + 0.4f * prev;
              }
              periodHistory[29] = period;
              lastMark = P[m];
              accepted = true;
            }
          }
        }
        if (evaluated) {
          threshold = std::max(threshold, 0.0f);
          const int32_t a = static_cast<int32_t>(periodHistory[29]);
          const int32_t b = static_cast<int32_t>(periodHistory[28]);
          if (accepted) {
            // Agreement is strict until stable and looser afterwards: for a = 100, b must lie
            // between 90 and 120, then between 70 and 140. After a Reset, six evenly spaced marks
            // are needed to reach kStableRun, as the first two have no pair of periods to compare.
            const bool agree = a > 0 && b > 0 &&
                               (stableCount < kStableRun ? (0.9 * a < b && b < 1.2 * a) : (0.7 * a < b && b < 1.4 * a));
            stableCount = agree ? stableCount + 1 : 0;
            if (lastMark != -1 && a > 0) pitch = static_cast<float>(sr / a);
          }
        }
      }
      if (k < i2) threshold += static_cast<float>(decayRate * RingDistance(P[k], P[k + 1]) / sr);
    }
    const int32_t d = RingDistance(P[i2], now);
    if (d > 0) threshold += static_cast<float>(decayRate * d / sr);
  }
  // Runs last so that a Reset also clears a pitch found in this same hop.
  Checks(slot);
  return 0;
}

void PitchMarkStage::Checks(const AnalysisSlot* slot) {
  const AnalysisFrame* frame = slot != nullptr ? slot->frame : nullptr;
  const float ft = static_cast<float>(frameTime);
  // Clearing just the count returns to threshold picking but keeps the current pitch.
  if (FeatureOf(frame, 10) > 3.0f) stableCount = 0;
  if (pitchDeviation > 0.2f) stableCount = 0;
  if (parameters->GetValue(BlockParam::EstimationOn, ft) == 0.0 || slot == nullptr || slot->peakCount <= 0) {
    Reset();
    return;
  }
  const float f1 = FeatureOf(frame, 1);
  const float f3 = FeatureOf(frame, 3);
  const float p23 = static_cast<float>(parameters->GetValue(BlockParam::ZeroCrossingLimit, ft));
  const float p24 = static_cast<float>(parameters->GetValue(BlockParam::QuietCrossingLimit, ft));
  const float p25 = static_cast<float>(parameters->GetValue(BlockParam::LevelLimit, ft));
  // A ZeroCrossingLimit of 0 or less turns the whole test off, and the other two limits turn off
  // only their own parts. With p23 = 100, f1 above 150 resets.
  if (p23 > 0.0f && (f1 > 1.5f * p23 || (p24 > 0.0f && p25 > 0.0f && f1 > p24 && f3 < p25) ||
                     (p25 > 0.0f && f3 < 0.4f * p25))) {
    Reset();
    return;
  }
  if (parameters->GetValue(BlockParam::HighBandTest, 0.0f) == 0.0) return;
  if (FeatureOf(frame, 7) > 0.5f) {
    Reset();
    return;
  }
  double lo = 0.0;
  double hi = 0.0;
  int32_t nLo = 0;
  int32_t nHi = 0;
  for (int32_t i = 0; i < slot->peakCount; ++i) {
    const PeakRecord& pk = slot->peaks[i];
    if (pk.frequency <= kLowBandTop) {
      lo += DbToAmplitude(pk.level);
      ++nLo;
    }
    if (pk.frequency >= kHighBandBottom) {
      hi += DbToAmplitude(pk.level);
      ++nHi;
    }
  }
  // The comparison needs peaks in both groups; leaving here also avoids dividing by zero.
  if (nLo == 0 || nHi == 0) return;
  lo /= nLo;
  hi /= nHi;
  const double ratio = hi / lo;
  bool reset;
  // With a strong low group, a high share alone is not enough: lo = 200 and hi = 40 give 0.2,
  // which resets only if there is no mean pitch or it is unsteady.
  if (lo >= 100.0) {
    reset = ratio > 0.17 && (meanPitch == 0.0f || (meanPitch > 0.0f && pitchDeviation > 0.3f));
  } else {
    // With a weaker low group the burden is reversed: tracking goes on only above 30, with more
    // than 5 agreeing marks and a steady mean pitch.
    reset = lo <= 30.0 || stableCount <= 5 || meanPitch <= 0.0f || pitchDeviation >= 0.1f;
  }
  if (reset) Reset();
}
