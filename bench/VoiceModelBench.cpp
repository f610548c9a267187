// Cost of the frame work on the analysis and synthesis path: allocating, copying and
// releasing a voiced frame, its chunk body, the EpR evaluators over a spectrum, the
// excitation fit, the compact coding round trip and an envelope morph.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "voice/analysis/EprModel.h"
#include "voice/analysis/FrameContentCoding.h"
#include "voice/model/FrameOperations.h"

namespace {

using FC = FrameContent;

// A voiced frame of 200 Hz: 55 harmonic peaks, a residual of 257 bins, a feature block and
// an EpR model of five resonances on channel 0.
void VoicedFrame(AnalysisFrame& f) {
  FrameContentSizes s;
  s.maskLow = LowWord(FC::Peaks | FC::Residual | FC::Pitch | FC::FeatureBlock | FC::Resonances0);
  s.peakCount = 55;
  s.residualCount = 257;
  // Sizes the resonance set that the last loop of this function dereferences, so the two counts of
  // five must agree.
  s.resonanceCount[0] = 5;
  f.AllocContent(s, 1);
  f.pitch = 200.0f;
  for (int32_t k = 0; k < 55; ++k) {
    // The peaks run from 200 to 11,000 Hz, just under the 11,025 Hz at which the sweeps below end.
    f.peakFrequencies[k] = 200.0f * (k + 1);
    // A line falling from -10 to -53.2 over the 55 peaks, with a ripple of at most 6 either side.
    f.peakMagnitudes[k] = static_cast<float>(-10.0 - 0.8 * k + 6.0 * std::sin(k * 0.7));
    f.peakPhases[k] = 0.1f * k;
  }
  for (int32_t k = 0; k < 257; ++k) {
    f.residualMagnitudes[k] = -60.0f - 0.1f * k;
    f.residualPhases[k] = 0.01f * k;
  }
  const double centres[] = {700, 1200, 2600, 3400, 4500};
  for (int32_t r = 0; r < 5; ++r) f.resonances[0][r]->Set(centres[r], -8.0 - 4.0 * r, 90.0 + 30.0 * r);
}

void BM_AllocCopyFreeFrame(benchmark::State& state) {
  AnalysisFrame source;
  VoicedFrame(source);
  for (auto _ : state) {
    // Declared inside the loop so that its construction and destruction are timed together with
    // the copy.
    AnalysisFrame copy;
    source.CopyContent(copy, 0xFFFFFFFF, 0xFFFFFFFF, 1);
    benchmark::DoNotOptimize(copy.peakMagnitudes.data());
  }
}
BENCHMARK(BM_AllocCopyFreeFrame);

void BM_FrameBodyWriteRead(benchmark::State& state) {
  AnalysisFrame frame;
  VoicedFrame(frame);
  // Changes only the mask, after the content has been allocated and filled; argument 0 leaves the
  // frame as VoicedFrame built it.
  if (state.range(0)) frame.contentMask |= FC::CompactPeaks | FC::CompactResidual;
  // fmemopen cannot grow this buffer, so the whole written body has to fit in its 65,536 bytes.
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    // Mode "w+b" truncates the buffer's contents on opening, so each iteration starts with an
    // empty file. Both streams share this handle and go out of scope before it is closed.
    std::FILE* file = fmemopen(buffer.data(), buffer.size(), "w+b");
    {
      ChunkStream out(file, 0);
      frame.Write(out);
      ChunkStream in(file, 0);
      AnalysisFrame back;
      back.Read(in);
      benchmark::DoNotOptimize(back.peakCount);
    }
    std::fclose(file);
  }
}
BENCHMARK(BM_FrameBodyWriteRead)->Arg(0)->Arg(1);

// The summed model at every bin of a 513-bin spectrum.
void BM_EprResponseSweep(benchmark::State& state) {
  AnalysisFrame frame;
  VoicedFrame(frame);
  // Run once ahead of the loop, so the sweep evaluates a fitted frame without timing the fit.
  EstimateEpr(frame, 0, 22050.0f, 1);
  float split = 15000.0f;
  for (auto _ : state) {
    float sum = 0.0f;
    // Starts at 1, leaving out 0 Hz: 512 evaluations, about 21.5 Hz apart, with the last at
    // exactly 11,025 Hz.
    for (int32_t k = 1; k < 513; ++k) {
      float level = 0.0f;
      float phase = 0.0f;
      EprResponseAt(frame, k * 11025.0f / 512, 22050.0f, level, phase, 0, &split);
      // Adding both outputs to the sum keeps the compiler from discarding either one.
      sum += level + phase;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_EprResponseSweep);

// The neighbour model with its phase ramp at every bin of a 513-bin spectrum.
void BM_EprEnvelopeSweep(benchmark::State& state) {
  AnalysisFrame frame;
  VoicedFrame(frame);
  EstimateEpr(frame, 0, 22050.0f, 1);
  std::vector<ResonanceChunk*> list;
  // These are borrowed pointers; the frame keeps ownership and must outlive the list.
  for (int32_t r = 0; r < 5; ++r) list.push_back(frame.resonances[0][r].get());
  FrequencyLinks links;
  MakeFrequencyLinks(list.data(), 5, 11025.0f, 0, links);
  float split = 15000.0f;
  for (auto _ : state) {
    // Starts again at 0 for each sweep because the frequencies do too; within a sweep the same
    // variable is handed from bin to bin as they rise.
    int32_t cursor = 0;
    float sum = 0.0f;
    for (int32_t k = 1; k < 513; ++k) {
      float level = 0.0f;
      float phase = 0.0f;
      EprEnvelopeAt(frame, list.data(), 5, 0, links, cursor, k * 11025.0f / 512, 22050.0f, level, &phase, 0, &split,
                    nullptr);
      sum += level + phase;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_EprEnvelopeSweep);

void BM_EstimateEpr(benchmark::State& state) {
  AnalysisFrame frame;
  VoicedFrame(frame);
  for (auto _ : state) {
    // Puts the same two starting values back before each fit, so no iteration begins with what the
    // previous one left there.
    frame.excitationGain[0] = frame.excitationSlopeDepth[0] = 10000.0f;
    EstimateEpr(frame, 0, 22050.0f, 1);
    benchmark::DoNotOptimize(frame.excitationSlope[0]);
  }
}
BENCHMARK(BM_EstimateEpr);

void BM_EncodeDecodeFrame(benchmark::State& state) {
  AnalysisFrame source;
  VoicedFrame(source);
  // Drops the resonances from the source once, so no copy made in the loop carries them into the
  // coding.
  source.FreeContent(LowWord(FC::Resonances0), 0, 0);
  AnalysisFrame frame;
  for (auto _ : state) {
    // Encoding and decoding work on the frame in place, so it is refilled from the untouched
    // source each time. The copy is therefore part of the measured time.
    source.CopyContent(frame, 0xFFFFFFFF, 0, 1);
    EncodeContent(frame, FrameConversionStep::All, 0, 22050.0f, true);
    DecodeContent(frame, FrameConversionStep::All, 0, 256, 0.0f, nullptr, 22050.0f, 11025.0f, 0, nullptr, 0, false,
                  true, 1);
    benchmark::DoNotOptimize(frame.peakMagnitudes.data());
  }
}
BENCHMARK(BM_EncodeDecodeFrame);

void BM_EnvelopeMorph(benchmark::State& state) {
  Envelope a(0);
  Envelope b(0);
  for (int32_t i = 1; i < 100; ++i) {
    a.SetValue(i / 100.0, static_cast<float>(std::sin(i * 0.3) * 40));
    // The shift of 0.003 keeps the points of b off those of a, which are 0.01 apart: a has 0.01
    // and 0.02, b has 0.013 and 0.023. The two envelopes share no position among their 99 points
    // each.
    b.SetValue(i / 100.0 + 0.003, static_cast<float>(std::cos(i * 0.2) * 40));
  }
  // Lives outside the loop, so from the second iteration on the morph writes into an envelope that
  // has already been used.
  Envelope result;
  for (auto _ : state) {
    a.Morph(b, result, 0.3f, nullptr);
    benchmark::DoNotOptimize(result.GetCount());
  }
}
BENCHMARK(BM_EnvelopeMorph);

}  // namespace

BENCHMARK_MAIN();
