// Track-wide analyses over the frames of a track: keys per frame and per level from the
// frames' pitch-class profiles, the summary curve, the spectral-change curve and the band
// flux that the tempo analysis reads.
//
// Allocates the per-frame key contents, the levels, the curve and work vectors; one thread
// at a time.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/KeyModel.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/model/TrackFeatures.h"
#include "voice/base/ParameterBlock.h"

namespace {

using FC = FrameContent;

// A position of the key map: the correlation entry it reads (0..11 major, 12..23 minor, the
// tonic step being the entry modulo 12) and its place on the torus.
struct KeyMapPosition {
  int32_t entry;
  // Both coordinates are fractions of a full turn in [0, 1), so 11/12 and 0 lie only 1/12 apart.
  float x;
  float y;
};

// The row order is also the order of the scores that MapKeyScores writes and StoreKeys saves, so
// reordering rows changes the meaning of stored keys. Adding 7 to the step modulo 12 moves a key
// by -1/12 in x and +3/12 in y: entry 0 at (4/12, 2/12) leads to entry 7 at (3/12, 5/12).
constexpr KeyMapPosition kKeyMap[KeyModel::kKeys] = {
    {21, 3 / 12.0f, 0.0f},         {17, 7 / 12.0f, 0.0f},         {13, 11 / 12.0f, 0.0f},
    {4, 0.0f, 2 / 12.0f},          {0, 4 / 12.0f, 2 / 12.0f},     {8, 8 / 12.0f, 2 / 12.0f},
    {16, 2 / 12.0f, 3 / 12.0f},    {12, 6 / 12.0f, 3 / 12.0f},    {20, 10 / 12.0f, 3 / 12.0f},
    {7, 3 / 12.0f, 5 / 12.0f},     {3, 7 / 12.0f, 5 / 12.0f},     {11, 11 / 12.0f, 5 / 12.0f},
    {23, 1 / 12.0f, 6 / 12.0f},    {19, 5 / 12.0f, 6 / 12.0f},    {15, 9 / 12.0f, 6 / 12.0f},
    {2, 2 / 12.0f, 8 / 12.0f},     {10, 6 / 12.0f, 8 / 12.0f},    {6, 10 / 12.0f, 8 / 12.0f},
    {18, 0.0f, 9 / 12.0f},         {14, 4 / 12.0f, 9 / 12.0f},    {22, 8 / 12.0f, 9 / 12.0f},
    {9, 1 / 12.0f, 11 / 12.0f},    {5, 5 / 12.0f, 11 / 12.0f},    {1, 9 / 12.0f, 11 / 12.0f},
};

// The frame's weight: its voicing (value 3) against the spread of values 112..130.
constexpr int32_t kVoicingValue = 3;
constexpr int32_t kFirstSpreadValue = 112;
constexpr int32_t kLastSpreadValue = 130;
constexpr float kLeastSpread = 100.0f;
// The frame's summary value: its level in dB.
constexpr int32_t kSummaryValue = 6;
// Both ends of the curve's configured value range, from -50 to 50.
constexpr float kSummaryRange = 50.0f;
// The key levels: segments of at least half a second.
constexpr double kShortestSegment = 0.5;
// The spectral change: coefficients 91..110 over a span of 512 samples at 22050 Hz.
constexpr int32_t kFirstChangeValue = 91;
constexpr int32_t kChangeCoefficients = 20;
// About 23.2 ms. ComputeSpectralChange turns it into a whole number of frames.
constexpr double kChangeSpan = 512.0 / 22050.0;
constexpr float kChangeScale = 0.375f;
// The band flux clears values 111..130 before it writes its sum.
using track_features::kFirstBandValue;
using track_features::kFirstFluxValue;
using track_features::kFluxBands;
using track_features::kFluxSumValue;
// The cleared range overlaps the values 112..130 that KeyFrameWeight sums, so weights taken after
// ComputeBandFlux differ from weights taken before it.
constexpr int32_t kLastClearedValue = 130;
constexpr double kReferencePeriod = 128.0 / 22050.0;

bool HasProfile(const AnalysisFrame& frame) { return frame.Has(FC::ArrayA) && frame.arrayACount > 0; }

// Scales by the largest signed value, not the largest magnitude: {1, 2, 4} becomes {0.25, 0.5, 1}.
// A vector with no positive entry is left as it is, which also avoids dividing by zero.
void NormaliseByLargest(float* v, int32_t n) {
  if (n <= 0) return;
  const float m = *std::max_element(v, v + n);
  if (m > 0.0f)
    for (int32_t k = 0; k < n; ++k) v[k] /= m;
}

// Among equal maxima the lowest index wins. An empty vector gives 0, so callers that index with
// the result need n of at least 1.
int32_t FirstLag(const float* v, int32_t n) { return static_cast<int32_t>(std::max_element(v, v + n) - v); }

// Keeps the bit pattern and does not convert the number: 1.0f becomes 0x3F800000. A reader must
// copy the bits back to a float.
uint32_t AsWord(float f) {
  uint32_t word = 0;
  std::memcpy(&word, &f, 4);
  return word;
}

using track_features::Value;

// The key content of a frame: both correlation vectors of n floats, the 24 scores in the
// block and the torus position in the two words.
bool AllocKeyContent(AnalysisFrame& frame, int32_t n) {
  FrameContentSizes sizes;
  sizes.maskHigh = HighWord(FC::ArrayPair);
  sizes.arrayPairCount = n;
  // The size and the block are checked as well as the result, because the callers then write n
  // floats per vector and 24 words through them without further tests.
  return frame.AllocContent(sizes, 1) == ChunkResult::kOk && frame.arrayPairCount == n &&
         frame.arrayPairBlock != nullptr;
}

void StoreKeys(AnalysisFrame& frame, const float* scores, float x, float y) {
  for (int32_t p = 0; p < KeyModel::kKeys; ++p) (*frame.arrayPairBlock)[static_cast<size_t>(p)] = AsWord(scores[p]);
  frame.arrayPairWordA = AsWord(x);
  frame.arrayPairWordB = AsWord(y);
}

}  // namespace

// ---- the model ----

KeyModel::KeyModel(ParameterBlock& parameters) {
  // The envelope pointers are kept as given and first read in Prepare, so they must still be valid
  // then.
  Envelope* e = nullptr;
  if (parameters.GetEnvelope(BlockParam::MajorKeyProfile, &e) == ParameterResult::kOk) majorEnvelope_ = e;
  e = nullptr;
  if (parameters.GetEnvelope(BlockParam::MinorKeyProfile, &e) == ParameterResult::kOk) minorEnvelope_ = e;
}

// Must run before AccumulateProfile and Correlate, which rely on the sizes and vectors set here.
// The frame array is kept by pointer, so the region's frame list must not change while the model
// is in use.
void KeyModel::Prepare(AnalysisFrame* const* frames, int32_t frameCount, int32_t n) {
  frames_ = frames;
  frameCount_ = frameCount;
  n_ = std::max(n, 0);
  const auto sample = [this](const Envelope* e, std::vector<float>& v, float& norm) {
    v.assign(static_cast<size_t>(n_), 0.0f);
    double mean = 0.0;
    for (int32_t i = 0; i < n_; ++i) {
      // Sampling at i / n covers one turn without repeating its start: 12 bins read 0, 1/12, up to
      // 11/12. A missing envelope gives zeros, a zero norm, and so correlations of 0.
      v[static_cast<size_t>(i)] = e != nullptr ? static_cast<float>(e->GetValue(static_cast<double>(i) / n_)) : 0.0f;
      mean += v[static_cast<size_t>(i)];
    }
    mean = n_ > 0 ? mean / n_ : 0.0;
    double sum = 0.0;
    for (float& x : v) {
      // Removing the mean here and in Correlate, then dividing by both norms, makes each result a
      // correlation coefficient that ignores the offset and scale of the profile.
      x = static_cast<float>(x - mean);
      sum += static_cast<double>(x) * x;
    }
    norm = static_cast<float>(std::sqrt(sum));
  };
  sample(majorEnvelope_, major_, majorNorm_);
  sample(minorEnvelope_, minor_, minorNorm_);
  work_.assign(static_cast<size_t>(n_), 0.0f);
}

// Averages the profiles of frames first..last, both included, into n_ floats at out. Indices
// outside the region are clamped to its ends, and a range without usable frames gives zeros.
void KeyModel::AccumulateProfile(float* out, int32_t first, int32_t last, bool weighted) const {
  std::fill(out, out + n_, 0.0f);
  if (frameCount_ <= 0) return;
  first = std::clamp(first, 0, frameCount_ - 1);
  last = std::clamp(last, 0, frameCount_ - 1);
  double weights = 0.0;
  int32_t counted = 0;
  for (int32_t f = first; f <= last; ++f) {
    const AnalysisFrame& frame = *frames_[f];
    // A profile of another size would be read past its end or short of the model's bins.
    if (!HasProfile(frame) || frame.arrayACount != n_) continue;
    const float w = weighted ? KeyFrameWeight(frame) : 1.0f;
    for (int32_t k = 0; k < n_; ++k) out[k] += w * frame.arrayA[static_cast<size_t>(k)];
    weights += w;
    ++counted;
  }
  // Frames of zero weight can leave nothing to divide by; the sums then stay as they are. When
  // some bin is positive, the scaling to the largest bin that follows cancels this divisor anyway.
  const double divisor = weighted ? weights : counted;
  if (divisor > 0.0)
    for (int32_t k = 0; k < n_; ++k) out[k] = static_cast<float>(out[k] / divisor);
  NormaliseByLargest(out, n_);
}

// Entry k of each output is the match with the tonic at bin k. Both outputs need room for n_
// floats. The centred profile goes into the shared work_ vector, so one model cannot serve two
// calls at once.
void KeyModel::Correlate(const float* profile, float* major, float* minor) {
  double mean = 0.0;
  for (int32_t k = 0; k < n_; ++k) mean += profile[k];
  mean = n_ > 0 ? mean / n_ : 0.0;
  double sum = 0.0;
  for (int32_t k = 0; k < n_; ++k) {
    work_[static_cast<size_t>(k)] = static_cast<float>(profile[k] - mean);
    sum += static_cast<double>(work_[static_cast<size_t>(k)]) * work_[static_cast<size_t>(k)];
  }
  // Rotating a vector does not change its length, so one norm serves every lag.
  const float norm = static_cast<float>(std::sqrt(sum));
  for (int32_t k = 0; k < n_; ++k) {
    major[k] = CircularCorrelation(major_.data(), majorNorm_, work_.data(), norm, k, n_);
    minor[k] = CircularCorrelation(minor_.data(), minorNorm_, work_.data(), norm, k, n_);
  }
}

// A frame without features weighs 0 and drops out of weighted averages. The voicing term saturates
// at 0.01 and the divisor is at least 100, so no weight exceeds 0.01: voicing 0.5 with a spread of
// 250 gives 1 / 250 = 0.004.
float KeyFrameWeight(const AnalysisFrame& frame) {
  if (!frame.Has(FC::FeatureBlock) || frame.featureBlock == nullptr) return 0.0f;
  float spread = 0.0f;
  for (int32_t v = kFirstSpreadValue; v <= kLastSpreadValue; ++v) spread += std::fabs(frame.featureBlock->Value(v));
  return std::min(frame.featureBlock->Value(kVoicingValue) * 100.0f, 1.0f) / std::max(spread, kLeastSpread);
}

float CircularCorrelation(const float* p, float pNorm, const float* x, float xNorm, int32_t lag, int32_t n) {
  double sum = 0.0;
  // The profile is read from bin lag onwards and wraps: with n = 12 and lag 7, p[0] meets x[7] and
  // p[5] meets x[0]. The lag must not be negative, or the index could be too.
  for (int32_t i = 0; i < n; ++i) sum += static_cast<double>(p[i]) * x[(i + lag) % n];
  if (pNorm != 0.0f && xNorm != 0.0f) sum /= static_cast<double>(pNorm) * xNorm;
  return static_cast<float>(sum);
}

void MapKeyScores(const float* major, const float* minor, int32_t n, float* out) {
  for (int32_t p = 0; p < KeyModel::kKeys; ++p) {
    const int32_t e = kKeyMap[p].entry;
    // Converts a semitone entry to a bin: with 36 bins, entry 7 reads major[21] and entry 19 reads
    // minor[21]. Bin counts that are not a multiple of 12 round down.
    out[p] = e < 12 ? major[e * n / 12] : minor[(e - 12) * n / 12];
  }
  if (n <= 0) return;
  // The range comes from all 2n correlations, not just the 24 picked above, so with more than 12
  // bins the best score can stay below 1. With lo -0.5 and hi 0.9, a correlation of 0.2 becomes
  // 0.5. A flat set keeps its raw values.
  const float hi = std::max(*std::max_element(major, major + n), *std::max_element(minor, minor + n));
  const float lo = std::min(*std::min_element(major, major + n), *std::min_element(minor, minor + n));
  if (hi > lo)
    for (int32_t p = 0; p < KeyModel::kKeys; ++p) out[p] = (out[p] - lo) / (hi - lo);
}

namespace {

// Takes the shorter way round the torus: from 1/12 to 11/12 the plain difference 10/12 becomes
// -2/12. One correction is enough because both coordinates lie in [0, 1).
double Fold(double d) {
  if (d > 0.5) return d - 1.0;
  if (d < -0.5) return d + 1.0;
  return d;
}

double FoldIntoUnit(double v) {
  if (v >= 1.0) return v - 1.0;
  if (v < 0.0) return v + 1.0;
  return v;
}

}  // namespace

// Averages the map places around the best key. Offsets are measured from that key and folded, so
// places on both sides of the 0/1 seam average to a point near it and not to the middle of the
// map.
void KeyTorusPosition(const float* scores, float& x, float& y) {
  const int32_t best = FirstLag(scores, KeyModel::kKeys);
  const double x0 = kKeyMap[best].x;
  const double y0 = kKeyMap[best].y;
  double sw = 0.0;
  double sx = 0.0;
  double sy = 0.0;
  for (int32_t p = 0; p < KeyModel::kKeys; ++p) {
    // The eighth power lets the strongest keys dominate: a score of 1 weighs 1, 0.5 weighs about
    // 0.004. Being even, it also keeps weights from going negative.
    const double w = std::pow(static_cast<double>(scores[p]), 8.0);
    sw += w;
    sx += w * Fold(kKeyMap[p].x - x0);
    sy += w * Fold(kKeyMap[p].y - y0);
  }
  double rx = x0;
  double ry = y0;
  // If every score is 0 the position stays at the first row of the map, the one FirstLag returns
  // for a tie.
  if (sw != 0.0) {
    rx += sx / sw;
    ry += sy / sw;
  }
  x = static_cast<float>(FoldIntoUnit(rx));
  y = static_cast<float>(FoldIntoUnit(ry));
}

// Gives b - a the short way round for coordinates in the unit range: a = 0.9 and b = 0.1 give 0.2,
// not -0.8.
double WrappedDifference(double a, double b) {
  if (b > a + 0.5) return b - a - 1.0;
  if (b < a - 0.5) return b - a + 1.0;
  return b - a;
}

// ---- keys of a track ----

ChunkResult TrackChunk::AccumulateTrackProfile(bool weighted) {
  // A track without regions returns before the clear, so keyBins keeps its earlier contents.
  if (GetRegionCount() == 0) return ChunkResult::kOk;
  keyBins.clear();
  const RegionChunk& first = *GetRegion(0);
  // The first frame of the first region fixes the bin count. If it has no profile, n is 0, no
  // later frame matches, and keyBins ends up empty.
  const int32_t n = first.GetFrameCount() > 0 && HasProfile(*first.GetFrame(0)) ? first.GetFrame(0)->arrayACount : 0;
  keyBins.assign(static_cast<size_t>(n), 0.0f);
  double weights = 0.0;
  for (const RegionChunk* region : regions_) {
    for (int32_t f = 0; f < region->GetFrameCount(); ++f) {
      const AnalysisFrame& frame = *region->GetFrame(f);
      if (!HasProfile(frame) || frame.arrayACount != n) continue;
      const float w = weighted ? KeyFrameWeight(frame) : 1.0f;
      for (int32_t k = 0; k < n; ++k) keyBins[static_cast<size_t>(k)] += w * frame.arrayA[static_cast<size_t>(k)];
      weights += w;
    }
  }
  if (weights != 0.0)
    for (float& b : keyBins) b = static_cast<float>(b / weights);
  NormaliseByLargest(keyBins.data(), n);
  return ChunkResult::kOk;
}

// Works on region 0 alone. Each frame gets the keys of a window reaching halfWindow frames to
// either side, cut short at the ends: frame 0 with a half window of 2 reads frames 0..2.
ChunkResult TrackChunk::EstimateFrameKeys(bool weighted, int32_t halfWindow, ParameterBlock& parameters) {
  if (GetRegionCount() == 0) return ChunkResult::kOk;
  RegionChunk& region = *GetRegion(0);
  const int32_t count = region.GetFrameCount();
  if (count == 0 || !HasProfile(*region.GetFrame(0))) return ChunkResult::kOk;
  const int32_t n = region.GetFrame(0)->arrayACount;
  KeyModel model(parameters);
  model.Prepare(region.GetFrames(), count, n);
  std::vector<float> profile(static_cast<size_t>(n));
  float scores[KeyModel::kKeys];
  for (int32_t i = 0; i < count; ++i) {
    AnalysisFrame& frame = *region.GetFrame(i);
    if (!AllocKeyContent(frame, n)) continue;
    // The upper bound may equal count; AccumulateProfile clamps it to the last frame.
    model.AccumulateProfile(profile.data(), std::max(i - halfWindow, 0), std::min(i + halfWindow, count), weighted);
    // The correlations go straight into the frame's own vectors, so the allocation above has to
    // succeed first; otherwise the frame is skipped.
    model.Correlate(profile.data(), frame.arrayPairFirst.data(), frame.arrayPairSecond.data());
    MapKeyScores(frame.arrayPairFirst.data(), frame.arrayPairSecond.data(), n, scores);
    float x = 0.0f;
    float y = 0.0f;
    KeyTorusPosition(scores, x, y);
    StoreKeys(frame, scores, x, y);
  }
  return ChunkResult::kOk;
}

// Level L cuts the track into L equal segments and finds one key for each, stopping once segments
// fall below half a second. A track of 2.2 s gets four levels (0.55 s at the fourth, 0.44 s would
// be the fifth) and 10 segments, so work grows with the square of the duration.
ChunkResult TrackChunk::EstimateKeyLevels(bool weighted, ParameterBlock& parameters) {
  FreeKeyLevels();
  if (GetRegionCount() == 0) return ChunkResult::kOk;
  RegionChunk& region = *GetRegion(0);
  const int32_t count = region.GetFrameCount();
  const int32_t n = count > 0 && HasProfile(*region.GetFrame(0)) ? region.GetFrame(0)->arrayACount : 0;
  if (n == 0 || !(framePeriod > 0.0)) return ChunkResult::kOk;
  KeyModel model(parameters);
  model.Prepare(region.GetFrames(), count, n);
  std::vector<float> profile(static_cast<size_t>(n));
  std::vector<float> major(static_cast<size_t>(n));
  std::vector<float> minor(static_cast<size_t>(n));
  const double total = endTime;
  if (total < kShortestSegment) return ChunkResult::kOk;
  for (int32_t levels = 1;; ++levels) {
    const double length = total / levels;
    if (length < kShortestSegment) break;
    KeyLevel level;
    for (int32_t s = 0; s < levels; ++s) {
      KeySegment segment;
      segment.start = s * length;
      segment.end = (s + 1) * length;
      // Times round to the nearest frame and last is included, so neighbouring segments share
      // their boundary frame: with a period of 0.01 s and segments of 0.55 s, the first covers
      // 0..55 and the second starts at 55.
      const int32_t first = std::max(static_cast<int32_t>(std::trunc(segment.start / framePeriod + 0.5)), 0);
      const int32_t last = static_cast<int32_t>(std::trunc(std::min(segment.end / framePeriod + 0.5, count - 1.0)));
      model.AccumulateProfile(profile.data(), first, last, weighted);
      model.Correlate(profile.data(), major.data(), minor.data());
      const int32_t bestMajor = FirstLag(major.data(), n);
      const int32_t bestMinor = FirstLag(minor.data(), n);
      // Equal correlations are read as minor.
      const bool isMajor = major[static_cast<size_t>(bestMajor)] > minor[static_cast<size_t>(bestMinor)];
      // The tonic is a profile bin in 0..n-1, which equals a semitone step only when n is 12.
      segment.tonic = isMajor ? bestMajor : bestMinor;
      segment.major = isMajor ? 1 : 0;
      segment.score = isMajor ? major[static_cast<size_t>(bestMajor)] : minor[static_cast<size_t>(bestMinor)];
      level.segments.push_back(segment);
    }
    keyLevels.push_back(std::move(level));
  }
  return ChunkResult::kOk;
}

// ---- feature curves ----

ChunkResult TrackChunk::BuildSummaryCurve(bool weighted, int32_t halfWindow) {
  // Without regions the earlier curve and mean survive; past this point they are replaced, even if
  // region 0 has no frames.
  if (GetRegionCount() == 0) return ChunkResult::kOk;
  summaryCurve.reset();
  summaryMean = 0.0f;
  auto curve = std::make_unique<Envelope>();
  curve->Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -kSummaryRange,
                   kSummaryRange, 0.0f, 1, false, false);
  const RegionChunk& region = *GetRegion(0);
  const int32_t n = region.GetFrameCount();
  // Declared outside the loop because the last frame's average is reused to close the curve at
  // position 1.
  float value = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t first = std::max(i - halfWindow, 0);
    const int32_t last = std::min(i + halfWindow, n - 1);
    double sum = 0.0;
    double weights = 0.0;
    for (int32_t f = first; f <= last; ++f) {
      const AnalysisFrame& frame = *region.GetFrame(f);
      const double w = weighted ? KeyFrameWeight(frame) : 1.0;
      sum += w * Value(frame, kSummaryValue);
      weights += w;
    }
    value = static_cast<float>(weights != 0.0 ? sum / weights : sum);
    // Positions are fractions of the track's length, which needs a positive endTime.
    if (endTime > 0.0) curve->SetValue(region.FrameTime(i) / endTime, value);
  }
  if (n > 0) curve->SetValue(1.0, value);
  curve->SetUniform(true);
  // The mean has to be taken before the curve is moved into the track.
  curve->RangeMean(0.0, 1.0, summaryMean);
  summaryCurve = std::move(curve);
  return ChunkResult::kOk;
}

// Fills out with one value per frame, over the frames of all regions joined in order, so
// differences reach across region boundaries.
ChunkResult TrackChunk::ComputeSpectralChange(std::vector<float>& out) const {
  out.clear();
  std::vector<const AnalysisFrame*> frames;
  for (const RegionChunk* region : regions_)
    for (int32_t f = 0; f < region->GetFrameCount(); ++f) frames.push_back(region->GetFrame(f));
  const int32_t count = static_cast<int32_t>(frames.size());
  if (count == 0) return ChunkResult::kOk;
  std::vector<float> c(static_cast<size_t>(count) * kChangeCoefficients);
  for (int32_t i = 0; i < count; ++i)
    for (int32_t k = 0; k < kChangeCoefficients; ++k)
      c[static_cast<size_t>(i) * kChangeCoefficients + k] = Value(*frames[static_cast<size_t>(i)], kFirstChangeValue + k);
  // Rounds the span to whole frames: a period of 128 / 22050 s gives h = 4, and 0.01 s gives 2.
  // With no period, or one above about 0.046 s, h is 0, the four terms cancel and the curve is all
  // zeros.
  const int32_t h = framePeriod > 0.0 ? static_cast<int32_t>(std::trunc(kChangeSpan / framePeriod + 0.5)) : 0;
  const auto at = [&](int32_t i, int32_t k) {
    // Indices past either end repeat the edge frame, so the first and last frames still get a
    // value.
    return c[static_cast<size_t>(std::clamp(i, 0, count - 1)) * kChangeCoefficients + k];
  };
  out.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    float sum = 0.0f;
    // The first coefficient, value 91, is left out of the sum. For a coefficient rising by 1 per
    // frame with h = 4, the terms give 2 * 16 + 8 = 40, and the scale makes it 15.
    for (int32_t k = 1; k < kChangeCoefficients; ++k)
      sum += std::fabs(kChangeScale * (2.0f * at(i + 2 * h, k) - 2.0f * at(i - 2 * h, k) - at(i - h, k) + at(i + h, k)));
    out[static_cast<size_t>(i)] = sum;
  }
  return ChunkResult::kOk;
}

namespace {

// Linear, then a power, then a logarithm, with pieces that meet at 0.2 and 1.2 so the curve has no
// jumps. An input of 12 gives 1.2 + 0.1 * log10(10) = 1.3.
float CompressFluxSum(float x) {
  if (x <= 0.2f) return x;
  if (x <= 1.2f) return 0.2f + std::pow((x - 0.2f) * 0.99999994f, 0.3f);
  return 1.2f + 0.1f * std::log10(x * 0.8333333f);
}

// The same three-part shape with joints at 0.1 and 0.5: an input of 5 gives 0.6.
float CompressBandFlux(float x) {
  if (x <= 0.1f) return x;
  if (x <= 0.5f) return 0.1f + 0.4f * std::pow((x - 0.1f) * 2.5f, 0.4f);
  return 0.5f + 0.1f * std::log10(2.0f * x);
}

}  // namespace

ChunkResult TrackChunk::ComputeBandFlux() {
  if (GetRegionCount() == 0) return ChunkResult::kOk;
  RegionChunk& region = *GetRegion(0);
  const int32_t n = region.GetFrameCount();
  // Done for the whole region first, since the later passes dereference the blocks of this frame
  // and the next without a test.
  for (int32_t i = 0; i < n; ++i) region.GetFrame(i)->EnsureFeatureBlock(0);
  // Scales the logarithm so that a band value of 1 maps to 1 and 0 to 0; 0.1 maps to about 0.52.
  const float logScale = 1.0f / std::log10(101.0f);
  for (int32_t i = 0; i < n; ++i) {
    FeatureBlock& block = *region.GetFrame(i)->featureBlock;
    for (int32_t b = 0; b < kFluxBands; ++b)
      block.Value(kFirstFluxValue + b) =
          std::log10(100.0f * std::max(block.Value(kFirstBandValue + b), 0.0f) + 1.0f) * logScale;
  }
  // Runs forwards in place: frame i reads the log level of frame i + 1 before that slot is
  // overwritten with its own flux. Going backwards would subtract from a difference.
  for (int32_t i = 0; i < n; ++i) {
    FeatureBlock& block = *region.GetFrame(i)->featureBlock;
    float sum = 0.0f;
    for (int32_t b = 0; b < kFluxBands; ++b) {
      float& v = block.Value(kFirstFluxValue + b);
      // Only rises count, and the rise from frame i to i + 1 is stored on frame i. The last frame
      // has no successor and gets 0.
      v = i + 1 < n ? std::max(region.GetFrame(i + 1)->featureBlock->Value(kFirstFluxValue + b) - v, 0.0f) : 0.0f;
      sum += v;
    }
    for (int32_t v = kFluxSumValue; v <= kLastClearedValue; ++v) block.Value(v) = 0.0f;
    block.Value(kFluxSumValue) = sum;
  }
  // The time of frame 1 stands for the frame period, which assumes that frame 0 lies at time 0.
  if (n >= 2 && region.FrameTime(1) > 0.0) {
    // Flux per frame grows with the frame period: rescale to the default period.
    const float s = static_cast<float>(std::sqrt(kReferencePeriod / region.FrameTime(1)));
    // Periods from about 4.8 to 7.2 ms stay unscaled. At 10 ms the factor is about 0.76, applied
    // alike to the sum and the bands.
    if (s < 0.9f || s > 1.1f) {
      for (int32_t i = 0; i < n; ++i) {
        FeatureBlock& block = *region.GetFrame(i)->featureBlock;
        block.Value(kFluxSumValue) *= s;
        for (int32_t b = 0; b < kFluxBands; ++b) block.Value(kFirstFluxValue + b) *= s;
      }
    }
  }
  // Compression comes last because its joints are fixed levels that expect rescaled flux.
  // Afterwards the stored sum is no longer the sum of the stored bands.
  for (int32_t i = 0; i < n; ++i) {
    FeatureBlock& block = *region.GetFrame(i)->featureBlock;
    block.Value(kFluxSumValue) = CompressFluxSum(block.Value(kFluxSumValue));
    for (int32_t b = 0; b < kFluxBands; ++b)
      block.Value(kFirstFluxValue + b) = CompressBandFlux(block.Value(kFirstFluxValue + b));
  }
  return ChunkResult::kOk;
}
