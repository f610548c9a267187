// Cost of the voice-model containers: saving and loading a document of 10,000 voiced frames
// (in memory and with the file kept open), and 100,000 insertions into a frame list.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/FrameList.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/TrackChunk.h"

namespace {

using FC = FrameContent;

// Must stay a multiple of kRegions. BuildDocument divides the two as integers, while the reported
// item count uses kFrames itself, so 10,005 frames over 10 regions would build 10,000 and report
// 10,005.
constexpr int32_t kFrames = 10000;
constexpr int32_t kRegions = 10;
constexpr double kPeriod = 128.0 / 22050.0;

// A voiced frame: 55 harmonic peaks, a 129-bin residual, pitch, levels and a feature block.
AnalysisFrame* VoicedFrame(double time) {
  auto* f = new AnalysisFrame();
  FrameContentSizes s;
  s.maskLow = LowWord(FC::Peaks | FC::Residual | FC::Pitch | FC::PeakLevel | FC::FeatureBlock | FC::PitchInCents);
  s.peakCount = 55;
  s.residualCount = 129;
  // The counts in s have to be filled in before this call, and the peak arrays are written only
  // after it.
  f->AllocContent(s, 1);
  f->time = time;
  f->pitch = -1200.0f;
  for (int32_t k = 0; k < 55; ++k) {
    f->peakFrequencies[static_cast<size_t>(k)] = 220.0f * (k + 1);
    f->peakMagnitudes[static_cast<size_t>(k)] = -6.0f * k;
  }
  return f;
}

void BuildDocument(SmsDocument& document) {
  GenericTrack* generic = document.AddGenericTrack(-1);
  generic->layout = 1;
  TrackChunk* track = generic->AddTrack(-1);
  const int32_t perRegion = kFrames / kRegions;
  for (int32_t r = 0; r < kRegions; ++r) {
    auto* region = new RegionChunk();
    region->duration = perRegion * kPeriod;
    // Read before AddRegion, so the frames are timed from the end the track had without this
    // region.
    const double start = track->endTime;
    track->AddRegion(region, -1);
    // With 1,000 frames a region, the last one lies at start + 999 periods, one period short of
    // the region's duration of about 5.8 s.
    for (int32_t i = 0; i < perRegion; ++i) track->AddFrame(VoicedFrame(start + i * kPeriod));
  }
}

std::string TempName() {
  // mkstemp overwrites the six X's in place, so this must be a writable array. The file it creates
  // stays on disk and each caller removes it.
  char name[] = "/tmp/voice-bench-XXXXXX";
  close(mkstemp(name));
  return name;
}

long FileSize(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return size;
}

void BM_SaveDocument(benchmark::State& state) {
  SmsDocument document;
  // Built before the loop, so the timing covers Save alone.
  BuildDocument(document);
  const std::string path = TempName();
  for (auto _ : state)
    document.Save(path.c_str(), false, nullptr, 0, nullptr, true, LowWord(FC::Known), HighWord(FC::Known));
  state.SetItemsProcessed(state.iterations() * kFrames);
  // Every iteration saves the same document to the same path, so the final size stands for each of
  // them.
  state.SetBytesProcessed(state.iterations() * FileSize(path));
  std::remove(path.c_str());
}
BENCHMARK(BM_SaveDocument)->Unit(benchmark::kMillisecond);

void BM_LoadDocument(benchmark::State& state) {
  const int32_t keepOpen = static_cast<int32_t>(state.range(0));
  const std::string path = TempName();
  {
    SmsDocument document;
    BuildDocument(document);
    document.Save(path.c_str(), false, nullptr, 0, nullptr, true, LowWord(FC::Known), HighWord(FC::Known));
  }
  for (auto _ : state) {
    std::FILE* file = nullptr;
    {
      // The inner scope destroys the document before fclose, so a document loaded with keepOpen
      // set does not outlive its file. Destruction and closing are both part of the measured time.
      SmsDocument document;
      document.Load(path.c_str(), keepOpen, &file);
      benchmark::DoNotOptimize(document.GetTrack(0, 0));
    }
    if (file != nullptr) std::fclose(file);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.SetBytesProcessed(state.iterations() * FileSize(path));
  state.SetLabel(keepOpen ? "file kept open" : "in memory");
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 100,000 insertions in time order (as the analyser adds frames) or into a list whose frames
// arrive out of order.
void BM_FrameListInsert(benchmark::State& state) {
  constexpr int32_t kInsertions = 100000;
  const bool shuffled = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<AnalysisFrame*> frames;
    frames.reserve(kInsertions);
    for (int32_t i = 0; i < kInsertions; ++i) {
      auto* f = new AnalysisFrame();
      // 7919 shares no factor with 100,000, so the product modulo kInsertions visits each index
      // once and no two frames get the same time: i = 1 gives 7919, i = 13 gives 2947. The largest
      // product, about 792 million, fits in 32 bits; beyond roughly 271,000 insertions it would
      // overflow.
      f->time = (shuffled ? (i * 7919) % kInsertions : i) * kPeriod;
      frames.push_back(f);
    }
    auto list = std::make_unique<FrameList>();
    state.ResumeTiming();
    for (AnalysisFrame* f : frames) list->InsertFrame(f);
    state.PauseTiming();
    // The list is destroyed with the clock stopped, leaving only the insertions in the result.
    list.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kInsertions);
  state.SetLabel(shuffled ? "out of order" : "in time order");
}
BENCHMARK(BM_FrameListInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
