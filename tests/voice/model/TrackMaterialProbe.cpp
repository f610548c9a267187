// Analyses a sound into a track the way the analyser's track output does and prints the
// track's key (level 1), tempo and beats: the probe behind scripts/track-material.sh, which
// compares it with sox-made chords and clicks and with aubio's tempo. Not a ctest entry.
//
// usage: track_material_probe FILE.f32 [mel-amplitudes]   (mono 44100 Hz float samples, full scale 1)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/voice/analysis/RealtimeTestSupport.h"
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/analysis/TrackTempo.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ParameterBlock.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  const auto bytes = static_cast<size_t>(in.tellg());
  std::vector<float> x(bytes / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(x.data()), static_cast<std::streamsize>(bytes));
  for (float& v : x) v *= 32768.0f;

  ParameterBlock parameters;
  realtime_test::ConfigureLikeTheProcessor(parameters, 256);
  const float whole = 123456.0f;
  // Mel bands (the band values 11.. of the feature block) and the pitch-class profile.
  const std::pair<BlockParam, float> settings[] = {{BlockParam::MelBands, 1}, {BlockParam::PitchClassProfile, 1}};
  for (auto [id, v] : settings) parameters.Set(id, v, whole);
  RealtimeAnalyzer analyzer(44100, &parameters);
  std::vector<realtime_test::FramePtr> frames = realtime_test::Analyse(analyzer, x, 1024);
  // The band flux reads its eight band values as non-negative levels: the linear band sums
  // of the analyser's bands-only mode, taken from a second, bands-only analysis of the
  // sound. With the argument "mel-amplitudes" the full pipeline's mel band values (dB re
  // full scale) are turned into amplitudes instead, for comparison.
  const bool melAmplitudes = argc > 2 && std::string(argv[2]) == "mel-amplitudes";
  std::vector<realtime_test::FramePtr> bandFrames;
  ParameterBlock bandParameters;
  if (!melAmplitudes) {
    realtime_test::ConfigureLikeTheProcessor(bandParameters, 256);
    for (auto [id, v] : {std::pair<BlockParam, float>{BlockParam::MelBands, 1}, {BlockParam::BandsOnly, 1}})
      bandParameters.Set(id, v, whole);
    RealtimeAnalyzer bands(44100, &bandParameters);
    bandFrames = realtime_test::Analyse(bands, x, 1024);
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    AnalysisFrame& f = *frames[i];
    if (f.featureBlock == nullptr) continue;
    for (int32_t v = 11; v <= 18; ++v) {
      float& value = f.featureBlock->Value(v);
      if (melAmplitudes) {
        value = std::pow(10.0f, value / 20.0f);
      } else {
        const bool has = i < bandFrames.size() && bandFrames[i]->featureBlock != nullptr;
        value = has ? bandFrames[i]->featureBlock->Value(v) : 0.0f;
      }
    }
  }
  auto* region = new RegionChunk();
  const double period = 128.0 / 22050.0;
  for (size_t i = 0; i < frames.size(); ++i) {
    AnalysisFrame* f = frames[i].release();
    f->time = static_cast<double>(i) * period;
    region->InsertFrame(f);
  }
  region->duration = static_cast<double>(frames.size()) * period;
  TrackChunk track;
  track.AddRegion(region, -1);

  int32_t profiles = 0;
  double energy = 0.0;
  for (int32_t i = 0; i < region->GetFrameCount(); ++i) {
    const AnalysisFrame& f = *region->GetFrame(i);
    if (!f.Has(FrameContent::ArrayA)) continue;
    ++profiles;
    for (float v : f.arrayA) energy += v;
  }
  std::printf("frames %d profiles %d mean-profile-sum %.3f\n", region->GetFrameCount(), profiles,
              profiles > 0 ? energy / profiles : 0.0);
  // Bin 0 of the profile is the class of the reference pitch, A.
  static const char* const kNames[12] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
  track.EstimateKeyLevels(false, parameters);
  if (!track.keyLevels.empty()) {
    const KeySegment& s = track.keyLevels[0].segments[0];
    const int32_t perSemitone = std::max(region->GetFrame(0)->arrayACount / 12, 1);
    std::printf("key %s %s %.3f\n", kNames[(s.tonic / perSemitone) % 12], s.major != 0 ? "major" : "minor", s.score);
  } else {
    std::printf("key none\n");
  }
  track.ComputeBandFlux();
  EstimateTempo(track);
  const float estimated = track.tempo;
  TrackBeats(track);
  double spacing = 0.0;
  if (track.beatTimes.size() > 1)
    spacing = (track.beatTimes.back() - track.beatTimes.front()) / static_cast<double>(track.beatTimes.size() - 1);
  std::printf("tempo %.2f after-beats %.2f beats %zu mean-spacing %.4f bpm-from-beats %.2f\n", estimated,
              track.tempo, track.beatTimes.size(), spacing, spacing > 0.0 ? 60.0 / spacing : 0.0);
  return 0;
}
