#include "voice/model/RegionChunk.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "voice/model/SquareMatrix.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/ChunkTypeRegistry.h"

namespace {

const ChunkTypeRegistration kRegistration(RegionChunk::Create, RegionChunk::kTypeCode);

using FC = FrameContent;

// Feature values followed by the means of statistics bits 2..7.
constexpr int32_t kMeanFeatureValues[RegionStatistics::kMeanFloats - 1] = {9, 6, 8, 1, 5, 7};
constexpr int32_t kFirstBandValueA = 91;
constexpr int32_t kFirstBandValueB = 11;
// The level whose maximum the region keeps.
constexpr int32_t kLevelValue = 6;

// The statistics envelopes: point arrays of floats, linear, -20000..20000, two points.
constexpr float kStatisticsEnvelopeRange = 20000.0f;

void ConfigureStatisticsEnvelope(Envelope& e) {
  e.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear,
              -kStatisticsEnvelopeRange, kStatisticsEnvelopeRange, 0.0f, 2, false, false);
}

float RunningMean(float old, double value, int32_t n) {
  return static_cast<float>((static_cast<double>(n) * old + value) / (n + 1));
}

bool IsPointForm(const Envelope& e) {
  return e.GetMode() == EnvelopeMode::PointList || e.GetMode() == EnvelopeMode::PointArray;
}

}  // namespace

RegionChunk::RegionChunk() : ChunkObject(kTypeCode) {
  uniformSpacing = 1;
  ResetStatistics();
}

RegionChunk::~RegionChunk() = default;

ChunkObject* RegionChunk::Create() {
  RegionChunk* region = new (std::nothrow) RegionChunk();
  return region;
}

void RegionChunk::ResetStatistics() {
  levelMaximum = -FLT_MAX;
  statistics.word = 0;
  std::fill(std::begin(statistics.means), std::end(statistics.means), 0.0f);
  std::fill(std::begin(statistics.bandMeansA), std::end(statistics.bandMeansA), 0.0f);
  std::fill(std::begin(statistics.bandMeansB), std::end(statistics.bandMeansB), 0.0f);
  std::fill(std::begin(statistics.extraMeans), std::end(statistics.extraMeans), 0.0f);
  candidateCount = 0;
  envelopeFlags &= static_cast<uint8_t>(~0x01u);
  ConfigureStatisticsEnvelope(MeanShape());
  ConfigureStatisticsEnvelope(shapePoints);
  ConfigureStatisticsEnvelope(shapePeaks);
  ConfigureStatisticsEnvelope(peakDensity);
}

ChunkResult RegionChunk::InsertFrame(AnalysisFrame* frame) {
  if (frame != nullptr) CollectFrame(*frame);
  return FrameList::InsertFrame(frame);
}

void RegionChunk::TallyFrame(const AnalysisFrame& frame) {
  CollectFrame(frame);
  ++talliedFrames;
  RaiseDuration(frame.time);
}

void RegionChunk::CollectFrame(const AnalysisFrame& frame) {
  const int32_t n = GetFrameCount() + talliedFrames;
  if ((analysisSwitches & kRunningStatistics) != 0) AccumulateFrameStatistics(&frame, n);
  if ((analysisSwitches & kCollectShapePoints) != 0) CollectShapePoints(&frame);
  if ((analysisSwitches & kCollectShapePeaks) != 0 && frame.Has(FC::SpectralShape)) CollectShapePeaks(&frame);
}

void RegionChunk::AccumulateFrameStatistics(const AnalysisFrame* frame, int32_t n) {
  // Every frame counts in the divisor, also a frame that gives no value.
  const FeatureBlock* features = frame->Has(FC::FeatureBlock) ? frame->featureBlock.get() : nullptr;
  if (features != nullptr) {
    for (int32_t k = 0; k < RegionStatistics::kMeanFloats - 1; ++k)
      statistics.means[k + 1] = RunningMean(statistics.means[k + 1], features->Value(kMeanFeatureValues[k]), n);
    for (int32_t k = 0; k < RegionStatistics::kBandMeansA; ++k)
      statistics.bandMeansA[k] = RunningMean(statistics.bandMeansA[k], features->Value(kFirstBandValueA + k), n);
    for (int32_t k = 0; k < RegionStatistics::kBandMeansB; ++k)
      statistics.bandMeansB[k] = RunningMean(statistics.bandMeansB[k], features->Value(kFirstBandValueB + k), n);
  }
  const float cents = (frame->contentMask & FC::PitchInCents) != 0 ? frame->pitch : HzToCents(frame->pitch);
  if (cents > -FLT_MAX) statistics.MeanPitch() = RunningMean(statistics.MeanPitch(), cents, n);
  if (features != nullptr && features->Value(kLevelValue) > levelMaximum) levelMaximum = features->Value(kLevelValue);
  if (frame->Has(FC::VoiceTypeWeights) && frame->voiceTypeWeights != nullptr)
    for (int32_t k = 0; k < RegionStatistics::kExtraMeans; ++k)
      statistics.extraMeans[k] = RunningMean(statistics.extraMeans[k], frame->voiceTypeWeights->weights[k], n);
}

void RegionChunk::CollectShapePoints(const AnalysisFrame* frame) {
  if (!frame->Has(FC::SpectralShape) || frame->spectralShape == nullptr) return;
  const Envelope& shape = *frame->spectralShape;
  if (!IsPointForm(shape) || shape.GetCount() < 1) return;
  for (int32_t i = 0; i < shape.GetCount(); ++i) shapePoints.SetValue(shape.GetPoint(i).x, shape.GetPoint(i).y);
}

void RegionChunk::CollectShapePeaks(const AnalysisFrame* frame) {
  if (!frame->Has(FC::SpectralShape) || frame->spectralShape == nullptr) return;
  const Envelope& shape = *frame->spectralShape;
  if (!IsPointForm(shape)) return;
  const float offset = frame->Has(FC::PeakLevel) ? frame->peakLevel : 0.0f;
  for (int32_t i = 1; i + 1 < shape.GetCount(); ++i) {
    const EnvelopePoint& p0 = shape.GetPoint(i - 1);
    const EnvelopePoint& p1 = shape.GetPoint(i);
    const EnvelopePoint& p2 = shape.GetPoint(i + 1);
    if (!(p1.y > p0.y && p1.y > p2.y)) continue;
    // y = a x^2 + b x + c through the three points, by Cramer's rule.
    const EnvelopePoint* points[3] = {&p0, &p1, &p2};
    const auto determinant = [&](int32_t replaced) {
      SquareMatrix m(3);
      for (int32_t r = 0; r < 3; ++r) {
        const float x = static_cast<float>(points[r]->x);
        const float row[3] = {x * x, x, 1.0f};
        for (int32_t c = 0; c < 3; ++c) m.Set(r, c, c == replaced ? points[r]->y : row[c]);
      }
      return static_cast<double>(m.Determinant());
    };
    const double d = determinant(-1);
    if (d == 0.0) continue;
    const double a = determinant(0) / d;
    const double b = determinant(1) / d;
    const double c = determinant(2) / d;
    if (a == 0.0 || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) continue;
    const double x = -b / (2.0 * a);
    const double level = (4.0 * a * c - b * b) / (4.0 * a) + offset;
    shapePeaks.SetValue(x, static_cast<float>(level));
  }
}

int32_t RegionChunk::AddMarker(double time) {
  if ((flags & kHasMarkers) == 0) {
    flags |= kHasMarkers;
    markerCount = 0;
  }
  if (markerCount >= kMaxMarkers) return kMaxMarkers;
  markers[markerCount++] = time;
  return markerCount;
}

void RegionChunk::RemoveMarker(int32_t index) {
  if ((flags & kHasMarkers) == 0 || index < 0 || index >= markerCount) return;
  std::move(markers + index + 1, markers + markerCount, markers + index);
  --markerCount;
}

ChunkResult RegionChunk::CopyTo(RegionChunk& d, bool copyFrames) const {
  if (&d == this) return ChunkResult::kOk;
  d.Clear(true);
  d.flags = flags;
  d.statisticsMask = statisticsMask;
  if ((flags & kHasStatistics) != 0) {
    d.statistics = statistics;
    d.phonemeIndex = phonemeIndex;
  }
  if ((flags & kHasDescriptors) != 0) {
    d.descriptors = descriptors != nullptr ? std::make_unique<std::array<float, kDescriptorCount>>(*descriptors)
                                           : std::make_unique<std::array<float, kDescriptorCount>>();
    d.descriptorWords[0] = descriptorWords[0];
    d.descriptorWords[1] = descriptorWords[1];
  }
  if ((flags & kHasVoiceFeatures) != 0)
    d.voiceFeatures = voiceFeatures != nullptr ? std::make_unique<std::array<float, kVoiceFeatureCount>>(*voiceFeatures)
                                               : std::make_unique<std::array<float, kVoiceFeatureCount>>();
  if ((flags & kHasMarkers) != 0) {
    d.markerCount = markerCount;
    std::copy(std::begin(markers), std::end(markers), std::begin(d.markers));
  }
  d.envelopeFlags = envelopeFlags;
  for (int32_t k = 0; k < kStoredEnvelopes; ++k)
    if ((envelopeFlags & (1u << k)) != 0) envelopes[k].CopyTo(d.envelopes[k]);
  if ((envelopeFlags & kHasExtraEnvelope) != 0 && extraEnvelope != nullptr) {
    extraEnvelope->CloneNew(d.extraEnvelope);
  } else {
    d.extraEnvelope.reset();
  }
  if (copyFrames && GetFrameCount() > 0) {
    const int32_t n = GetFrameCount();
    const int32_t block = growthBlock > 0 ? growthBlock : 1;
    d.ResetStorage((n + block - 1) / block * block);
    for (int32_t i = 0; i < n; ++i) {
      const AnalysisFrame& source = *GetFrame(i);
      auto* copy = new AnalysisFrame();
      if (backingFile != nullptr) {
        copy->time = source.time;
        copy->SetChunkPosition(source.GetChunkPosition());
        LoadFromBackingFile(*copy);
      } else {
        // Copying reads the source only.
        const_cast<AnalysisFrame&>(source).CopyContent(*copy, kFrameContentLow, kFrameContentHigh, 1);
      }
      d.PutFrame(copy);
    }
    // The copies hold their contents in memory.
    d.backingFile = nullptr;
  }
  d.uniformSpacing = uniformSpacing;
  d.framePeriod = framePeriod;
  d.duration = duration;
  return ChunkResult::kOk;
}
