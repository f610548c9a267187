// One frame of the pitch estimation stage: peak candidates, pitch hypotheses, their scores
// and refinement, the three best distinct hypotheses and the voicing decision.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "voice/analysis/AnalysisSlot.h"
#include "voice/analysis/PitchEstimationStage.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/ParameterBlock.h"

namespace {

// Reach of the candidate search above the loudest peak, and its limits.
constexpr float kReachFactor = 4.4f;
constexpr float kLowestReach = 3000.0f;
constexpr float kHighestReach = 5000.0f;
// A candidate lies within 50 dB of the loudest peak and above the masking slope of the
// candidate before it (0.75 dB per Hz).
constexpr float kCandidateRange = 50.0f;
constexpr float kMaskingSlope = 0.75f;
constexpr float kNarrowLobeLimit = 1000.0f;
// Both the starting limit for accepting hypotheses and the mark of a selection that never
// happened, which DecideVoicing tests by equality.
constexpr float kNoScore = 1e8f;
// Hypotheses within 7 % of a slot's pitch compete for that slot.
constexpr float kSlotLow = 0.93f;
constexpr float kSlotHigh = 1.07f;
constexpr float kSampleRateScale = 22050.0f;

float Feature(const AnalysisFrame* frame, int32_t n) {
  return frame != nullptr && frame->featureBlock ? frame->featureBlock->Value(n) : 0.0f;
}

}  // namespace

void PitchEstimationStage::RankPeaks() {
  const int32_t C = peakCandidateCount;
  // A stable insertion by descending level: equal levels keep their index order, as a
  // repeated selection of the strictly loudest would give.
  auto rank = [this](int32_t* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      int32_t k = i;
      while (k > 0 && peakCandidates[out[k - 1]].level < peakCandidates[i].level) {
        out[k] = out[k - 1];
        --k;
      }
      out[k] = i;
    }
  };
  rank(rankByLevel.get(), C);
  // With a loudest index below 3 the array keeps the ranks of an earlier frame, so test
  // rankByLevel[0] before reading it.
  if (C > 0 && rankByLevel[0] >= 3) rank(rankBelowLoudest.get(), rankByLevel[0]);
}

float PitchEstimationStage::LoudestPeak(int32_t* index) const {
  float level = -200.0f;
  int32_t at = 0;
  for (int32_t i = 0; i < peakCandidateCount; ++i) {
    if (peakCandidates[i].level > level) {
      level = peakCandidates[i].level;
      at = i;
    }
  }
  if (index != nullptr) *index = at;
  return level;
}

bool PitchEstimationStage::AcceptCandidate(float f, float lo, float hi) {
  if (f < lo || f > hi) return false;
  const float p26 = Setting0(BlockParam::EvenPattern);
  const float p27 = Setting0(BlockParam::IsolatedHarmonic);
  if (peakCandidateCount < 2 || (p26 <= 0.0f && p27 <= 0.0f)) return true;
  if (peakCandidateCount < 7) return true;
  float s[11] = {};
  const int32_t n = std::min(peakCandidateCount, 10);
  for (int32_t k = 1; k <= n; ++k) s[k] = peakCandidates[NearestPeak(static_cast<float>(k) * f, 0)].level;
  if (p27 > 0.0f) {
    for (int32_t k = 1; k <= 5; ++k) {
      // Harmonic k + 1 stands out from both neighbours: levels 40, 60, 38 with a limit of 15 rise
      // by 20 and fall by 22, so f is refused.
      if (s[k + 1] - s[k] > p27 && s[k + 1] - s[k + 2] > p27) return false;
    }
  }
  if (p26 > 0.0f) {
    // If f is half the true pitch, its even multiples hit the real harmonics and the odd ones fall
    // between, so levels go up and down in turn. With 40, 60, 40, 60 and so on the mean step is
    // 20, and f is refused if p26 is smaller.
    const bool alternates = s[2] > s[1] && s[3] < s[2] && s[4] > s[3] && s[5] < s[4] && s[6] > s[5] && s[7] < s[6];
    if (alternates) {
      float steps = 0.0f;
      for (int32_t k = 1; k <= 6; ++k) steps += std::fabs(s[k + 1] - s[k]);
      if (steps / 6.0f > p26) return false;
    }
  }
  return true;
}

void PitchEstimationStage::CollectPeakCandidates(const AnalysisSlot& slot, float upperLimit) {
  float loudest = -FLT_MAX;
  for (int32_t i = 0; i < slot.peakCount; ++i) loudest = std::max(loudest, slot.peaks[i].level);
  peakCandidateCount = 0;
  PeakCandidate* list = peakCandidates.get();
  for (int32_t i = 0; i < slot.peakCount && peakCandidateCount < kMaxPeakCandidates; ++i) {
    const PeakRecord& pk = slot.peaks[i];
    if (!(0.9f * minPitch < pk.frequency && pk.frequency < upperLimit)) continue;
    if (!(pk.lobeWidth > 2 || pk.lobeWidth == -1 || pk.frequency > kNarrowLobeLimit)) continue;
    if (!(pk.level > loudest - kCandidateRange)) continue;
    if (peakCandidateCount > 0) {
      const PeakCandidate& last = list[peakCandidateCount - 1];
      // Assumes ascending frequency. After a candidate at 100 Hz with 60 dB, a peak at 120 Hz
      // needs at least 60 - 15 = 45 dB.
      if (!(pk.level >= last.level - kMaskingSlope * (pk.frequency - last.frequency))) continue;
    }
    list[peakCandidateCount++] = PeakCandidate{pk.frequency, pk.level};
    // The new candidate masks the earlier ones below its slope.
    const PeakCandidate added = list[peakCandidateCount - 1];
    // Going downwards, a removal moves only entries already checked, so j stays valid; added is a
    // copy because its place in the list moves too.
    for (int32_t j = peakCandidateCount - 2; j >= 0; --j) {
      if (list[j].level < added.level - kMaskingSlope * (added.frequency - list[j].frequency)) {
        std::move(list + j + 1, list + peakCandidateCount, list + j);
        --peakCandidateCount;
      }
    }
  }
}

// The candidate must already have its score: it is the one to beat, and it stays if the range is
// empty or nothing in it scores lower. At 250 Hz the step is 2.5 Hz; below 100 Hz it is held at 1
// Hz.
void PitchEstimationStage::Refine(F0Candidate& candidate, float lo, float hi, float maxLevel) {
  const float step = std::max(candidate.pitch / 100.0f, 1.0f);
  F0Candidate best = candidate;
  for (float f = lo; f <= hi; f += step) {
    F0Candidate trial{f, 0.0f};
    ScoreCandidate(trial, maxLevel, nullptr, nullptr);
    if (trial.score < best.score) best = trial;
  }
  candidate = best;
}

void PitchEstimationStage::Estimate(PitchRecord* records, int32_t H, AnalysisSlot* slot, float hint) {
  PitchRecord& R = records[H - 1];
  R = PitchRecord{};
  if (Setting(BlockParam::EstimationOn) == 0.0f) {
    R.finalPitch = defaultPitch;
    return;
  }
  if (slot == nullptr || slot->peakCount <= 0) return;

  const int32_t peakCount = std::min(slot->peakCount, kMaxPeakCandidates);
  const bool bandLevels = Setting0(BlockParam::BandResidualLevels) != 0.0f;
  if (bandLevels) {
    // The slot's levels are changed in place for this analysis and put back at the end, so a
    // return in between would leave them changed. DecideVoicing still sees the replaced levels.
    for (int32_t i = 0; i < peakCount; ++i) savedLevels_[i] = slot->peaks[i].level;
    ReplaceLevelsByBandResidual(*slot);
  }

  int32_t loudestPeak = 0;
  for (int32_t i = 1; i < peakCount; ++i) {
    if (slot->peaks[i].level > slot->peaks[loudestPeak].level) loudestPeak = i;
  }
  // A loudest peak at 200 Hz gives 880, raised to 3000 Hz; 900 Hz gives 3960; 2000 Hz gives 8800,
  // cut to 5000.
  const float U = std::clamp(kReachFactor * slot->peaks[loudestPeak].frequency, kLowestReach, kHighestReach);
  CollectPeakCandidates(*slot, U);

  f0CandidateCount = 0;
  if (peakCandidateCount > 0) {
    RankPeaks();
    int32_t L0 = 0;
    const float maxLevel = LoudestPeak(&L0);
    const float F0 = peakCandidates[L0].frequency;

    extrapolationAdded_ = false;
    // An accepted hint goes in first, so it is the candidate refined as c0 and the fallback of
    // DecideVoicing.
    if (AcceptCandidate(hint, minPitch, maxPitch)) AddCandidate(hint);
    if (voicedRun > 1) {
      const float x = 2.0f * records[H - 2].finalPitch - records[H - 3].finalPitch;
      if (AcceptCandidate(x, minPitch, maxPitch)) {
        AddCandidate(x);
        extrapolationAdded_ = true;
      }
    }
    bool full = f0CandidateCount >= kMaxF0Candidates - 1;
    for (int32_t k = 0; !full; ++k) {
      // Together with g below this divides the peak by 1, 1.5, 2, 2.5 and so on: 600 Hz gives 600,
      // 400, 300, 240. The 0.5 Hz limit in the next line ends the loop even when minPitch is 0 or
      // less.
      const float f = F0 / static_cast<float>(k + 1);
      if (f < minPitch || f < 0.5f) break;
      if (AcceptCandidate(f, minPitch, maxPitch)) full = AddCandidate(f);
      if (full) break;
      const float g = F0 / (static_cast<float>(k) + 1.5f);
      if (AcceptCandidate(g, minPitch, maxPitch)) full = AddCandidate(g);
    }
    if (peakCandidateCount >= 2) {
      const float F1 = peakCandidates[rankByLevel[1]].frequency;
      for (int32_t k = 0;; ++k) {
        const float f = F1 / static_cast<float>(k + 1);
        if (f < minPitch || f < 0.5f) break;
        if (AcceptCandidate(f, minPitch, maxPitch) && AddCandidate(f)) break;
        const float g = F1 / (static_cast<float>(k) + 1.5f);
        if (AcceptCandidate(g, minPitch, maxPitch) && AddCandidate(g)) break;
      }
    }

    if (f0CandidateCount > 0) {
      while (f0CandidateCount < 3) f0Candidates[f0CandidateCount++] = F0Candidate{f0Candidates[0].pitch, 0.0f};
      for (int32_t i = 0; i < f0CandidateCount; ++i) ScoreCandidate(f0Candidates[i], maxLevel, nullptr, nullptr);

      F0Candidate& c0 = f0Candidates[0];
      Refine(c0, 0.95f * c0.pitch, 1.06f * c0.pitch, maxLevel);
      if (extrapolationAdded_) {
        F0Candidate& c1 = f0Candidates[1];
        float lo = 0.95f * c1.pitch;
        float hi = 1.06f * c1.pitch;
        // Keeps the two refinements from meeting at one pitch: with c0 at 200 and c1 at 208 Hz the
        // search starts at 212, not 197.6.
        if (c1.pitch > c0.pitch) {
          lo = std::max(lo, 1.06f * c0.pitch);
        } else {
          hi = std::min(hi, 0.95f * c0.pitch);
        }
        Refine(c1, lo, hi, maxLevel);
      }

      // The three best distinct hypotheses.
      PitchRecord::Hypothesis* S = R.slots;
      int32_t n = 0;
      float worst = kNoScore;
      int32_t worstSlot = 0;
      auto highestFirst = [&] {
        worstSlot = 0;
        for (int32_t s = 1; s < 3; ++s) {
          if (S[s].score > S[worstSlot].score) worstSlot = s;
        }
        worst = S[worstSlot].score;
      };
      auto highestLast = [&] {
        worst = -10.0f;
        for (int32_t s = 2; s >= 0; --s) {
          if (S[s].score > worst) {
            worst = S[s].score;
            worstSlot = s;
          }
        }
      };
      for (int32_t i = 0; i < f0CandidateCount; ++i) {
        const F0Candidate& c = f0Candidates[i];
        int32_t near = -1;
        // A candidate between 186 and 214 Hz competes with a slot at 200 Hz, so variants of one
        // pitch do not use up the other slots.
        for (int32_t s = 0; s < n; ++s) {
          if (kSlotLow * S[s].pitch < c.pitch && c.pitch < kSlotHigh * S[s].pitch) {
            near = s;
            break;
          }
        }
        if (near >= 0) {
          if (c.score < S[near].score) {
            S[near] = {c.pitch, c.score};
            if (n == 3) highestFirst();
          }
        } else if (c.score < worst) {
          if (n < 3) {
            S[n++] = {c.pitch, c.score};
          } else {
            S[worstSlot] = {c.pitch, c.score};
          }
          if (n == 3) highestLast();
        }
      }
      // Fewer than three found: the last one is repeated, so later scans meet real pitches instead
      // of zeros.
      for (int32_t s = n; n > 0 && s < 3; ++s) S[s] = S[n - 1];
      auto order = [S](int32_t a, int32_t b) {
        if (S[a].score > S[b].score) std::swap(S[a], S[b]);
      };
      order(0, 1);
      order(1, 2);
      order(0, 1);

      for (int32_t k = 0; k < 3; ++k) {
        const float p = S[k].pitch;
        // A slot this close to a better one is not refined, since both searches could end on the
        // same pitch.
        if (k >= 1 && 0.95f * S[0].pitch < p && p < 1.06f * S[0].pitch) continue;
        if (k == 2 && 0.95f * S[1].pitch < p && p < 1.06f * S[1].pitch) continue;
        F0Candidate c{S[k].pitch, S[k].score};
        Refine(c, 0.97f * p, 1.03f * p, maxLevel);
        S[k] = {c.pitch, c.score};
      }

      F0Candidate selected{hint, kNoScore};
      // Refinement can change the order, so all three are compared again; at equal scores the
      // higher index stays.
      for (int32_t s = 2; s >= 0; --s) {
        if (S[s].score < selected.score) selected = {S[s].pitch, S[s].score};
      }
      if (debugStream != nullptr) {
        int32_t at[3] = {0, 1, 2};
        std::stable_sort(at, at + 3, [S](int32_t a, int32_t b) { return S[a].score < S[b].score; });
        std::fprintf(debugStream, "%.3f\t\t%.3f=%.3f\t%.3f=%.3f\t%.3f=%.3f\n", frameTime, S[at[0]].pitch,
                     S[at[0]].score, S[at[1]].pitch, S[at[1]].score, S[at[2]].pitch, S[at[2]].score);
      }
      DecideVoicing(records, H, slot, hint, selected, F0);
    }
  }
  if (bandLevels) {
    for (int32_t i = 0; i < peakCount; ++i) slot->peaks[i].level = savedLevels_[i];
  }
}

// Writes finalPitch 0 for unvoiced. The tests run from the score limit through the frame's
// features to the loudest candidate's frequency; then the hypothesis nearest the hint may replace
// the selected one, and the last tests judge that result's score. When forced is set, only the
// score limit and the replacement still apply.
void PitchEstimationStage::DecideVoicing(PitchRecord* records, int32_t H, AnalysisSlot* slot, float hint,
                                         F0Candidate sel, float F0) {
  PitchRecord& R = records[H - 1];
  R.finalScore = sel.score;
  if (sel.score == kNoScore) {
    R.finalPitch = 0.0f;
    return;
  }
  if (Setting(BlockParam::MaxScore) < sel.score) {
    R.finalPitch = 0.0f;
    return;
  }
  const AnalysisFrame* frame = slot->frame;
  const float f1 = Feature(frame, 1);
  const float f3 = Feature(frame, 3);
  const float f7 = Feature(frame, 7);
  const float p23 = Setting(BlockParam::ZeroCrossingLimit);

  bool forced = false;
  if (f1 > p23 || f7 > 0.9f) {
    const PeakCandidate* pc = peakCandidates.get();
    int32_t L = 0;
    for (int32_t i = 0; i < peakCandidateCount; ++i) {
      if (45.0f < pc[i].frequency && pc[i].frequency < 450.0f && pc[i].level > pc[L].level) L = i;
    }
    int32_t above = 0;
    // A low peak of 60 dB at 150 Hz sets the line at 45 dB for 650 Hz; one candidate reaching over
    // it is enough to deny forced.
    for (int32_t j = L + 1; j < peakCandidateCount; ++j) {
      if (pc[j].frequency < 1000.0f && pc[j].level > pc[L].level - 0.03f * (pc[j].frequency - pc[L].frequency)) {
        ++above;
      }
    }
    float maxHigh = -1000.0f;
    for (int32_t i = 0; i < slot->peakCount; ++i) {
      const PeakRecord& pk = slot->peaks[i];
      if (6500.0f < pk.frequency && pk.frequency < 12500.0f) maxHigh = std::max(maxHigh, pk.level);
    }
    forced = above == 0 && pc[L].level > maxHigh - 5.0f;
  }

  if (p23 > 0.0f && !forced) {
    const float p24 = Setting(BlockParam::QuietCrossingLimit);
    const float p25 = Setting(BlockParam::LevelLimit);
    // Limits of 0 or less switch their test off. With p25 = 10, an f3 below 2 is unvoiced at once;
    // from 2 to below 4 it depends on whether window[0] has a smaller value.
    bool unvoiced = f1 > p23;
    unvoiced = unvoiced || (p24 > 0.0f && p25 > 0.0f && f1 > p24 && f3 < p25);
    unvoiced = unvoiced || (p25 > 0.0f && f3 < 0.2f * p25);
    if (!unvoiced && p25 > 0.0f && 0.2f * p25 <= f3 && f3 < 0.4f * p25) {
      const AnalysisFrame* first = window != nullptr && window[0] != nullptr ? window[0]->frame : nullptr;
      unvoiced = first != nullptr && first->featureBlock && first->featureBlock->Value(3) < f3;
    }
    if (unvoiced) {
      R.finalPitch = 0.0f;
      return;
    }
  }
  if (Setting(BlockParam::MaxLoudestFrequency) < F0 && !forced) {
    R.finalPitch = 0.0f;
    return;
  }
  R.finalPitch = sel.pitch;
  R.finalScore = sel.score;

  if (hint > 0.0f && voicedRun >= 4 && predictionDeviation < 0.125f) {
    F0Candidate alt{0.0f, kNoScore};
    for (int32_t s = 2; s >= 0; --s) {
      if (std::fabs(R.slots[s].pitch - hint) < std::fabs(alt.pitch - hint)) alt = {R.slots[s].pitch, R.slots[s].score};
    }
    // Nothing within 0.8 to 1.25 of the hint: fall back to the first candidate of the list,
    // refined but not bound to a slot.
    if (alt.pitch / hint < 0.8f || alt.pitch / hint > 1.25f) alt = f0Candidates[0];
    auto near = [&alt](const PitchRecord& r) { return std::fabs(r.finalPitch - alt.pitch) / alt.pitch < 0.06f; };
    // Skips the replacement below in a young run, when the selected pitch scores better, lies over
    // 6 % away and either wins clearly (0.5 against 2.5) or the two frames before sat at alt with
    // poor scores, above 5 for an alt score of 2.
    const bool keep =
        voicedRun < 6 && std::fabs(alt.pitch - sel.pitch) / sel.pitch > 0.06f && sel.score < alt.score &&
        ((sel.score < 0.8f && alt.score > 2.0f) ||
         (near(records[H - 2]) && near(records[H - 3]) && records[H - 2].finalScore > 1.5f * alt.score + 2.0f &&
          records[H - 3].finalScore > 1.5f * alt.score + 2.0f));
    if (!keep) {
      const float a = alt.pitch;
      const float s = sel.pitch;
      const bool close = alt.score < sel.score + 10.0f;
      const bool harmonic = (1.9f * s < a && a < 2.12f * s) || (2.9f * s < a && a < 3.12f * s) ||
                            (3.9f * s < a && a < 4.12f * s) || (1.43f * s < a && a < 1.57f * s) ||
                            (0.45f * s < a && a < 0.55f * s);
      // Take 100 Hz with score 1 against 200 Hz with score 8. The ratio of 2 counts as harmonic
      // and 8 is below 11, so 200 Hz is taken; at an unrelated ratio its score would have to be
      // below 3.5.
      if ((harmonic && close) || alt.score < 1.5f * sel.score + 2.0f) {
        R.finalPitch = alt.pitch;
        R.finalScore = alt.score;
      }
    }
  }

  if (forced) return;
  bool unvoiced = R.finalScore > 3.5f && f1 > 0.12f && f7 > 0.15f;
  unvoiced = unvoiced || (Setting0(BlockParam::HighBandTest) != 0.0f && R.finalScore > 0.5f && f7 > 0.9f);
  if (!unvoiced && R.finalScore > 2.5f) {
    // Measured at the selected pitch even if alt has replaced it, and stored as feature 5 only for
    // frames that get this far.
    const float N = Noisiness(*slot, sel.pitch, f1, f3);
    if (slot->frame != nullptr && slot->frame->featureBlock) slot->frame->featureBlock->Value(5) = N;
    unvoiced = N > 0.06f;
  }
  if (unvoiced) R.finalPitch = 0.0f;
}

float PitchEstimationStage::Noisiness(const AnalysisSlot& slot, float selectedPitch, float f1, float f3) const {
  // The loudest peak inside the search range.
  int32_t P = 0;
  // Relies on peaks in ascending frequency to stop early and on at least one peak, which Estimate
  // has checked.
  for (int32_t i = 0; i < slot.peakCount; ++i) {
    if (slot.peaks[i].frequency >= maxPitch) break;
    if (slot.peaks[i].frequency > minPitch && slot.peaks[i].level > slot.peaks[P].level) P = i;
  }
  const double fP = slot.peaks[P].frequency;
  const double levelP = slot.peaks[P].level;
  const int32_t n = slot.binCount;
  double S = 0.0;
  // Covers one pitch width upwards from the peak, every second bin: with 2205 bins, a peak at 400
  // Hz and a pitch of 200 Hz it is bins 40 to 60, 11 values. Deep valleys between harmonics make S
  // large and the result small.
  const double end = n * (selectedPitch + fP) / kSampleRateScale;
  for (int32_t k = static_cast<int32_t>(n * fP / kSampleRateScale); k <= end && k < n; k += 2) {
    S += levelP - AmplitudeToDb(slot.powerSpectrum[k]);
  }
  const double h = 0.002 * S / selectedPitch;
  const double N = f1 / (h + 1.0) / (f3 * 3276800.0) * (0.5 + 0.0005 * fP);
  // Without level features (both 0) the measure says nothing: 0 rather than 0/0.
  if (std::isnan(N)) return 0.0f;
  return static_cast<float>(N);
}

void PitchEstimationStage::ReplaceLevelsByBandResidual(AnalysisSlot& slot) {
  const int32_t n = slot.binCount;
  if (n < 1 || slot.powerSpectrum == nullptr) return;
  bandTable.BuildResidual(slot.powerSpectrum, n, false, false);
  const std::vector<float>& r = bandTable.residual;
  if (static_cast<int32_t>(r.size()) < n) return;
  for (int32_t i = 0; i < slot.peakCount; ++i) {
    const double x = std::max(0.0, static_cast<double>(slot.peaks[i].frequency) * (n - 1) / kSampleRateScale);
    // With 2206 bins a peak at 105 Hz is at 10.5, halfway between r[10] and r[11]; values 3 and 4
    // give a level of 35. Beyond the last bin both indices are n - 1, so the difference is 0 and
    // nothing is extrapolated.
    const int32_t i0 = std::min(static_cast<int32_t>(x), n - 1);
    const int32_t i1 = std::min(i0 + 1, n - 1);
    const double value = r[static_cast<size_t>(i0)] + (r[static_cast<size_t>(i1)] - r[static_cast<size_t>(i0)]) * (x - i0);
    slot.peaks[i].level = static_cast<float>(10.0 * value);
  }
}
