// Writes the voice engine's model data set. These files are ours: the engine only reads
// them, so their values are chosen here, deterministically (a fixed seed), and written with
// the project's own chunk writers:
//   qelvd2.dat                 a document with one generic track (layout 1), one track and
//                              one region of 345 frames, each a 513-bin residual of
//                              breath-shaped noise stored as a level in dB and a phase;
//   qelvd1.dat                 one "ENV " chunk: the mean breath level in dB over
//                              x = f / 22050 (no -FLT_MAX point);
//   whisper_new_44_frame.sms   one "FRM2" chunk: a whispered frame of the same noise.
// With --neutral every breath level is -FLT_MAX (the breath adds nothing): the test set.
//
// Usage: melkora_model_data OUTPUT_DIRECTORY [--neutral]
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "platform/crt/Random.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/GenericTrack.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/TrackChunk.h"
#include "voice/shell/ChunkStream.h"
#include "voice/shell/Envelope.h"

namespace {

constexpr int kFrames = 345;
constexpr int kBins = 513;
constexpr unsigned kSeed = 20250117;
constexpr double kFramePeriod = 512.0 / 44100.0;
constexpr double kNyquist = 22050.0;
constexpr int kLevelPoints = 65;  // one mean level point every 8 bins
constexpr float kHalfRate = 22050.0f;

// The breath's spectral shape in dB: a soft rise to a broad bump between 1.5 and 4 kHz,
// gently falling above 6 kHz.
double BreathShapeDb(double f) {
  const double rise = 10.0 * std::log10(1.0 + std::pow(f / 600.0, 2.0)) - 10.0 * std::log10(2.0);
  const double bump = 6.0 * std::exp(-std::pow((f - 2800.0) / 1400.0, 2.0));
  const double fall = f > 6000.0 ? -6.0 * (f - 6000.0) / 4000.0 : 0.0;
  return -52.0 + std::min(rise, 0.0) + bump + fall;
}

double Uniform() { return (crt::rand() + 0.5) / (crt::kRandMax + 1.0); }

// One frame's residual: Rayleigh-distributed magnitudes around the shape, random phases.
void FillBreath(AnalysisFrame& frame, bool neutral) {
  frame.AllocResidual(kBins, static_cast<uint32_t>(FrameContent::Residual), 0, 1);
  for (int k = 0; k < kBins; ++k) {
    const double f = kNyquist * k / (kBins - 1);
    const double rayleigh = std::sqrt(-2.0 * std::log(Uniform())) / std::sqrt(2.0);
    const double phase = (2.0 * Uniform() - 1.0) * std::numbers::pi;
    frame.residualMagnitudes[static_cast<size_t>(k)] =
        neutral ? -FLT_MAX : static_cast<float>(BreathShapeDb(f) + 20.0 * std::log10(rayleigh));
    frame.residualPhases[static_cast<size_t>(k)] = static_cast<float>(phase);
  }
}

bool WriteChunk(const std::string& path, ChunkObject& object) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  ChunkStream stream(file, 0);
  const int32_t result = object.Write(stream);
  return std::fclose(file) == 0 && result == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY [--neutral]\n", argv[0]);
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  const bool neutral = argc > 2 && std::strcmp(argv[2], "--neutral") == 0;
  crt::srand(kSeed);

  SmsDocument document;
  GenericTrack* generic = document.AddGenericTrack(-1);
  TrackChunk* track = generic != nullptr ? generic->AddTrack(-1) : nullptr;
  if (track == nullptr) return 1;
  generic->layout = 1;
  track->sampleRate = kHalfRate;
  track->framePeriod = kFramePeriod;
  track->AddRegion(new RegionChunk(), -1);
  std::vector<double> sum(kBins, 0.0);
  for (int i = 0; i < kFrames; ++i) {
    auto* frame = new AnalysisFrame();
    frame->time = i * kFramePeriod;
    FillBreath(*frame, neutral);
    for (int k = 0; k < kBins; ++k) sum[static_cast<size_t>(k)] += neutral ? 0.0 : frame->residualMagnitudes[k];
    track->AddFrame(frame);
  }
  if (document.Save((dir + "qelvd2.dat").c_str(), 0, nullptr, 0, nullptr, 1, 0xFFFFFFFFu, 0xFFFFFFFFu) != 0) return 1;

  // The mean level, from the same frames (the neutral set keeps the shape of the real one).
  Envelope level;
  level.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -200.0f, 200.0f,
                  0.0f, 1, 0, 0);
  const int step = (kBins - 1) / (kLevelPoints - 1);
  for (int p = 0; p < kLevelPoints; ++p) {
    const int k = p * step;
    const double mean = neutral ? BreathShapeDb(kNyquist * k / (kBins - 1)) : sum[static_cast<size_t>(k)] / kFrames;
    level.SetValue(static_cast<double>(k) / (kBins - 1), static_cast<float>(mean));
  }
  if (!WriteChunk(dir + "qelvd1.dat", level)) return 1;

  AnalysisFrame whisper;
  FillBreath(whisper, neutral);
  if (!WriteChunk(dir + "whisper_new_44_frame.sms", whisper)) return 1;
  return 0;
}
