// The choir models: a man singing a long "ah" at 162.5 Hz and an "aw" at 247.17 Hz, made as
// the analyser would see them, frame by frame (hop 512 at 44.1 kHz, 513 residual bins over
// 0..22050 Hz of the engine's rate):
//   - the harmonics of the sung pitch, with a gentle vibrato (5.3 Hz, 0.3 %) and shimmer,
//     each as the analysis window's main lobe at the level of the vowel's envelope: five
//     formants (Peterson and Barney's male averages for the vowel, then 3300 and 3750 Hz)
//     over a source falling 6 dB an octave; the peaks keep their phases running on from
//     frame to frame at their own frequency;
//   - breath noise under them, Rayleigh magnitudes and random phases, shaped against the
//     envelope as the breath data's breath is (the whispered-over-spoken spectrum of
//     BreathSpectrum.h) and kSungBreathUnder dB below it: the breath of a voice singing,
//     where the breath data holds a whisper.
// The level envelope holds each harmonic's mean level over the frames, one point per
// harmonic of the model's pitch.
#include "voice/engine/data/ChoirModelData.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "platform/crt/Random.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/engine/data/BreathSpectrum.h"
#include "voice/engine/data/ChunkFile.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/GenericTrack.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ChunkStream.h"
#include "voice/base/Envelope.h"
#include "voice/base/Numbers.h"

namespace choir_data {
namespace {

constexpr unsigned kSeed = 20250203;
constexpr int kBins = 513;
constexpr float kHalfRate = 22050.0f;
constexpr double kFramePeriod = 512.0 / 44100.0;
// The strongest harmonic's level (dB against 32768): a singer well within the 16-bit range.
constexpr double kPeakLevel = -20.0;
constexpr double kVibratoHz = 5.3;
constexpr double kVibratoDepth = 0.003;
constexpr double kShimmerDb = 0.4;
constexpr double kShimmerHz = 3.1;
// The breath sits this far below the breath data's level against the voice envelope.
constexpr double kSungBreathUnder = 25.0;
// The breath data's breath against the voice envelope, beyond its measured shape (dB).
constexpr double kBreathFloor = 3.0;
// Harmonics are written below this frequency.
constexpr double kTopHarmonic = 11000.0;

struct Formant {
  double hz;
  double bandwidth;
};

struct Model {
  const char* document;
  const char* envelope;
  double pitch;
  int frames;
  Formant formants[5];
};

// Peterson and Barney (1952), men: /a/ ("ah") 730, 1090, 2440 Hz; /ɔ/ ("aw") 570, 840,
// 2410 Hz; bandwidths after Klatt's cascade synthesiser.
constexpr Model kModels[] = {
    {"choir/E4Amx94L.sms", "choir/E4Amx94.env", 162.5, 420,
     {{730, 90}, {1090, 110}, {2440, 160}, {3300, 250}, {3750, 300}}},
    {"B4Omx94_left_FR172.sms", "B4Omx94_left.env", 247.17, 270,
     {{570, 80}, {840, 100}, {2410, 160}, {3300, 250}, {3750, 300}}},
};

double Uniform() { return (crt::rand() + 0.5) / (crt::kRandMax + 1.0); }

// The vowel's envelope before its overall level: a cascade of two-pole resonators (1 at
// 0 Hz) over a source falling 6 dB an octave above 100 Hz.
double VowelShapeDb(const Model& m, double f) {
  double db = -6.0 * std::log2(std::max(f, 100.0) / 100.0);
  for (const Formant& r : m.formants) {
    const double b = r.bandwidth / 2.0;
    const double num = r.hz * r.hz + b * b;
    const double den = std::sqrt(((f - r.hz) * (f - r.hz) + b * b) * ((f + r.hz) * (f + r.hz) + b * b));
    db += 20.0 * std::log10(num / den);
  }
  return db;
}

bool WriteModel(const std::string& dir, const Model& m) {
  const int harmonics = static_cast<int>(kTopHarmonic / m.pitch);
  double strongest = -1e9;
  for (int k = 1; k <= harmonics; ++k) strongest = std::max(strongest, VowelShapeDb(m, k * m.pitch));
  auto envelopeDb = [&](double f) { return VowelShapeDb(m, f) - strongest + kPeakLevel; };

  SmsDocument document;
  GenericTrack* generic = document.AddGenericTrack(-1);
  TrackChunk* track = generic != nullptr ? generic->AddTrack(-1) : nullptr;
  if (track == nullptr) return false;
  generic->layout = 1;
  track->sampleRate = kHalfRate;
  track->framePeriod = kFramePeriod;
  track->AddRegion(new RegionChunk(), -1);

  std::vector<double> phases(static_cast<size_t>(harmonics), 0.0);
  std::vector<double> levelSums(static_cast<size_t>(harmonics), 0.0);
  std::vector<float> levels(kBins), binPhases(kBins);
  double vibratoPhase = 0.0;
  for (int i = 0; i < m.frames; ++i) {
    const double t = i * kFramePeriod;
    const double pitch = m.pitch * (1.0 + kVibratoDepth * std::sin(vibratoPhase));
    vibratoPhase += kTwoPi * kVibratoHz * kFramePeriod;
    // The breath.
    for (int b = 0; b < kBins; ++b) {
      const double f = kNyquist * b / (kBins - 1);
      const double rayleigh = std::sqrt(-2.0 * std::log(Uniform())) / std::sqrt(2.0);
      levels[static_cast<size_t>(b)] = static_cast<float>(envelopeDb(f) + breath_spectrum::ShapeDb(f) + kBreathFloor -
                                                          kSungBreathUnder + 20.0 * std::log10(rayleigh));
      binPhases[static_cast<size_t>(b)] = static_cast<float>((2.0 * Uniform() - 1.0) * std::numbers::pi);
    }
    auto* frame = new AnalysisFrame();
    frame->time = t;
    frame->AllocPeaks(harmonics, LowWord(FrameContent::Peaks), 0, 1);
    // The harmonics over it, each phase running on at its own frequency.
    for (int k = 0; k < harmonics; ++k) {
      const double f = (k + 1) * pitch;
      const double level = envelopeDb(f) + kShimmerDb * std::sin(kTwoPi * kShimmerHz * t + 0.7 * k);
      const double phase = std::remainder(phases[static_cast<size_t>(k)], kTwoPi);
      VoiceEngine::AddPolarSinusoid(static_cast<float>(f), static_cast<float>(level), static_cast<float>(phase),
                                    kBins, kHalfRate, levels.data(), binPhases.data());
      frame->peakFrequencies[static_cast<size_t>(k)] = static_cast<float>(f);
      frame->peakMagnitudes[static_cast<size_t>(k)] = static_cast<float>(level);
      frame->peakPhases[static_cast<size_t>(k)] = static_cast<float>(phase < 0.0 ? phase + kTwoPi : phase);
      phases[static_cast<size_t>(k)] += kTwoPi * f * kFramePeriod;
      levelSums[static_cast<size_t>(k)] += level;
    }
    frame->AllocResidual(kBins, static_cast<uint32_t>(FrameContent::Residual), 0, 1);
    std::copy(levels.begin(), levels.end(), frame->residualMagnitudes.begin());
    std::copy(binPhases.begin(), binPhases.end(), frame->residualPhases.begin());
    track->AddFrame(frame);
  }
  if (document.Save((dir + m.document).c_str(), false, nullptr, 0, nullptr, true, 0xFFFFFFFFu, 0xFFFFFFFFu) !=
      ChunkResult::kOk)
    return false;

  Envelope level;
  level.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -200.0f, 200.0f,
                  0.0f, 1, false, false);
  level.SetValue(0.0, static_cast<float>(levelSums[0] / m.frames));
  for (int k = 0; k < harmonics; ++k) {
    level.SetValue((k + 1) * m.pitch / kNyquist, static_cast<float>(levelSums[static_cast<size_t>(k)] / m.frames));
  }
  level.SetValue(1.0, static_cast<float>(levelSums[static_cast<size_t>(harmonics - 1)] / m.frames));
  return model_data::WriteChunkFile(dir + m.envelope, level);
}

}  // namespace

bool WriteChoirModels(const std::string& dir) {
  crt::srand(kSeed);
  for (const Model& m : kModels) {
    if (!WriteModel(dir, m)) return false;
  }
  return true;
}

}  // namespace choir_data
