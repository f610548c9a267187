// The offline pass's spectral transformation (VoiceEngine::TransformSpectrum) in its
// harmonic-region mode, on the frames of a sung vowel (the first choir model of the data
// set: 513 bins, 67 harmonics of 162.5 Hz): one voice (the lead at its own pitch), five
// voices (the lead and four harmony voices a third, a fifth, a fourth down and an octave up,
// as the pass calls it once per voice and frame), and the same five voices with the choir on
// (six singers rendering every harmonic). Reports frames per second (a frame with all its
// voices) and calls per second (one voice of one frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/crt/Random.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/FrameList.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/Envelope.h"
#include "voice/base/ParameterSet.h"
#include "voice/base/Numbers.h"

namespace {

constexpr int32_t kFrames = 200;

// The voice frames, with the inputs the pass gives each: the spectral envelope through the
// peak levels and the region bounds halfway between the peaks.
struct VoiceFrames {
  VoiceFrames() {
    const std::string path = std::string(MELKORA_BENCH_DATA) + "/choir/E4Amx94L.sms";
    if (document.Load(path.c_str(), false, nullptr) != ChunkResult::kOk) return;
    TrackChunk* track = document.GetTrack(0, 0);
    if (track == nullptr || track->GetRegionCount() < 1) return;
    FrameList* list = track->GetRegion(0);
    for (int32_t i = 0; i < kFrames && i < list->GetFrameCount(); ++i) {
      AnalysisFrame* f = list->GetFrame(i);
      frames.push_back(f);
      auto e = std::make_unique<Envelope>();
      e->Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -20000.0f,
                   20000.0f, 0.0f, 1, false, false);
      e->SetValue(0.0, f->peakMagnitudes[0]);
      for (int32_t k = 0; k < f->peakCount; ++k) e->SetValue(f->peakFrequencies[k] / kNyquist, f->peakMagnitudes[k]);
      e->SetValue(1.0, f->peakMagnitudes[static_cast<size_t>(f->peakCount - 1)]);
      envelopes.push_back(std::move(e));
      // The last peak's region reaches as far above it as the one below.
      std::vector<int32_t> b(static_cast<size_t>(f->peakCount));
      const double toBin = (f->residualCount - 1) / kNyquist;
      for (int32_t j = 0; j < f->peakCount; ++j) {
        const double next = j + 1 < f->peakCount ? f->peakFrequencies[j + 1]
                                                  : 2.0 * f->peakFrequencies[j] - f->peakFrequencies[j - 1];
        b[static_cast<size_t>(j)] = std::min(static_cast<int32_t>((f->peakFrequencies[j] + next) / 2.0 * toBin) + 1,
                                             f->residualCount - 1);
      }
      bounds.push_back(std::move(b));
    }
  }
  SmsDocument document;
  std::vector<AnalysisFrame*> frames;
  std::vector<std::unique_ptr<Envelope>> envelopes;
  std::vector<std::vector<int32_t>> bounds;
};

VoiceFrames& Frames() {
  static VoiceFrames frames;
  return frames;
}

void Transform(benchmark::State& state, int32_t voices, bool choir) {
  VoiceFrames& input = Frames();
  if (input.frames.empty()) {
    state.SkipWithError("no choir model in the data set");
    return;
  }
  setenv("MELKORA_DATA_DIR", MELKORA_BENCH_DATA, 1);
  crt::srand(1);
  ParameterSet set;
  set.timeMode = 1;
  const std::pair<SetParam, float> settings[] = {
      {SetParam::FrameSize, 512},     {SetParam::SampleRate, 44100},   {SetParam::OutputFlags, 0},
      {SetParam::ZeroPadFactor, 2},   {SetParam::WindowType, 10},      {SetParam::LoadModelData, 1},
      {SetParam::PulseSynthesis, 0},  {SetParam::SecondOutput, 1},     {SetParam::LeadVoice_PitchTransposition, 1}};
  for (auto [id, v] : settings) set.SetValue(id, v, 0.0);
  set.SetValue(SetParam::Choir, choir ? 1.0f : 0.0f, 0.0);
  VoiceEngine engine(&set);
  if (choir && engine.choirModels[0].frames == nullptr) {
    state.SkipWithError("the choir models did not load");
    return;
  }
  Envelope identity;
  identity.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -20000.0f,
                     20000.0f, 0.0f, 1, false, false);
  identity.SetValue(1.0, 1.0f);
  Envelope flat;
  flat.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -20000.0f, 20000.0f,
                 0.0f, 1, false, false);
  const float ratios[] = {1.0f, 1.26f, 1.5f, 0.75f, 2.0f};
  std::vector<double> accumulators(static_cast<size_t>(voices), 0.0);
  std::vector<float> re(VoiceEngine::kSpectrumLength), im(VoiceEngine::kSpectrumLength);
  size_t at = 0;
  int64_t done = 0;
  for (auto _ : state) {
    const size_t i = at++ % input.frames.size();
    AnalysisFrame& frame = *input.frames[i];
    const float pitch = 162.5f;
    engine.frameCounter = static_cast<int32_t>(at);
    ++engine.voicedRun;
    auto& ring = engine.targetPitchHistory.values;
    std::rotate(ring.begin(), ring.begin() + 1, ring.end());
    ring.back() = pitch;
    for (int32_t v = 0; v < voices; ++v) {
      engine.TransformSpectrum(pitch, ratios[v], &frame, &frame, re.data(), im.data(),
                               input.envelopes[i].get(), 0.0f, 0.0f, 0, 0, &identity, &identity, &flat,
                               0.0f, 0.0f, &accumulators[static_cast<size_t>(v)], -1.0f, -1, 0,
                               input.bounds[i].data(), 0.0);
    }
    engine.lastFrameTime = frame.time;
    benchmark::DoNotOptimize(re.data());
    ++done;
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(done * voices), benchmark::Counter::kIsRate);
}

void BM_TransformSpectrumOneVoice(benchmark::State& state) { Transform(state, 1, false); }
void BM_TransformSpectrumFiveVoices(benchmark::State& state) { Transform(state, 5, false); }
void BM_TransformSpectrumFiveVoicesWithChoir(benchmark::State& state) { Transform(state, 5, true); }

BENCHMARK(BM_TransformSpectrumOneVoice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransformSpectrumFiveVoices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransformSpectrumFiveVoicesWithChoir)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
