/*
 * Turns a windowed stretch of the sample ring into a spectrum, has the frame reduce it to
 * mel-spaced band energies and, unless only bands are asked for, derives a cepstrum and time
 * slopes from them. The constructor fixes the band edges, window and transform size. ComputeFrame
 * must have filled a frame and the two after it before ComputeDeltas runs on it. ComputeDeltas
 * stores the head frame's values for later calls, so it must see the frames once each and in
 * order.
 */
#include "voice/analysis/MelBandStage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "voice/analysis/AnalysisSlot.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/ParameterBlock.h"

namespace {

// mel(f) = kMelScale * ln(1 + f / kMelCorner); the edges are equally spaced in mel from
// 40 Hz, with edge 25 at 5000 Hz.
constexpr double kMelScale = 1127.01048;
constexpr double kMelCorner = 700.0;
constexpr double kLowestEdgeHz = 40.0;
constexpr double kReferenceEdgeHz = 5000.0;
constexpr int32_t kReferenceEdge = 25;
// The window spans 1024 samples at 22050 Hz, plus one.
constexpr double kWindowSpanAt22050 = 1024.0;
constexpr double kReferenceRate = 22050.0;

double Mel(double f) { return kMelScale * std::log(1.0 + f / kMelCorner); }

}  // namespace

MelBandStage::MelBandStage(const ParameterBlock* settings, float* ring, int32_t rate, int32_t length)
    : SpectralAnalyzer(nullptr), parameters(settings), sampleRate(rate), inputRing(ring), ringLength(length) {
  contiguousBuffer = ZeroedBuffer<float>(kContiguousCapacity);
  const double m0 = Mel(kLowestEdgeHz);
  const double step = (Mel(kReferenceEdgeHz) - m0) / kReferenceEdge;
  for (int32_t k = 0; k < kEdgeCount; ++k) {
    // Inverse of Mel. Edges beyond kReferenceEdge go on at the same step, so edge 41 lies near
    // 20350 Hz whatever the sample rate.
    bandEdges[static_cast<size_t>(k)] = static_cast<float>(kMelCorner * (std::exp((m0 + k * step) / kMelScale) - 1.0));
  }
  // 22050 Hz gives 1025 samples and a transform of 1024; 48000 Hz gives 2230 samples and a
  // transform of 4096.
  windowLength = static_cast<int32_t>(sampleRate * kWindowSpanAt22050 / kReferenceRate) + 1;
  // The upper bound keeps a whole segment within contiguousBuffer.
  windowLength = std::clamp(windowLength, 3, kContiguousCapacity);
  int32_t transform = 1;
  while (transform < windowLength - 1) transform *= 2;
  halfFftLength = transform / 2;
  window.assign(static_cast<size_t>(windowLength + 1), 0.0f);
  SetWindow(windowLength, stageWindowType, window.data(), false);
  powerSpectrum.assign(static_cast<size_t>(halfFftLength + 1), 0.0f);
}

int32_t MelBandStage::ComputeFrame(AnalysisFrame* frame, int32_t position) {
  if (frame == nullptr) return 0;
  std::fill(powerSpectrum.begin(), powerSpectrum.end(), 0.0f);
  const int32_t L = windowLength;
  // With a ring of 8192, L = 1025 and position 100, s is -412 and wraps to 7780. The ring must
  // hold at least L samples.
  int32_t s = position - L / 2;
  if (s < 0) s += ringLength;
  const float* segment = inputRing + s;
  if (s >= ringLength - L) {
    // The segment reaches the ring's end: read it as one piece from the copy.
    const int32_t first = std::min(ringLength - s, L);
    // In that example 412 samples come from the ring's end and the other 613 from its start.
    std::copy_n(inputRing + s, first, contiguousBuffer.data());
    std::copy_n(inputRing, L - first, contiguousBuffer.data() + first);
    segment = contiguousBuffer.data();
  }
  MagnitudeSpectrum(segment, window.data(), L - 1, powerSpectrum.data(), 2 * halfFftLength, 1, 0);

  const float binNFrequency = static_cast<float>(sampleRate / 2);
  if (parameters->GetValue(BlockParam::BandsOnly, 0.0f) == 0.0) {
    frame->ComputeTriangularBandEnergies(powerSpectrum.data(), halfFftLength, binNFrequency, bandEdges.data(), 1);
    FeatureBlock& block = *frame->featureBlock;
    for (int32_t c = 0; c < kCepstrumCount; ++c) {
      double sum = 0.0;
      for (int32_t b = 0; b < kBandCount; ++b) {
        sum += std::cos((b + 0.5) * c * std::numbers::pi / kBandCount) * block.Value(kFirstBandEntry + b);
      }
      // One term of a DCT-II over the bands; c = 0 is their plain sum. It is added to the entry,
      // so the cepstrum entries must be zero beforehand.
      block.Value(kFirstCepstrumEntry + c) += static_cast<float>(sum);
    }
  } else {
    frame->ComputeBandEnergies(powerSpectrum.data(), halfFftLength, binNFrequency, bandEdges.data(), 0);
  }
  return 0;
}

int32_t MelBandStage::ComputeDeltas(AnalysisSlot** slots) {
  if (parameters->GetValue(BlockParam::BandsOnly, 0.0f) != 0.0 || slots == nullptr) return 0;
  AnalysisFrame* frames[3] = {slots[0]->frame, slots[1]->frame, slots[2]->frame};
  for (AnalysisFrame* f : frames) {
    // Leaving here keeps both histories unchanged.
    if (f == nullptr || !f->featureBlock) return 0;
  }
  FeatureBlock& x0 = *frames[0]->featureBlock;
  const FeatureBlock& x1 = *frames[1]->featureBlock;
  const FeatureBlock& x2 = *frames[2]->featureBlock;

  // Two frames on each side: the next two from the slots, the last two heads from history.
  const auto& c1 = cepstrumHistory[kHistoryLength - 1];
  const auto& c2 = cepstrumHistory[kHistoryLength - 2];
  for (int32_t m = 0; m < kCepstrumCount; ++m) {
    const int32_t e = kFirstCepstrumEntry + m;
    // A regression slope without its divisor: values rising by 1 per frame give 4 + 1 + 4 + 1 =
    // 10, scaled to 3.75. The band deltas below stay at 10.
    x0.Value(kFirstCepstrumDeltaEntry + m) =
        kCepstrumDeltaScale * (2.0f * x2.Value(e) + x1.Value(e) - 2.0f * c2[static_cast<size_t>(m)] - c1[static_cast<size_t>(m)]);
  }
  // The head frame enters the history only after its deltas: c1 and c2 refer to rows, not copies,
  // so rotating sooner would change what is subtracted. The oldest row moves last and is
  // overwritten.
  std::rotate(cepstrumHistory.begin(), cepstrumHistory.begin() + 1, cepstrumHistory.end());
  for (int32_t m = 0; m < kCepstrumCount; ++m) {
    cepstrumHistory[kHistoryLength - 1][static_cast<size_t>(m)] = x0.Value(kFirstCepstrumEntry + m);
  }

  const auto& b1 = bandHistory[kHistoryLength - 1];
  const auto& b2 = bandHistory[kHistoryLength - 2];
  for (int32_t b = 0; b < kBandCount; ++b) {
    const int32_t e = kFirstBandEntry + b;
    x0.Value(kFirstBandDeltaEntry + b) =
        2.0f * x2.Value(e) + x1.Value(e) - 2.0f * b2[static_cast<size_t>(b)] - b1[static_cast<size_t>(b)];
  }
  std::rotate(bandHistory.begin(), bandHistory.begin() + 1, bandHistory.end());
  for (int32_t b = 0; b < kBandCount; ++b) {
    bandHistory[kHistoryLength - 1][static_cast<size_t>(b)] = x0.Value(kFirstBandEntry + b);
  }
  return 0;
}
