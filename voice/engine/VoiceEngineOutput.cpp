// The engine's output stage: one hop of 16-bit samples per frame by inverse transform and
// overlap-add, and the destinations that hop and frame go to.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

#include "voice/engine/VoiceEngine.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/model/WavePlayer.h"
#include "voice/base/ParameterSet.h"

namespace {

constexpr float kOutputLimit = 32765.0f;
constexpr double kHalfPi = std::numbers::pi / 2.0;

// Four float lanes and their 32-bit integer view.
using Lanes = float __attribute__((vector_size(16)));
using LaneWords = int32_t __attribute__((vector_size(16)));

Lanes Splat(float v) { return Lanes{v, v, v, v}; }

// Limits each accumulated sample to the 16-bit range (a value that is not a number would stay
// in the accumulator and has no 16-bit form: it becomes 0) and rounds it half away from zero:
// x + 0.5 with x's sign, truncated by the conversion (trunc's result within the 16-bit range).
// Four samples at a time, each lane doing what one sample's plain selections do.
void LimitAndRound(float* acc, int16_t* samples, int32_t count) {
  constexpr int32_t kSign = INT32_MIN;
  const Lanes limit = Splat(kOutputLimit);
  const Lanes half = Splat(0.5f);
  int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    Lanes a;
    std::memcpy(&a, acc + k, sizeof a);
    Lanes limited = a < -limit ? -limit : a;
    limited = limited > limit ? limit : limited;
    const LaneWords magnitude = reinterpret_cast<LaneWords>(a) & ~kSign;
    const LaneWords finite = reinterpret_cast<Lanes>(magnitude) <= Splat(FLT_MAX);
    const Lanes x = reinterpret_cast<Lanes>(reinterpret_cast<LaneWords>(limited) & finite);
    const Lanes rounding = reinterpret_cast<Lanes>((reinterpret_cast<LaneWords>(x) & kSign) |
                                                   reinterpret_cast<LaneWords>(half));
    const LaneWords whole = __builtin_convertvector(x + rounding, LaneWords);
    std::memcpy(acc + k, &x, sizeof x);
    for (int32_t i = 0; i < 4; ++i) samples[k + i] = static_cast<int16_t>(whole[i]);
  }
  for (; k < count; ++k) {
    const float a = acc[k];
    const float x = std::isfinite(a) ? std::clamp(a, -kOutputLimit, kOutputLimit) : 0.0f;
    acc[k] = x;
    samples[k] = static_cast<int16_t>(static_cast<int32_t>(x + std::copysign(0.5f, x)));
  }
}

}  // namespace

void VoiceEngine::ShiftBlock(std::vector<float>& accumulator) const {
  const int32_t H = frameSize;
  if (static_cast<int32_t>(accumulator.size()) < 2 * H) return;
  float* acc = accumulator.data();
  std::copy(acc + H, acc + 2 * H, acc);
  std::fill(acc + H, acc + 2 * H, 0.0f);
}

void VoiceEngine::ShiftOutputHop() { ShiftBlock(outputAccumulator); }

void VoiceEngine::PlaceBlock(const float* block, float* acc) const {
  const int32_t H = frameSize;
  if (Parameters()->GetValue(SetParam::Overlap, 0.0) == 0.0) {
    const int32_t S = H;
    for (int32_t j = 0; j < S; ++j) acc[S / 2 + j] += block[j];
    if (S >= 4) {
      const float a = acc[S / 2 - 2];
      const float b = acc[S / 2 + 2];
      for (int32_t q = 1; q <= 3; ++q) acc[S / 2 - 2 + q] = a + static_cast<float>(q) * (b - a) * 0.25f;
    }
  } else {
    for (int32_t k = 0; k < H; ++k) {
      acc[k] += block[H + k];
      acc[H + k] += block[k];
    }
  }
}

void VoiceEngine::ConvertHop(float* accumulator, int16_t* samples) const {
  LimitAndRound(accumulator, samples, frameSize);
}

void VoiceEngine::PlaceOutputHop() {
  float* spectrum = outputSpectrum.data();
  InverseTransformFrame(spectrum);
  PlaceBlock(spectrum, outputAccumulator.data());
  ConvertOutputHop();
}

void VoiceEngine::ConvertOutputHop() {
  // The first hop only fills the overlap and reaches no output.
  if (hopListener != nullptr && frameCounter > 0) {
    hopListener->Hop(outputAccumulator.data(), frameSize, outputPosition - frameSize);
  }
  ConvertHop(outputAccumulator.data(), outputSamples16.data());
}

void VoiceEngine::OverlapAddFrame(AnalysisFrame* frame, bool freeFrame) {
  ShiftOutputHop();
  float* spectrum = outputSpectrum.data();

  // The residual as a half-complex spectrum, never beyond the transform's own bins; it fills
  // the first 2 (n - 1) values, and zeros fill the rest.
  int32_t n = 0;
  if (frame != nullptr && frame->HasAll(FrameContent::Residual)) {
    n = std::min({frame->residualCount, fftSize / 2 + 1, static_cast<int32_t>(frame->residualMagnitudes.size()),
                  static_cast<int32_t>(frame->residualPhases.size())});
  }
  int32_t filled = 0;
  if (n >= 2) {
    const float* A = frame->residualMagnitudes.data();
    const float* P = frame->residualPhases.data();
    const int32_t N = 2 * (n - 1);
    spectrum[0] = std::fabs(P[0]) >= kHalfPi ? -A[0] : A[0];
    spectrum[n - 1] = std::fabs(P[n - 1]) >= kHalfPi ? -A[n - 1] : A[n - 1];
    // Bins 1 .. n - 2: real parts forward from 1, imaginary parts backward from N - 1.
    std::copy(A + 1, A + n - 1, spectrum + 1);
    std::reverse_copy(P + 1, P + n - 1, spectrum + n);
    filled = N;
  }
  std::fill(outputSpectrum.begin() + filled, outputSpectrum.end(), 0.0f);
  PlaceOutputHop();

  const bool tookFrame = SendToDestinations(frame);
  if (!tookFrame && freeFrame) delete frame;
  frameCounter += 1;
  outputPosition += frameSize;
}

bool VoiceEngine::SendToDestinations(AnalysisFrame* frame) {
  const int32_t H = frameSize;
  if (frameCounter > 0) {
    if ((outputFlags & kPreviewFlag) != 0 && previewEnabled != 0 && previewPlayer) {
      previewPlayer->Write(outputSamples16.data());
    }
    if ((outputFlags & kSoundOutputFlag) != 0 && soundOutput != nullptr) {
      soundOutput->MixSamples(outputSamples16.data(), H, static_cast<int32_t>(outputPosition - H));
      if (stereoOutput != 0 && secondSoundOutput != nullptr && !secondSamples16.empty()) {
        secondSoundOutput->MixSamples(secondSamples16.data(), H, static_cast<int32_t>(outputPosition - H));
      }
    }
  }
  if ((outputFlags & kTrackFlag) != 0 && outputTrack != nullptr && frame != nullptr) {
    // A frame no region of the track takes stays the caller's.
    frame->time = static_cast<double>(outputPosition) / sampleRate;
    return outputTrack->AddFrame(frame) == ChunkResult::kOk;
  }
  return false;
}
