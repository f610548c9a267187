// The costly audio blocks on their own, driven as a chain drives them: stereo blocks of
// 512 frames at 48 kHz. realtime_x is seconds of audio per CPU second. The noise
// reduction's real transform is timed next to FFTW 2's, the suite's dependency.
#include <benchmark/benchmark.h>
#include <srfftw.h>

#include <random>
#include <vector>

#include "audio/framework/Chorus.h"
#include "audio/framework/Compander.h"
#include "audio/framework/Delay.h"
#include "audio/framework/MultiFilter.h"
#include "audio/framework/NoiseReduction.h"
#include "audio/framework/RealFft.h"
#include "audio/framework/SteroidFilter.h"
#include "audio/framework/ToneRemover.h"

namespace {

constexpr int kFrames = 512;
constexpr double kRate = 48000.0;

struct Fast {
  template <class Block>
  void operator()(Block& b, float** in, float** out) const { b.Process(in, out, kFrames, false); }
};

template <class Block, class Setup, class Run = Fast>
void RunBlock(benchmark::State& state, Setup setup, Run run = {}) {
  Block block;
  setup(block);
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> in[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
  std::vector<float> out[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
  for (auto& ch : in)
    for (float& v : ch) v = u(gen);
  float* ins[2] = {in[0].data(), in[1].data()};
  float* outs[2] = {out[0].data(), out[1].data()};
  for (auto _ : state) {
    run(block, ins, outs);
    benchmark::DoNotOptimize(out[0].data());
  }
  state.counters["realtime_x"] = benchmark::Counter(kFrames / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void NoiseReduction(benchmark::State& state) {
  RunBlock<CNoiseReduction>(state, [](CNoiseReduction& b) { b.SetParameter(0, 0.5f); });
}
void MultiFilterSweep(benchmark::State& state) {
  RunBlock<CMultiFilter>(state, [](CMultiFilter& b) {
    b.SetParameter(CMultiFilter::kMagnitude, 0.5f);
    b.SetParameter(CMultiFilter::kMix, 0.5f);
  });
}
// The random glide as Swirl's first filter runs it.
void MultiFilterRandom(benchmark::State& state) {
  RunBlock<CMultiFilter>(state, [](CMultiFilter& b) {
    b.SetParameter(CMultiFilter::kFilter, 0.102f);
    b.SetParameter(CMultiFilter::kLfo, 1.0f);
    b.SetParameter(CMultiFilter::kRate, 0.92f);
    b.SetParameter(CMultiFilter::kMagnitude, 0.6f);
  });
}
// Four swept stages, without feedback (the stages run piece by piece) and with it (the
// loop keeps them sample by sample), and the sample-by-sample form for comparison.
void SetUpSteroid(CSteroidFilter& b, float feedback) {
  b.SetParameter(CSteroidFilter::kMagnitude, 0.5f);
  b.SetParameter(CSteroidFilter::kStages, 0.4f);
  b.SetParameter(CSteroidFilter::kFeedback, feedback);
  b.SetParameter(CSteroidFilter::kMix, 0.5f);
}
void SteroidFourStages(benchmark::State& state) {
  RunBlock<CSteroidFilter>(state, [](CSteroidFilter& b) { SetUpSteroid(b, 0.0f); });
}
void SteroidFourStagesPlain(benchmark::State& state) {
  RunBlock<CSteroidFilter>(state, [](CSteroidFilter& b) { SetUpSteroid(b, 0.0f); },
                           [](CSteroidFilter& b, float** in, float** out) { b.ProcessPlain(in, out, kFrames, false); });
}
void SteroidFourStagesFeedback(benchmark::State& state) {
  RunBlock<CSteroidFilter>(state, [](CSteroidFilter& b) { SetUpSteroid(b, 0.5f); });
}
void ToneRemoverTwentySections(benchmark::State& state) {
  RunBlock<CToneRemover>(state, [](CToneRemover& b) {
    b.SetParameter(CToneRemover::kFrequency, 0.2f);
    b.SetParameter(CToneRemover::kCut, 0.1f);
    b.SetParameter(CToneRemover::kHarmonics, 1.0f);
  });
}
void Compander(benchmark::State& state) {
  RunBlock<CCompander>(state, [](CCompander& b) { b.SetParameter(CCompander::kCompress, 0.5f); });
}
// Two hard compressors over their own inputs into one output, in one pass, as Swirl's two
// bands run theirs.
void CompanderPair(benchmark::State& state) {
  CCompander low, high;
  const float settings[CCompander::kParameterCount] = {0.5f, 0.978f, 0.942f, 0.0f, 0.4f, 0.02f, 0.04f, 0.5f, 0.44f};
  for (int i = 0; i < CCompander::kParameterCount; ++i) {
    low.SetParameter(i, settings[i]);
    high.SetParameter(i, settings[i]);
  }
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> buffers[6];
  for (auto& b : buffers) {
    b.resize(kFrames);
    for (float& v : b) v = u(gen);
  }
  float* lowIn[2] = {buffers[0].data(), buffers[1].data()};
  float* highIn[2] = {buffers[2].data(), buffers[3].data()};
  float* out[2] = {buffers[4].data(), buffers[5].data()};
  for (auto _ : state) {
    CCompander::ProcessPair(low, lowIn, high, highIn, out, kFrames, false);
    benchmark::DoNotOptimize(out[0]);
  }
  state.counters["realtime_x"] = benchmark::Counter(kFrames / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// The chorus as the Chorus effect's first program sets it (one voice) and with four voices,
// and the sample-by-sample form of the first for comparison.
void SetUpChorus(CChorus& b, float layers) {
  const float values[CChorus::kParameterCount] = {layers, 0.2045f, 0.404f, 0.65f, 1.0f, 0.825f, 0.845f, 0.505f, 0.468f};
  b.SetSampleRate(static_cast<int>(kRate));
  for (int i = 0; i < CChorus::kParameterCount; ++i) b.SetParameter(i, values[i]);
  b.Start();
}
void ChorusOneVoice(benchmark::State& state) {
  RunBlock<CChorus>(state, [](CChorus& b) { SetUpChorus(b, 0.21f); });
}
void ChorusOneVoicePlain(benchmark::State& state) {
  RunBlock<CChorus>(state, [](CChorus& b) { SetUpChorus(b, 0.21f); },
                    [](CChorus& b, float** in, float** out) { b.ProcessPlain(in, out, kFrames, false); });
}
void ChorusFourVoices(benchmark::State& state) {
  RunBlock<CChorus>(state, [](CChorus& b) { SetUpChorus(b, 1.0f); });
}
// The cross-channel delay at Slap Back's first program (48 ms).
void CrossDelay(benchmark::State& state) {
  RunBlock<CDelay>(state, [](CDelay& b) {
    b.SetSampleRate(static_cast<int>(kRate));
    b.SetParameter(CDelay::kDelayLeft, 0.485f);
    b.SetParameter(CDelay::kDelayRight, 0.485f);
    b.Start();
  });
}

void OwnRealFft512(benchmark::State& state) {
  std::vector<float> x(512, 0.25f);
  for (auto _ : state) {
    RealFftForward(x.data(), 512);
    RealFftInverse(x.data(), 512);
    benchmark::DoNotOptimize(x.data());
  }
}

void FftwRealFft512(benchmark::State& state) {
  rfftw_plan forward = rfftw_create_plan(512, FFTW_REAL_TO_COMPLEX, FFTW_ESTIMATE);
  rfftw_plan backward = rfftw_create_plan(512, FFTW_COMPLEX_TO_REAL, FFTW_ESTIMATE);
  std::vector<fftw_real> x(512, 0.25f), y(512);
  for (auto _ : state) {
    rfftw_one(forward, x.data(), y.data());
    rfftw_one(backward, y.data(), x.data());
    benchmark::DoNotOptimize(x.data());
  }
  rfftw_destroy_plan(forward);
  rfftw_destroy_plan(backward);
}

BENCHMARK(NoiseReduction);
BENCHMARK(MultiFilterSweep);
BENCHMARK(MultiFilterRandom);
BENCHMARK(SteroidFourStages);
BENCHMARK(SteroidFourStagesPlain);
BENCHMARK(SteroidFourStagesFeedback);
BENCHMARK(ToneRemoverTwentySections);
BENCHMARK(Compander);
BENCHMARK(CompanderPair);
BENCHMARK(ChorusOneVoice);
BENCHMARK(ChorusOneVoicePlain);
BENCHMARK(ChorusFourVoices);
BENCHMARK(CrossDelay);
BENCHMARK(OwnRealFft512);
BENCHMARK(FftwRealFft512);

}  // namespace
