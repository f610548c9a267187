// The voice-track road at length: the range a render covers by default and the output a
// sound file can hold, worked out before the pass runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "hosts/vst2/VoiceTrack.h"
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

}  // namespace
