// The voice-track road at length: the range a render covers by default and the output a
// sound file can hold, worked out before the pass runs, and the analysis that writes its
// frames as it makes them saving the document the whole-track analysis saves.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "hosts/vst2/VoiceTrack.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"

namespace {

// A step is 512 samples at 44.1 kHz; the first fills the overlap and writes nothing.
TEST(VoiceTrackRange, ARenderCoversTheWholeTrackUnlessTheEndSaysOtherwise) {
  struct Case {
    double trackEnd;
    float end;  // 0: the default
    float stretch;
    int64_t samples;
  };
  // 3600 s: 310078.125 periods, so 310079 steps; 1500 s: 129199.21875 periods, 129200 steps;
  // 10 s of a long track: 861.328125 periods, 862 steps; 1500 s at twice the length: 258398.4375
  // half periods, 258399 steps.
  const Case cases[] = {
      {3600.0, 0.0f, 1.0f, 310078 * 512},
      {1500.0, 0.0f, 1.0f, 129199 * 512},
      {3600.0, 10.0f, 1.0f, 861 * 512},
      {1500.0, 0.0f, 2.0f, int64_t{258398} * 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trackEnd);
    voicetrack::RenderOptions options;
    if (c.end > 0.0f) options.end = c.end;
    options.stretch = c.stretch;
    EXPECT_EQ(voicetrack::PlannedOutputSamples(c.trackEnd, options), c.samples);
  }
}

TEST(VoiceTrackRange, AnOutputLongerThanASoundFileHoldsIsRefusedBeforeThePass) {
  // A 16-bit file's data is at most 2^32 - 1 bytes: 2^31 samples do not fit.
  EXPECT_LT(voicetrack::kLongestOutput, int64_t{1} << 31);
  EXPECT_GT(voicetrack::kLongestOutput, (int64_t{1} << 31) - 65536);
  // An hour stretched 14 times is 14 hours of output, about 2.2e9 samples; no track content
  // is needed, as the pass never starts.
  TrackChunk track;
  track.endTime = 3600.0;
  voicetrack::RenderOptions options;
  options.stretch = 14.0f;
  EXPECT_GT(voicetrack::PlannedOutputSamples(track.endTime, options), voicetrack::kLongestOutput);
  // At the largest stretch over the longest range the count does not wrap.
  options.stretch = 1000.0f;
  EXPECT_GT(voicetrack::PlannedOutputSamples(10000.0, options), int64_t{400000000000});
  options.stretch = 14.0f;
  const std::string path =
      (std::filesystem::temp_directory_path() / "voice-track-refused-long.wav").string();
  std::string error;
  EXPECT_FALSE(voicetrack::RenderTrack(track, options, path, error, false));
  EXPECT_NE(error.find("more than a 16-bit sound file holds"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(path));
}

std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(VoiceTrackAnalysis, FramesWrittenAsTheyAreMadeGiveTheWholeTracksDocument) {
  // A sung vowel at 22.05 kHz (the rate conversion runs in blocks too): 130 Hz with a slow
  // vibrato and ten harmonics falling as 1/k, between rests of silence, then a noisy tail.
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const std::string input = (folder / "voice-track-streamed-in.wav").string();
  constexpr int kRate = 22050;
  std::vector<double> x(static_cast<size_t>(kRate * 3));
  uint32_t noise = 1;
  double phase = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    phase += 2.0 * M_PI * 130.0 * (1.0 + 0.02 * std::sin(2.0 * M_PI * 5.0 * t)) / kRate;
    double v = 0.0;
    for (int k = 1; k <= 10; ++k) v += std::sin(k * phase) / k;
    noise = noise * 1664525u + 1013904223u;
    const double hiss = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 0.2;
    x[i] = t < 0.2 ? 0.0 : (t < 2.4 ? 0.3 * v : hiss);
  }
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(input.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(sf_write_double(file, x.data(), static_cast<sf_count_t>(x.size())), static_cast<sf_count_t>(x.size()));
  sf_close(file);

  const std::string whole = (folder / "voice-track-streamed-whole.sms").string();
  const std::string streamed = (folder / "voice-track-streamed.sms").string();
  std::string error;
  std::unique_ptr<SoundChunk> held = voicetrack::OpenInputSound(input, error);
  ASSERT_TRUE(held) << error;
  std::unique_ptr<SmsDocument> document = voicetrack::AnalyzeSoundToDocument(*held, false);
  ASSERT_TRUE(voicetrack::SaveDocument(*document, whole, error)) << error;
  const TrackChunk& track = *document->GetTrack(0, 0);

  std::unique_ptr<SoundChunk> read = voicetrack::OpenInputSoundFile(input, streamed, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->GetSampleCount(), held->GetSampleCount());
  voicetrack::AnalysisSummary summary;
  ASSERT_TRUE(voicetrack::AnalyzeSoundToFile(*read, streamed, false, error, &summary)) << error;
  EXPECT_EQ(summary.frames, track.TotalFrameCount());
  EXPECT_GT(summary.voiced, summary.frames / 2);
  EXPECT_EQ(summary.duration, track.GetRegion(0)->duration);

  const std::vector<char> bytes = FileBytes(whole);
  EXPECT_GT(bytes.size(), 100000u);
  EXPECT_TRUE(FileBytes(streamed) == bytes);
  // The working files are gone.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().find(".voice-track-scratch"), std::string::npos) << entry.path();
  for (const std::string& path : {input, whole, streamed}) std::remove(path.c_str());
}

}  // namespace
