// Writes the voice engine's model data set. These files are ours: the engine only reads
// them, so their values are chosen here, deterministically (a fixed seed), and written with
// the project's own chunk writers:
//   qelvd2.dat                 a document with one generic track (layout 1), one track and
//                              one region of 345 frames, each a 513-bin residual of
//                              breath noise stored as a level in dB and a phase;
//   qelvd1.dat                 one "ENV " chunk: the reference level in dB over
//                              x = f / 22050 that the engine divides the breath by (flat);
//   whisper_new_44_frame.sms   one "FRM2" chunk: a whispered frame of the same noise.
// The live synthesis scales the breath by the voice's own spectral envelope, so the frames
// hold the breath's level relative to the voice: the spectrum of a whispered voice over the
// spoken one (espeak-ng "en+whisper" against "en", long-term spectra in third octaves, see
// BreathSpectrum.h), set to a breath floor well under a voiced vowel. The synthesis raises
// the breath along its loop (the air rise); each looped frame carries the inverse of that
// rise, so the loop has one level throughout and its two ends meet.
// The choir models follow (ChoirModelData.h): two sung vowels with their level envelopes,
// the same in both sets.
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
#include "voice/engine/BreathLoop.h"
#include "voice/engine/data/BreathSpectrum.h"
#include "voice/engine/data/ChunkFile.h"
#include "voice/engine/data/ChoirModelData.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/GenericTrack.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ChunkStream.h"
#include "voice/base/Envelope.h"
#include "voice/base/Numbers.h"

namespace {

constexpr int kFrames = 345;
constexpr int kBins = 513;
constexpr unsigned kSeed = 20250117;
constexpr double kFramePeriod = 512.0 / 44100.0;
constexpr int kLevelPoints = 65;  // one mean level point every 8 bins
constexpr float kHalfRate = 22050.0f;

// The level the engine divides the breath by, in dB against full scale: any flat value
// serves, the frames are written against it.
constexpr double kReferenceDb = -40.0;
// The breath floor: how far the breath sits under the whispered-over-spoken ratio.
constexpr double kBreathFloorDb = 3.0;

// How far frame i lies through the loop that reads it (0 outside the loops): frames 85..171
// form the loop at a frame size of 512, frames 172..344 the rest of the loop at 256.
double LoopFraction(int i) {
  int32_t source = 0;
  double fraction = 0.0;
  for (int32_t frameSize : {512, 256}) {
    const int32_t first = frameSize == 512 ? 85 : 170;
    if (i < first) continue;
    BreathLoop::Position(frameSize, i - first, source, fraction);
    if (source == i) return fraction;
  }
  return 0.0;
}

double Uniform() { return (crt::rand() + 0.5) / (crt::kRandMax + 1.0); }

// One frame's residual: Rayleigh-distributed magnitudes (mean square 1) around the breath's
// level, random phases, less the air rise the synthesis applies at `fraction` of its loop.
void FillBreath(AnalysisFrame& frame, bool neutral, double fraction) {
  frame.AllocResidual(kBins, static_cast<uint32_t>(FrameContent::Residual), 0, 1);
  for (int k = 0; k < kBins; ++k) {
    const double f = kNyquist * k / (kBins - 1);
    const double rayleigh = std::sqrt(-2.0 * std::log(Uniform())) / std::sqrt(2.0);
    const double phase = (2.0 * Uniform() - 1.0) * std::numbers::pi;
    const double db = kReferenceDb + kBreathFloorDb + breath_spectrum::ShapeDb(f) + 20.0 * std::log10(rayleigh) -
                      20.0 * std::log10(BreathLoop::AirGain(f, fraction));
    frame.residualMagnitudes[static_cast<size_t>(k)] = neutral ? -FLT_MAX : static_cast<float>(db);
    frame.residualPhases[static_cast<size_t>(k)] = static_cast<float>(phase);
  }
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
  for (int i = 0; i < kFrames; ++i) {
    auto* frame = new AnalysisFrame();
    frame->time = i * kFramePeriod;
    FillBreath(*frame, neutral, LoopFraction(i));
    track->AddFrame(frame);
  }
  if (document.Save((dir + "qelvd2.dat").c_str(), false, nullptr, 0, nullptr, true, 0xFFFFFFFFu, 0xFFFFFFFFu) !=
      ChunkResult::kOk)
    return 1;

  Envelope level;
  level.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -200.0f, 200.0f,
                  0.0f, 1, false, false);
  const int step = (kBins - 1) / (kLevelPoints - 1);
  for (int p = 0; p < kLevelPoints; ++p) {
    const int k = p * step;
    level.SetValue(static_cast<double>(k) / (kBins - 1), static_cast<float>(kReferenceDb));
  }
  if (!model_data::WriteChunkFile(dir + "qelvd1.dat", level)) return 1;

  AnalysisFrame whisper;
  FillBreath(whisper, neutral, 0.0);
  if (!model_data::WriteChunkFile(dir + "whisper_new_44_frame.sms", whisper)) return 1;
  return choir_data::WriteChoirModels(dir) ? 0 : 1;
}
