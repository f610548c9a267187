// The sound-file library reading and writing a 10-minute stereo 16-bit WAVE (MB/s), with
// `sox in.wav out.wav` on the same file in the same run for comparison; and SoundChunk
// mixing 10 minutes of engine hops (512-sample frames every 256 samples at 22050 Hz) into
// a sound in memory and into a WAVE file. Wall-clock time throughout, since sox runs in a
// process of its own.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "voice/model/AudioFile.h"
#include "voice/model/SoundChunk.h"

namespace {

// Times whole-file and whole-sound passes, with paths and buffers prepared ahead of each loop so
// that mainly the opening, transfer and closing are measured. WriteTenMinutes serves both as the
// write workload and as the maker of the input that the read, copy and sox benchmarks share. The
// scratch folder, the noise block and the input file are created on first use and then reused for
// the life of the process. The two mixing benchmarks run the same hop loop and differ in where the
// sound is stored. The program's own main removes the folder once the benchmarks have finished.
constexpr int kFileRate = 44100;
constexpr int kChannels = 2;
constexpr int kSeconds = 600;
constexpr int kFrames = kFileRate * kSeconds;
constexpr int kBlockFrames = 4096;
// Sample data only, without the file header: 26460000 frames * 2 channels * 2 bytes = 105840000.
// The 64-bit type also keeps the product with the iteration count from overflowing.
constexpr int64_t kFileBytes = int64_t(kFrames) * kChannels * 2;

constexpr int kEngineRate = 22050;
constexpr int kHop = 256;
constexpr int kFrameLength = 512;
constexpr int kEngineSamples = kEngineRate * kSeconds;

std::filesystem::path Folder() {
  static const std::filesystem::path folder = [] {
    // The process id keeps two simultaneous runs from sharing, or deleting, each other's files.
    auto p = std::filesystem::temp_directory_path() / ("sound-file-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

const std::vector<int16_t>& Block() {
  static const std::vector<int16_t> block = [] {
    std::vector<int16_t> b(size_t(kBlockFrames) * kChannels);
    std::mt19937 rng(3);
    // The remainder is 0 to 40000, so values span -20000 to 20000. The cast to int comes before
    // the subtraction, which would otherwise wrap as unsigned.
    for (int16_t& v : b) v = int16_t(int(rng() % 40001) - 20000);
    return b;
  }();
  return block;
}

bool WriteTenMinutes(const std::string& path) {
  AudioFileSetup* setup = AudioFileNewSetup();
  AudioFileInitFileFormat(setup, kFileFormatWave);
  AudioFileInitChannels(setup, kAudioFileTrack, kChannels);
  AudioFileInitRate(setup, kAudioFileTrack, kFileRate);
  AudioFileHandle* h = AudioFileOpen(path.c_str(), "wb", setup);
  // Freed before the null check so that the failure path releases it too.
  AudioFileFreeSetup(setup);
  if (h == nullptr) return false;
  // The last write is cut to fit: 6459 full blocks leave 3936 frames.
  for (int done = 0; done < kFrames; done += kBlockFrames)
    AudioFileWriteFrames(h, kAudioFileTrack, Block().data(), std::min(kBlockFrames, kFrames - done));
  return AudioFileClose(h) == 0;
}

const std::string& InputFile() {
  static const std::string path = [] {
    const std::string p = (Folder() / "in.wav").string();
    WriteTenMinutes(p);
    return p;
  }();
  return path;
}

void BM_LibraryReadWave(benchmark::State& state) {
  // Fetched outside the loop because the first call writes the whole file, which must not count as
  // reading time.
  const std::string& in = InputFile();
  std::vector<int16_t> buffer(size_t(kBlockFrames) * kChannels);
  for (auto _ : state) {
    AudioFileHandle* h = AudioFileOpen(in.c_str(), "rb", nullptr);
    if (h == nullptr) return state.SkipWithError("cannot open the input");
    const int total = AudioFileGetFrameCount(h, kAudioFileTrack);
    int64_t frames = 0;
    // Advances by the amount requested, not the amount returned, so the loop ends even if a read
    // comes back short.
    for (int done = 0; done < total; done += kBlockFrames)
      frames += AudioFileReadFrames(h, kAudioFileTrack, buffer.data(), std::min(kBlockFrames, total - done));
    AudioFileClose(h);
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_LibraryReadWave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LibraryWriteWave(benchmark::State& state) {
  const std::string out = (Folder() / "written.wav").string();
  for (auto _ : state) {
    if (!WriteTenMinutes(out)) return state.SkipWithError("cannot write");
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_LibraryWriteWave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LibraryCopyWave(benchmark::State& state) {
  const std::string& in = InputFile();
  const std::string out = (Folder() / "copied.wav").string();
  std::vector<int16_t> buffer(size_t(kBlockFrames) * kChannels);
  for (auto _ : state) {
    AudioFileHandle* r = AudioFileOpen(in.c_str(), "rb", nullptr);
    AudioFileSetup* setup = AudioFileNewSetup();
    // Only the format is set here; channels and rate stay as a new setup has them, so changing
    // kChannels or kFileRate does not reach this output.
    AudioFileInitFileFormat(setup, kFileFormatWave);
    AudioFileHandle* w = AudioFileOpen(out.c_str(), "wb", setup);
    AudioFileFreeSetup(setup);
    if (r == nullptr || w == nullptr) return state.SkipWithError("cannot open");
    const int frames = AudioFileGetFrameCount(r, kAudioFileTrack);
    for (int done = 0; done < frames; done += kBlockFrames) {
      const int n = AudioFileReadFrames(r, kAudioFileTrack, buffer.data(), std::min(kBlockFrames, frames - done));
      // Writes the count the read returned, so a short read does not send stale buffer contents to
      // the output.
      AudioFileWriteFrames(w, kAudioFileTrack, buffer.data(), n);
    }
    AudioFileClose(r);
    AudioFileClose(w);
  }
  // Bytes are counted once although they are both read and written; the sox benchmark counts the
  // same way, so the two rates compare directly.
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_LibraryCopyWave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// `sox in.wav out.wav`: a read and a write of the same file, as the copy above.
void BM_SoxCopyWave(benchmark::State& state) {
  const std::string& in = InputFile();
  // The quotes keep a temporary path containing spaces as one shell argument.
  const std::string command = "sox '" + in + "' '" + (Folder() / "sox.wav").string() + "' 2>/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) return state.SkipWithError("sox failed (is it installed?)");
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_SoxCopyWave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void MixTenMinutes(SoundChunk& sound) {
  std::vector<int16_t> frame(kFrameLength);
  std::mt19937 rng(9);
  // With a hop of half a frame, two frames overlap at a time; peaks of 10000 sum to at most 20000,
  // within the 16-bit range.
  for (int16_t& v : frame) v = int16_t(int(rng() % 20001) - 10000);
  // Stops at the last frame that fits whole: 51678 calls, the last ending 176 samples before the
  // ten minutes are up.
  for (int at = 0; at + kFrameLength <= kEngineSamples; at += kHop) sound.MixSamples(frame.data(), kFrameLength, at);
}

void BM_MixHopsIntoMemory(benchmark::State& state) {
  for (auto _ : state) {
    SoundChunk sound("");
    sound.SetStorage(SoundChunk::kInMemory);
    sound.SetSampleRate(kEngineRate);
    MixTenMinutes(sound);
    benchmark::DoNotOptimize(sound.GetMemory());
  }
  // Counts the length of the resulting sound, 26460000 bytes per pass, not the mixed input, which
  // is about twice that because of the overlap.
  state.SetBytesProcessed(state.iterations() * int64_t(kEngineSamples) * 2);
  state.counters["realtime_x"] = benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixHopsIntoMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MixHopsIntoFile(benchmark::State& state) {
  const std::string path = (Folder() / "mixed.wav").string();
  for (auto _ : state) {
    SoundChunk sound(path.c_str());
    // Set ahead of OpenForWrite so that the rate is known when the file is created.
    sound.SetSampleRate(kEngineRate);
    if (sound.OpenForWrite() != SoundResult::kOk) return state.SkipWithError("cannot create");
    MixTenMinutes(sound);
    // Closed inside the loop so that finishing the file is part of the measured time.
    sound.Close();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kEngineSamples) * 2);
  state.counters["realtime_x"] = benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixHopsIntoFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  // Runs after the last benchmark, since the cached paths point into this folder. The error_code
  // overload reports failure without throwing, so a failed clean-up leaves the exit status at 0.
  std::filesystem::remove_all(Folder(), ignored);
  return 0;
}
