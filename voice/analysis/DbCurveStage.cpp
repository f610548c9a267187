/*
 * Joins the spectral peaks of successive frames into sinusoid tracks and writes them into the
 * frames' peak arrays, where entry q belongs to guide q. Process works on the slot `delay` places
 * from the head: it sets up or continues the guides, matches them to nearby peaks, settles rival
 * claims and stores the result, then repairs the tracks between the head slot and that one.
 * Guides, their peak indices and the last pitch carry over between calls, so frames must come in
 * order. ApplyMasking works on the slot chosen by the latest Process call.
 */
#include "voice/analysis/DbCurveStage.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "voice/analysis/AnalysisSlot.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/ParameterBlock.h"
#include "voice/base/Numbers.h"

namespace {

// Level in dB against the distance to a louder peak, as a fraction of its main lobe.
constexpr EnvelopePoint kMaskingPoints[] = {
    {2.0 / 9.0, -1.6f}, {4.0 / 9.0, -6.3f}, {2.0 / 3.0, -15.2f}, {8.0 / 9.0, -30.5f}, {1.0, -57.6f},
};
constexpr float kMaskingFloor = -90.0f;
constexpr float kMaskingCeiling = 0.0f;
// A masked entry lies within this many dB above the masking curve of a louder one.
constexpr float kMaskingMargin = 10.0f;
// Main-lobe half-width of the analysis window in bins, for the masking distance.
constexpr float kMaskingLobeBins = 4.5f;

// Marks a track entry or a released guide as holding no sinusoid. Being far above real levels, it
// passes a plain threshold test, so readers must compare against it explicitly.
constexpr float kEmptyLevel = 10000.0f;
// Magnitude of a harmonic guide that has not yet been matched to a peak; scoring then counts the
// level change as 0.
constexpr float kNoMagnitude = -FLT_MAX;
constexpr float kNoPeakLevel = -3.0e38f;
constexpr float kStretchStep = 0.001f;
constexpr float kLoudestEmptyMagnitude = -1000.0f;
constexpr float kEmptyScore = 1e8f;
constexpr float kDistanceWeight = 0.7f;
constexpr float kChangeWeight = 0.3f;
constexpr float kLoudScoreOfPositive = 10000.0f;
// A frame at or before this time has not been analysed yet.
constexpr double kUnsetTime = -1e-8;
constexpr uint32_t kSinusoidBits = 0x7;

// How FindCandidates ranks the candidates it gathered; a value other than these two ranks by
// distance alone.
enum Scoring : int32_t { kDistanceAndChange = 1, kLoudness = 2 };

// Returns 0 unless the frame has both magnitudes and frequencies, so callers may index both arrays
// below the count without a check of their own.
int32_t SinusoidCount(const AnalysisFrame* frame) {
  if (frame == nullptr || !frame->HasAll(FrameContent::PeakMagnitudes | FrameContent::PeakFrequencies)) return 0;
  return frame->peakCount;
}

}  // namespace

DbCurveStage::DbCurveStage(const ParameterBlock* settings) : parameters(settings) {
  maskingCurve.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear,
                         kMaskingFloor, kMaskingCeiling, 0.0f, 1, false, false);
  for (const EnvelopePoint& p : kMaskingPoints) maskingCurve.SetValue(p.x, p.y);

  const double frameRate = parameters->GetValue(BlockParam::FrameRate, 0.0f);
  const double longest = std::max(parameters->GetValue(BlockParam::ShortestTrack, 0.0f),
                                  parameters->GetValue(BlockParam::LongestGap, 0.0f));
  // The delay must span the longest repair CleanTracks makes, since a run or gap can only be
  // judged once its end is in view. At 100 frames per second and a longest duration of 0.25 s it
  // is 25 slots. It is fixed here from the settings at time 0.
  delay = static_cast<int32_t>(frameRate * longest);

  guides = std::make_unique<PeakGuide[]>(kMaxGuides);
  peakTaken = std::make_unique<int32_t[]>(kMaxGuides);
  peakOwner = std::make_unique<int32_t[]>(kMaxGuides);
  selectedPeaks = std::make_unique<PeakRecord[]>(kMaxSpectralPeaks);
  selectedFlags = std::make_unique<int32_t[]>(kMaxSpectralPeaks);
  maskedFlags = std::make_unique<int32_t[]>(kMaxSpectralPeaks);
}

DbCurveStage::~DbCurveStage() = default;

// Reads a setting at the time of the current step, so frameTime has to be set before the first
// call; Process does that first.
float DbCurveStage::At(BlockParam id) const {
  return static_cast<float>(parameters->GetValue(id, static_cast<float>(frameTime)));
}

int32_t DbCurveStage::Process(AnalysisSlot** pipeline, double time) {
  frameTime = time;
  slots = pipeline;
  mode = static_cast<uint8_t>(static_cast<int32_t>(At(BlockParam::TrackingMode)));
  tracked_ = slots[delay];
  AnalysisFrame* F = tracked_->frame;
  // An empty slot ends the step before guides, tracking state or previous pitch change, so
  // tracking resumes untouched with the next filled slot.
  if (F == nullptr || F->time == AnalysisSlot::kEmptyTime) return 0;
  f0_ = static_cast<float>(F->GetPitchHz());
  const bool voiced = f0_ > 0.0f;

  // Has to come before any guide is matched: it reorders the slot's peaks, and guides store
  // indices into that order.
  if (mode == kFree && tracked_->peakCount > 0) SelectLoudestPeaks();

  if (mode == kOff) {
    if (tracking == 1) {
      tracking = 0;
      guideCount = 0;
    }
  } else if (tracking == 0) {
    // Harmonic guides start on computed frequencies and still need peaks, so they go through
    // ContinuePeaks. Free guides start directly on peaks and only have to be written out.
    InitGuides();
    if (mode == kHarmonic) ContinuePeaks();
    else if (mode == kFree) WriteTracks();
    tracking = 1;
  } else {
    if (mode == kHarmonic && voiced) UpdateHarmonicGuides();
    ContinuePeaks();
    // Runs after ContinuePeaks because it reads the frequencies that call has just written to the
    // frame; the moved guides take effect in the next step's search.
    if (mode == kFree || (mode == kHarmonic && voiced)) FollowTrackFrequencies();
  }
  // An unvoiced frame ends the harmonic tracks; the next voiced frame starts afresh.
  if (mode == kHarmonic && !voiced) tracking = 0;

  // With a delay of 0 or 1 CleanTracks returns early and cannot release silent guides, so a guide
  // without a peak is released at once.
  if (mode == kFree && delay <= 1) {
    for (int32_t k = 0; k < guideCount; ++k) {
      if (guides[k].currentPeak == -1) ReleaseGuide(guides[k]);
    }
  }
  const AnalysisFrame* oldest = slots[0]->frame;
  // The head slot fills last, so its frame having a time means the whole window is ready. An empty
  // frame's -1 fails the test, while a frame at time 0 passes.
  if (oldest != nullptr && oldest->time > kUnsetTime) CleanTracks();
  // Stored last, because MaxDeviation sizes the harmonic search window from the pitch of the step
  // before.
  previousPitch = f0_;
  return 0;
}

void DbCurveStage::ReleaseGuide(PeakGuide& g) {
  g.free = 1;
  g.frequency = 0.0f;
  g.magnitude = kEmptyLevel;
}

// Picks peaks by repeated search for the loudest one left and writes them back over the slot's own
// list, loudest first. The frequency order is lost, which is why the searches in free mode must
// not rely on it. Among equal levels the lower index comes first.
void DbCurveStage::SelectLoudestPeaks() {
  const int32_t P = std::min(tracked_->peakCount, kMaxSpectralPeaks);
  const int32_t most = static_cast<int32_t>(At(BlockParam::PeakLimit));
  const PeakRecord* pk = tracked_->peaks;
  std::fill_n(selectedFlags.get(), P, 0);
  int32_t chosen = 0;
  int32_t passes = 0;
  do {
    float best = kNoPeakLevel;
    int32_t index = -1;
    for (int32_t i = 0; i < P; ++i) {
      if (!selectedFlags[i] && pk[i].level > best) {
        best = pk[i].level;
        index = i;
      }
    }
    if (index >= 0) {
      selectedFlags[index] = 1;
      selectedPeaks[chosen++] = pk[index];
    }
    ++passes;
  } while (chosen <= most && passes < P);
  std::copy_n(selectedPeaks.get(), chosen, tracked_->peaks);
  tracked_->peakCount = chosen;
}

// Guide k stands for harmonic k + 1: with k = 2, a pitch of 100 Hz and no stretch the target is
// 300 Hz. The stretch curve is read at k / 1000, here 0.002.
float DbCurveStage::HarmonicTarget(int32_t k, float f0) const {
  float stretch = 1.0f;
  if (!parameters->IsUntouched(BlockParam::StretchCurve)) {
    stretch = static_cast<float>(parameters->EnvelopeOf(BlockParam::StretchCurve)->GetValue(k * kStretchStep));
  }
  return static_cast<float>(k + 1) * stretch * f0;
}

void DbCurveStage::InitGuides() {
  // Resets the full array rather than the guides in use, because births may later bring in guides
  // beyond guideCount.
  std::fill_n(guides.get(), kMaxGuides, PeakGuide{});
  const PeakRecord* pk = tracked_->peaks;
  if (mode == kHarmonic) {
    guideCount = std::clamp(static_cast<int32_t>(At(BlockParam::PeakLimit)), 0, kMaxGuides);
    for (int32_t k = 0; k < guideCount; ++k) guides[k].frequency = f0_ > 0.0f ? HarmonicTarget(k, f0_) : 0.0f;
    for (int32_t k = 0; k < kMaxGuides; ++k) {
      guides[k].magnitude = kNoMagnitude;
      // Without a current peak, the ContinuePeaks call that follows records no previous peak
      // either, so the first frame of harmonic tracks is not tested for crossings.
      guides[k].currentPeak = -1;
    }
  } else if (mode == kFree) {
    const int32_t most = std::clamp(static_cast<int32_t>(At(BlockParam::PeakLimit)), 0, kMaxGuides);
    const float lo = At(BlockParam::LowerLimit);
    const float hi = At(BlockParam::UpperLimit);
    guideCount = 0;
    for (int32_t i = 0; i < tracked_->peakCount && guideCount < most; ++i) {
      if (lo <= pk[i].frequency && pk[i].frequency <= hi) {
        PeakGuide& g = guides[guideCount++];
        g.magnitude = pk[i].level;
        g.frequency = pk[i].frequency;
        g.currentPeak = i;
        g.free = 0;
      }
    }
  }
}

void DbCurveStage::UpdateHarmonicGuides() {
  const float a = At(BlockParam::HarmonicPull);
  if (!(a > 0.0f) || !(f0_ > 0.0f)) return;
  for (int32_t k = 0; k < guideCount; ++k) {
    PeakGuide& g = guides[k];
    // Moves the guide part of the way to its harmonic: with a pull of 0.5, a guide at 290 Hz and a
    // target of 300 Hz give 295 Hz. A guide set to 0 after losing its peak also becomes searchable
    // again this way.
    g.frequency += a * (HarmonicTarget(k, f0_) - g.frequency);
  }
}

void DbCurveStage::FollowTrackFrequencies() {
  const float g = At(BlockParam::FollowGain);
  if (!(g > 0.0f)) return;
  const AnalysisFrame& F = *tracked_->frame;
  const int32_t count = SinusoidCount(&F);
  for (int32_t k = 0; k < guideCount && k < count; ++k) {
    const float f = F.peakFrequencies[static_cast<size_t>(k)];
    // Closes a share of the distance to the matched peak: with a gain of 0.25, a guide at 400 Hz
    // and a peak at 408 Hz give 402 Hz. Zero frequencies are passed over so that they don't drag
    // the guide down.
    if (f > 0.0f) guides[k].frequency += (f - guides[k].frequency) * g;
  }
}

// Half-width in Hz of the search window round a guide. In harmonic mode it scales with the
// previous pitch: a window of 0.25 with no slope at 200 Hz gives 50 Hz, or 25 Hz when the loudest
// peaks are preferred. A missing previous pitch is replaced by the default, and that replacement
// stays stored for the guides after it.
float DbCurveStage::MaxDeviation(float frequency, int32_t k) {
  if (mode == kFree) return At(BlockParam::FreeWindow) + At(BlockParam::FreeWindowSlope) * frequency;
  if (k < 0) return (previousPitch > 0.0f ? previousPitch : At(BlockParam::DefaultPitch)) / 2.0f;
  if (previousPitch <= 0.0f) previousPitch = At(BlockParam::DefaultPitch);
  float w =
      (At(BlockParam::HarmonicWindow) + At(BlockParam::HarmonicWindowSlope) * static_cast<float>(k)) * previousPitch;
  if (At(BlockParam::Loudest) != 0.0f) w /= 2.0f;
  return w;
}

// Gathers up to three peaks within the window, scores them and makes the best one the guide's
// current peak. Returns 0 on a match and 2 on none. The ranked candidates stay in the guide,
// because ResolveConflict falls back on them when the best peak goes to another guide.
int32_t DbCurveStage::FindCandidates(int32_t k) {
  PeakGuide& g = guides[k];
  const PeakRecord* pk = tracked_->peaks;
  const int32_t P = tracked_->peakCount;
  const bool loudest = At(BlockParam::Loudest) != 0.0f;
  const float W = MaxDeviation(g.frequency, k);
  for (int32_t s = 0; s < kCandidates; ++s) {
    g.candidatePeak[s] = -1;
    g.candidateDistance[s] = W;
    g.candidateMagnitude[s] = loudest ? kLoudestEmptyMagnitude : 0.0f;
    g.candidateScore[s] = 0.0f;
  }
  const float lo = std::max(g.frequency - W, At(BlockParam::LowerLimit));
  const float hi = std::min(g.frequency + W, At(BlockParam::UpperLimit));
  // The window lies wholly outside the allowed frequency range, so there is nothing to search.
  if (hi <= lo) {
    g.currentPeak = -1;
    return 2;
  }
  int32_t start = 0;
  if (mode == kHarmonic && P > 4) {
    // The peaks are ordered by frequency: start near the window.
    int32_t b = 0;
    int32_t e = P;
    // Halves the range while keeping pk[b] at or below lo, or b at 0, so no peak inside the window
    // is skipped. It stops at four peaks or fewer, and the scan below passes over those still
    // under lo.
    while (e - b > 4) {
      const int32_t m = (b + e) / 2;
      if (lo < pk[m].frequency) e = m + 1;
      else b = m;
    }
    start = b;
  }
  float worst = W;
  for (int32_t i = start; i < P; ++i) {
    const float f = pk[i].frequency;
    const float d = std::fabs(f - g.frequency);
    // Ascending frequency means later peaks lie even farther away, so the scan can end. Free mode
    // has its peaks in order of level and must look at the whole list.
    if (mode == kHarmonic && f > hi && d > worst) break;
    if (!(lo <= f && f <= hi && d < worst)) continue;
    if (!loudest) {
      int32_t slot = 0;
      for (int32_t s = 1; s < kCandidates; ++s) {
        // Replaces the farthest candidate. Empty slots carry the distance W, so they are used up
        // before a real candidate is displaced, and `worst` stays at W until all three are filled.
        if (g.candidateDistance[s] >= g.candidateDistance[slot]) slot = s;
      }
      g.candidatePeak[slot] = i;
      g.candidateDistance[slot] = d;
      worst = std::max({0.0f, g.candidateDistance[0], g.candidateDistance[1], g.candidateDistance[2]});
    } else {
      int32_t slot = -1;
      for (int32_t s = 0; s < kCandidates; ++s) {
        if (g.candidateMagnitude[s] <= kEmptyLevel &&
            (slot < 0 || g.candidateMagnitude[s] <= g.candidateMagnitude[slot])) {
          slot = s;
        }
      }
      // Replaces the quietest candidate, whatever the distances. Empty slots start at -1000, so
      // ordinary levels fill them first.
      if (slot >= 0 && pk[i].level > g.candidateMagnitude[slot]) {
        g.candidatePeak[slot] = i;
        g.candidateDistance[slot] = d;
        g.candidateMagnitude[slot] = pk[i].level;
      }
    }
  }

  const int32_t scoring = static_cast<int32_t>(At(BlockParam::Scoring));
  for (int32_t s = 0; s < kCandidates; ++s) {
    const int32_t c = g.candidatePeak[s];
    if (c < 0) {
      // A distance beyond W and a huge score sort empty slots last and make them fail the final
      // match test, even when all three are empty.
      g.candidateDistance[s] = W + 1.0f;
      g.candidateMagnitude[s] = kEmptyScore;
      g.candidateScore[s] = kEmptyScore;
      continue;
    }
    const float level = pk[c].level;
    if (scoring == kLoudness) {
      g.candidateScore[s] = -level;
    } else if (scoring == kDistanceAndChange) {
      const float change = g.magnitude == kNoMagnitude ? 0.0f : std::fabs(level - g.magnitude);
      g.candidateMagnitude[s] = change;
      // The lowest score wins. A peak 10 Hz away whose level changed by 5 dB scores 0.7 * 10 + 0.3
      // * 5 = 8.5, and so beats an unchanged peak 13 Hz away at 9.1.
      g.candidateScore[s] = kDistanceWeight * g.candidateDistance[s] + kChangeWeight * change;
      if (loudest) g.candidateScore[s] = level < 0.0f ? -level : kLoudScoreOfPositive;
    } else {
      g.candidateScore[s] = g.candidateDistance[s];
    }
  }
  int32_t* order = g.candidateOrder;
  order[0] = 0;
  order[1] = 1;
  order[2] = 2;
  auto sortPair = [&](int32_t a, int32_t b) {
    if (g.candidateScore[order[a]] > g.candidateScore[order[b]]) std::swap(order[a], order[b]);
  };
  // Three compare-and-swap steps are enough to sort three entries: the first two bring the lowest
  // score to the front, the last orders the other two.
  sortPair(0, 1);
  sortPair(0, 2);
  sortPair(1, 2);
  const int32_t best = order[0];
  if (g.candidatePeak[best] >= 0 && g.candidateDistance[best] < W) {
    g.currentPeak = g.candidatePeak[best];
    g.currentRank = 0;
    return 0;
  }
  g.currentPeak = -1;
  return 2;
}

// Drops the guide's new peak when taking it would make two tracks swap their order in frequency
// between the previous frame and this one. It has to run before the peak is claimed, since it
// clears currentPeak without touching the ownership arrays.
void DbCurveStage::CheckCrossing(int32_t k, int32_t P) {
  PeakGuide& g = guides[k];
  const int32_t c = g.currentPeak;
  if (c < 0) return;
  if (mode == kHarmonic) {
    for (int32_t j = std::max(0, c - 2); j < std::min(c + 2, P - 1); ++j) {
      if (j == c || peakTaken[j] != 1) continue;
      const PeakGuide& o = guides[peakOwner[j]];
      if (g.previousPeak == -1 || o.previousPeak == -1) return;
      // Harmonic mode keeps the peaks in ascending frequency, so comparing indices within each
      // frame compares frequencies.
      if ((g.previousPeak > o.previousPeak && c < j) || (g.previousPeak < o.previousPeak && c > j)) {
        g.currentPeak = -1;
        return;
      }
    }
  } else if (mode == kFree && delay >= 1) {
    const PeakRecord* Q = tracked_->peaks;
    // Free mode orders peaks by level, so indices say nothing about frequency; the previous
    // frame's frequencies are looked up in the slot one place nearer the head.
    const AnalysisSlot& before = *slots[delay - 1];
    const PeakRecord* Qp = before.peaks;
    for (int32_t j = 0; j < guideCount; ++j) {
      const PeakGuide& o = guides[j];
      // ContinuePeaks clears the current peaks before matching, so only guides already served in
      // this step can be compared here.
      if (j == k || o.currentPeak == -1 || peakTaken[o.currentPeak] != 1) continue;
      if (g.previousPeak == -1 || o.previousPeak == -1) return;
      // A previous index that no longer fits that slot's list can't be looked up, so the crossing
      // test is given up.
      if (g.previousPeak >= before.peakCount || o.previousPeak >= before.peakCount) return;
      const float fk = Qp[g.previousPeak].frequency;
      const float fj = Qp[o.previousPeak].frequency;
      if ((fk > fj && Q[c].frequency < Q[o.currentPeak].frequency) ||
          (fk < fj && Q[c].frequency > Q[o.currentPeak].frequency)) {
        g.currentPeak = -1;
        return;
      }
    }
  }
}

int32_t DbCurveStage::RankOfCurrentPeak(const PeakGuide& g) const {
  for (int32_t r = 0; r < kCandidates; ++r) {
    if (g.candidatePeak[g.candidateOrder[r]] == g.currentPeak) return r;
  }
  return 1;
}

float DbCurveStage::CurrentScore(const PeakGuide& g) const {
  return g.candidateScore[g.candidateOrder[std::clamp(g.currentRank, 0, kCandidates - 1)]];
}

// Gives a peak wanted by guides k and j to the one with the lower score and sends the other to its
// next candidate, which may displace a further guide. A recursive call is made only after the
// loser moved up a rank, and there are just three ranks, so the chain ends.
void DbCurveStage::ResolveConflict(int32_t k, int32_t j) {
  PeakGuide& a = guides[k];
  PeakGuide& b = guides[j];
  const int32_t peak = a.currentPeak;
  a.currentRank = RankOfCurrentPeak(a);
  b.currentRank = RankOfCurrentPeak(b);
  // The present owner keeps the peak on equal scores.
  const bool challengerWins = CurrentScore(a) < CurrentScore(b);
  const int32_t winner = challengerWins ? k : j;
  const int32_t loser = challengerWins ? j : k;
  PeakGuide& w = guides[winner];
  w.currentPeak = peak;
  w.currentRank = RankOfCurrentPeak(w);
  peakOwner[peak] = winner;

  PeakGuide& l = guides[loser];
  if (l.currentRank < 2 && At(BlockParam::NextCandidate) != 0.0f) {
    ++l.currentRank;
    l.currentPeak = l.candidatePeak[l.candidateOrder[l.currentRank]];
    if (l.currentPeak == -1) return;
    CheckCrossing(loser, tracked_->peakCount);
    if (l.currentPeak == -1) return;
    // A peak nobody holds is simply claimed; a held one starts a new contest in which this loser
    // is the challenger.
    if (peakTaken[l.currentPeak] == 0) {
      peakTaken[l.currentPeak] = 1;
      peakOwner[l.currentPeak] = loser;
    } else {
      ResolveConflict(loser, peakOwner[l.currentPeak]);
    }
  } else {
    l.currentPeak = -1;
    // Out of candidates: a frequency of 0 excludes the guide from the search, and in free mode
    // ContinuePeaks then marks it as free.
    l.frequency = 0.0f;
  }
}

// Matches the guides to the tracked slot's peaks in three stages: it moves the last matches to
// previousPeak, searches guide by guide with conflicts settled on the way, and in free mode starts
// new tracks on what is left. It then writes the frame. Unvoiced frames in harmonic mode only lose
// their matches.
void DbCurveStage::ContinuePeaks() {
  const int32_t P = std::min(tracked_->peakCount, kMaxGuides);
  const PeakRecord* pk = tracked_->peaks;
  for (int32_t k = 0; k < guideCount; ++k) {
    // CheckCrossing needs the match of the step before, so it is saved before the current one is
    // cleared.
    guides[k].previousPeak = guides[k].currentPeak;
    guides[k].currentPeak = -1;
  }
  const float gain = At(BlockParam::DeviationGain);
  std::fill_n(peakTaken.get(), std::max(P, 0), 0);

  const bool voiced = f0_ > 0.0f;
  if (guideCount > 0 && ((mode == kHarmonic && voiced) || mode == kFree)) {
    const int32_t lower = static_cast<int32_t>(At(BlockParam::DeviationGuides));
    for (int32_t k = 0; k < guideCount; ++k) {
      PeakGuide& g = guides[k];
      if (g.frequency <= 0.0f || P < 1) {
        g.currentPeak = -1;
        continue;
      }
      if (mode == kHarmonic && gain > 0.0f) {
        // Follow the deviation of the lower guides' peaks from their harmonics.
        double S = 0.0;
        double V = 0.0;
        for (int32_t j = std::max(0, k - lower); j < k; ++j) {
          const int32_t c = guides[j].currentPeak;
          if (c < 0) continue;
          S += (pk[c].frequency - (j + 1) * f0_) / pk[c].level;
          V += 1.0 / pk[c].level;
        }
        g.frequency += gain * static_cast<float>(V > 0.0 ? S / V : 0.0);
      }
      if (FindCandidates(k) == 0) {
        CheckCrossing(k, P);
        const int32_t c = g.currentPeak;
        if (c != -1) {
          if (peakTaken[c]) {
            ResolveConflict(k, peakOwner[c]);
          } else {
            peakTaken[c] = 1;
            peakOwner[c] = k;
          }
        }
      } else {
        // Nothing lay within reach, so the guide's position is given up. A guide stopped only by
        // CheckCrossing keeps its frequency and searches from there in the next step.
        g.frequency = 0.0f;
        g.currentPeak = -1;
      }
    }
  }

  if (mode == kFree) {
    // Births from the unclaimed peaks.
    const float lo = At(BlockParam::LowerLimit);
    const float hi = At(BlockParam::UpperLimit);
    const int32_t most = static_cast<int32_t>(At(BlockParam::PeakLimit));
    for (int32_t i = 0; i < P; ++i) {
      if (peakTaken[i] || !(lo <= pk[i].frequency && pk[i].frequency <= hi)) continue;
      PeakGuide* g = nullptr;
      if (guideCount >= most || guideCount >= kMaxGuides) {
        // At the limit a new track may only take over a guide that is free and has no peak; if
        // there is none, the peak stays unused.
        for (int32_t k = 0; k < guideCount && g == nullptr; ++k) {
          if (guides[k].free != 0 && guides[k].currentPeak == -1) g = &guides[k];
        }
        if (g == nullptr) continue;
      } else {
        g = &guides[guideCount++];
      }
      g->frequency = pk[i].frequency;
      g->magnitude = pk[i].level;
      g->currentPeak = i;
      g->free = 0;
    }
    for (int32_t k = 0; k < guideCount; ++k) {
      // Marked after the births, so a guide losing its place in this step can be reused in the
      // next one at the earliest. Its old and new tracks are thus separated by at least one frame
      // in the shared entry.
      if (guides[k].frequency <= 0.0f) guides[k].free = 1;
    }
  }
  WriteTracks();
}

// Stores the matched peaks at their guides' indices, which keeps a track at the same entry from
// frame to frame; CleanTracks depends on that. It also remembers the level against which the next
// step measures change.
void DbCurveStage::WriteTracks() {
  if (mode != kHarmonic && mode != kFree) return;
  if (mode == kHarmonic && !(f0_ > 0.0f)) return;
  AnalysisFrame& F = *tracked_->frame;
  F.AllocPeaks(guideCount, kSinusoidBits, 0, 1);
  F.peakCount = guideCount;
  const PeakRecord* pk = tracked_->peaks;
  for (int32_t q = 0; q < guideCount; ++q) {
    PeakGuide& g = guides[q];
    const int32_t c = g.currentPeak;
    if (c < 0) continue;
    F.peakMagnitudes[static_cast<size_t>(q)] = pk[c].level;
    F.peakFrequencies[static_cast<size_t>(q)] = pk[c].frequency;
    F.peakPhases[static_cast<size_t>(q)] = pk[c].phase;
    g.magnitude = pk[c].level;
  }
}

// Repairs tracks in slots 0 to D, oldest first. Short runs are erased before gaps are filled; the
// other way round, brief blips could be joined into runs long enough to survive.
void DbCurveStage::CleanTracks() {
  const int32_t D = delay;
  if (D <= 1) return;
  const float T = At(BlockParam::ActivityThreshold);
  const double rate = parameters->GetValue(BlockParam::FrameRate, 0.0f);
  const double shortest = parameters->GetValue(BlockParam::ShortestTrack, 0.0f);
  const double longestGap = parameters->GetValue(BlockParam::LongestGap, 0.0f);
  auto frameAt = [this](int32_t s) { return slots[s]->frame; };
  auto countAt = [&](int32_t s) { return SinusoidCount(frameAt(s)); };
  auto active = [&](int32_t s, int32_t q) {
    const AnalysisFrame* f = frameAt(s);
    if (q >= countAt(s)) return false;
    const float m = f->peakMagnitudes[static_cast<size_t>(q)];
    // The empty marker of 10000 would exceed an ordinary threshold, so it is ruled out separately.
    return m > T && m != kEmptyLevel;
  };
  int32_t qmax = 0;
  for (int32_t s = 0; s <= D; ++s) qmax = std::max(qmax, countAt(s));

  if (shortest > 0.0) {
    for (int32_t q = 0; q < qmax; ++q) {
      bool inRun = false;
      bool kept = false;
      int32_t start = 0;
      for (int32_t s = 0; s <= D; ++s) {
        const bool holds = q < countAt(s);
        if (holds && active(s, q)) {
          if (!inRun) {
            inRun = true;
            start = s;
            // A run already active at the head may have begun in frames that have left the
            // pipeline, so its length is unknown and it is spared. At time 0 there is nothing
            // earlier, and the run is judged as usual.
            kept = s == 0 && frameAt(0)->time > 0.0;
          }
          continue;
        }
        if (!inRun) continue;
        inRun = false;
        // Only a run that ends on a frame holding the entry inactive can be too short.
        if (holds && !kept && (s - start) / rate < shortest) {
          // At 100 frames per second with a minimum of 0.05 s, a run over slots 3 to 5 ends at s =
          // 6 and lasts 0.03 s, so its three entries are emptied. A run still active at slot D is
          // left for a later step.
          for (int32_t r = start; r < s; ++r) {
            frameAt(r)->peakMagnitudes[static_cast<size_t>(q)] = kEmptyLevel;
            frameAt(r)->peakFrequencies[static_cast<size_t>(q)] = 0.0f;
          }
        }
      }
    }
  }

  if (longestGap > 0.0) {
    for (int32_t q = 0; q < qmax; ++q) {
      int32_t last = -1;  // last active frame
      for (int32_t s = 0; s <= D; ++s) {
        if (!active(s, q)) continue;
        const int32_t n = s - last - 1;
        if (last >= 0 && n > 0 && n / rate < longestGap) {
          const AnalysisFrame* a = frameAt(last);
          const AnalysisFrame* e = frameAt(s);
          // Divides by n + 1 because n missing frames mean n + 1 steps: between -30 dB in slot 2
          // and -24 dB in slot 5 the step is 2 dB, giving -28 and -26. Filling goes upward, as
          // each frame builds on the one before.
          const float magStep = (e->peakMagnitudes[static_cast<size_t>(q)] - a->peakMagnitudes[static_cast<size_t>(q)]) / (n + 1);
          const float freqStep = (e->peakFrequencies[static_cast<size_t>(q)] - a->peakFrequencies[static_cast<size_t>(q)]) / (n + 1);
          for (int32_t r = last + 1; r < s; ++r) {
            AnalysisFrame& f = *frameAt(r);
            const int32_t had = countAt(r);
            if (had <= q || !f.Has(FrameContent::PeakPhases)) {
              // Extend the frame to qmax entries; the entries it had stay, new ones are empty.
              const int32_t keep = f.Has(FrameContent::PeakPhases) ? had : 0;
              f.AllocPeaks(qmax, kSinusoidBits, 0, 1);
              f.peakCount = std::max(qmax, keep);
              for (int32_t i = keep; i < f.peakCount; ++i) {
                f.peakFrequencies[static_cast<size_t>(i)] = 0.0f;
                f.peakMagnitudes[static_cast<size_t>(i)] = kEmptyLevel;
                f.peakPhases[static_cast<size_t>(i)] = 0.0f;
              }
            }
            const AnalysisFrame& prev = *frameAt(r - 1);
            const float pf = prev.peakFrequencies[static_cast<size_t>(q)];
            f.peakMagnitudes[static_cast<size_t>(q)] = prev.peakMagnitudes[static_cast<size_t>(q)] + magStep;
            f.peakFrequencies[static_cast<size_t>(q)] = pf + freqStep;
            // Advances the phase by 2 pi times the mean of the two frequencies over one frame
            // period, which suits a frequency moving linearly between them. The next line removes
            // whole turns and keeps the sign.
            double phase = prev.peakPhases[static_cast<size_t>(q)] +
                           std::numbers::pi * (pf + f.peakFrequencies[static_cast<size_t>(q)]) / rate;
            phase -= kTwoPi * std::trunc(phase / kTwoPi);
            f.peakPhases[static_cast<size_t>(q)] = static_cast<float>(phase);
          }
        }
        last = s;
      }
    }

    if (mode == kFree) {
      // A guide silent for the longest gap is free again. The search starts at the slot
      // after the window when the pipeline holds one, else at the window's end.
      const int32_t first = readableSlots > D + 1 ? D + 1 : D;
      for (int32_t k = 0; k < guideCount; ++k) {
        PeakGuide& g = guides[k];
        if (g.currentPeak != -1) continue;
        for (int32_t s = first; s >= 0; --s) {
          if (!active(s, k)) continue;
          if ((D + 1 - s) / rate >= longestGap) ReleaseGuide(g);
          break;
        }
      }
    }
  }
}

// Finds entries lying under the masking curve of another entry and pulls their frequencies toward
// their harmonics; magnitudes stay as they are. It needs a Process call first, which sets the
// tracked slot.
int32_t DbCurveStage::ApplyMasking(int32_t windowLength, float nyquist) {
  const float a = At(BlockParam::SmoothingGain);
  if (!(a > 0.0f) || tracked_ == nullptr || tracked_->frame == nullptr || windowLength <= 0) return 0;
  AnalysisFrame& F = *tracked_->frame;
  const int32_t n = std::min(SinusoidCount(&F), kMaxSpectralPeaks);
  if (n < 1) return 0;
  // Turns distances in Hz into the curve's unit: a Nyquist frequency of 16000 Hz and a window of
  // 1000 samples give 72 Hz.
  const float u = kMaskingLobeBins * nyquist / static_cast<float>(windowLength);
  const float* f = F.peakFrequencies.data();
  const float* m = F.peakMagnitudes.data();
  std::fill_n(maskedFlags.get(), n, 0);
  for (int32_t i = 0; i < n; ++i) {
    // Empty entries have frequency 0 and a level of 10000, so without this test they would mask
    // everything.
    if (!(f[i] > 0.0f)) continue;
    for (int32_t j = 0; j < n; ++j) {
      if (j == i || maskedFlags[j] || !(f[j] > 0.0f)) continue;
      // With a unit of 72 Hz, an entry 48 Hz away sits at about 2/3 on the curve, or -15.2 dB. If
      // the masking entry is at -20 dB, anything below about -25.2 dB there is marked.
      if (maskingCurve.GetValue(std::fabs(f[j] - f[i]) / u) + m[i] + kMaskingMargin > m[j]) maskedFlags[j] = 1;
    }
  }
  const float pitch = static_cast<float>(F.GetPitchHz());
  // Frequencies move only after all entries are marked, since moving them earlier would change the
  // distances still to be compared. Entry 2 at 310 Hz, with a pitch of 100 Hz and a gain of 0.5,
  // moves to 305 Hz.
  for (int32_t j = 0; j < n; ++j) {
    if (maskedFlags[j]) F.peakFrequencies[static_cast<size_t>(j)] += (static_cast<float>(j + 1) * pitch - f[j]) * a;
  }
  return 0;
}
