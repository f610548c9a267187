// What a track document of voice-track keeps of each frame, and that a render of it is the
// render of the whole analysis: a sung vowel with a glide and a breath of noise analysed,
// saved, loaded and rendered with the options that reach the most of the pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

#include "hosts/vst2/VoiceTrack.h"
#include "voice/analysis/FrameAtTime.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"

namespace {

using FC = FrameContent;
namespace fs = std::filesystem;

constexpr FrameContentMask kLeftOut = FC::SpectralShape | FC::VoiceTypeWeights | FC::WideRangeEnvelope;

// 0.9 s of a vowel gliding from 140 to 190 Hz (harmonics under formants at 700, 1220 and
// 2600 Hz), then 0.3 s of white noise.
std::unique_ptr<SoundChunk> VowelThenNoise() {
  const int32_t rate = voicetrack::kSampleRate;
  const int32_t voiced = rate * 9 / 10;
  const int32_t total = voiced + rate * 3 / 10;
  std::vector<int16_t> samples(static_cast<size_t>(total));
  double phase = 0.0;
  uint32_t noise = 12345;
  for (int32_t n = 0; n < total; ++n) {
    double x = 0.0;
    if (n < voiced) {
      const double f0 = 140.0 + 50.0 * n / voiced;
      phase += 2.0 * std::numbers::pi * f0 / rate;
      for (int32_t k = 1; k * f0 < 8000.0; ++k) {
        double level = 0.0;
        for (const auto [centre, width, gain] : {std::array{700.0, 130.0, 1.0}, std::array{1220.0, 150.0, 0.5},
                                                  std::array{2600.0, 250.0, 0.25}})
          level += gain / (1.0 + std::pow((k * f0 - centre) / width, 2.0));
        x += 0.08 * level / std::sqrt(k) * std::sin(k * phase);
      }
    } else {
      noise = noise * 1664525u + 1013904223u;
      x = 0.1 * (static_cast<double>(noise >> 8) / (1u << 24) - 0.5);
    }
    samples[static_cast<size_t>(n)] = static_cast<int16_t>(std::lround(std::clamp(x, -1.0, 1.0) * 32767.0));
  }
  auto sound = std::make_unique<SoundChunk>();
  sound->SetSampleRate(rate);
  sound->SetChannels(1);
  sound->AppendSamples16(samples.data(), total);
  return sound;
}

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The union of the contents of the track's frames, read back from the file.
FrameContentMask HeldContents(const fs::path& path) {
  voicetrack::TrackDocument document;
  std::string error;
  TrackChunk* track = voicetrack::LoadTrack(path.string(), document, error);
  EXPECT_NE(track, nullptr) << error;
  FrameContentMask held = 0;
  if (track == nullptr) return held;
  AnalysisFrame frame;
  for (double t = 0.0; t < track->endTime; t += track->framePeriod) {
    GetFrameAtTime(*track, t, frame, LowWord(FC::Known), HighWord(FC::Known), nullptr, voicetrack::kHop,
                   voicetrack::kSampleRate, 1.0f, nullptr, 1);
    held |= frame.contentMask & FC::Known;
  }
  return held;
}

TEST(VoiceTrackDocument, KeepsWhatTheRenderReadsAndRendersAsTheWholeAnalysis) {
  setenv("MELKORA_DATA_DIR", SUITE_BINARY_DIR "/plugins/MelkoraData", 1);
  const fs::path dir = fs::temp_directory_path() / ("voice-track-document-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::unique_ptr<SoundChunk> sound = VowelThenNoise();
  const std::unique_ptr<SmsDocument> analysed = voicetrack::AnalyzeSoundToDocument(*sound, false);
  ASSERT_NE(analysed, nullptr);

  // The document as voice-track saves it, and one with every content the analysis made (as
  // the tool wrote them before): both load, the first without the three left-out contents.
  std::string error;
  const fs::path kept = dir / "kept.sms";
  ASSERT_TRUE(voicetrack::SaveDocument(*analysed, kept.string(), error)) << error;
  const fs::path whole = dir / "whole.sms";
  {
    std::FILE* out = std::fopen(whole.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(analysed->SaveToFile(out, false, nullptr, true, LowWord(FC::Known), HighWord(FC::Known)),
              ChunkResult::kOk);
    std::fclose(out);
  }
  const FrameContentMask made = HeldContents(whole);
  EXPECT_EQ(made & kLeftOut, kLeftOut) << "the analysis no longer makes them: the test shows nothing";
  const FrameContentMask stored = HeldContents(kept);
  EXPECT_EQ(stored & kLeftOut, 0u);
  EXPECT_EQ(stored, made & ~kLeftOut);
  EXPECT_LT(fs::file_size(kept), fs::file_size(whole));

  // Plain; the noise layers, choir and quantisation; the robot stretched over a range;
  // transposed harmony voices moved to a chord.
  std::vector<voicetrack::RenderOptions> renders(4);
  renders[1].breath = renders[1].whisper = renders[1].choir = renders[1].quantize = true;
  renders[2].robot = true;
  renders[2].stretch = 1.7f;
  renders[2].start = 0.2f;
  renders[2].end = 1.0f;
  renders[3].transpose = 1.5f;
  renders[3].harmony[0] = {true, 1.25f, 1.0f};
  renders[3].harmony[1] = {true, 0.75f, 1.0f};
  renders[3].chord = 3;
  renders[3].key = 5;
  for (size_t r = 0; r < renders.size(); ++r) {
    SCOPED_TRACE(r);
    std::string outputs[2];
    for (int32_t d = 0; d < 2; ++d) {
      voicetrack::TrackDocument document;
      TrackChunk* track = voicetrack::LoadTrack((d == 0 ? kept : whole).string(), document, error);
      ASSERT_NE(track, nullptr) << error;
      const fs::path wav = dir / (std::to_string(d) + ".wav");
      ASSERT_TRUE(voicetrack::RenderTrack(*track, renders[r], wav.string(), error, false)) << error;
      outputs[d] = Bytes(wav);
    }
    EXPECT_GT(outputs[0].size(), 44u);
    EXPECT_TRUE(outputs[0] == outputs[1]) << "the render reads a content the document leaves out";
  }
  fs::remove_all(dir);
}

// A document from elsewhere may hold frames with peaks but without one of their arrays, or
// without the residual's: every content is optional in a frame chunk. The render must go
// through such a document (or refuse it with a message), never read past what a frame holds.
TEST(VoiceTrackDocument, RendersDocumentsWhoseFramesLackAPeakOrResidualArray) {
  setenv("MELKORA_DATA_DIR", SUITE_BINARY_DIR "/plugins/MelkoraData", 1);
  const fs::path dir = fs::temp_directory_path() / ("voice-track-lacking-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::unique_ptr<SoundChunk> sound = VowelThenNoise();
  const std::unique_ptr<SmsDocument> analysed = voicetrack::AnalyzeSoundToDocument(*sound, false);
  ASSERT_NE(analysed, nullptr);
  voicetrack::RenderOptions harmonies;
  harmonies.transpose = 1.5f;
  harmonies.harmony[0] = {true, 1.25f, 1.0f};
  for (const FrameContentMask lacking : {FC::PeakPhases, FC::PeakFrequencies, FC::PeakMagnitudes,
                                         FC::ResidualPhases, FC::ResidualMagnitudes | FC::ResidualPhases}) {
    SCOPED_TRACE(lacking);
    const fs::path path = dir / "lacking.sms";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const FrameContentMask mask = voicetrack::kStoredFrameContent & ~lacking;
    ASSERT_EQ(analysed->SaveToFile(out, false, nullptr, true, LowWord(mask), HighWord(mask)), ChunkResult::kOk);
    std::fclose(out);
    for (const voicetrack::RenderOptions& options : {voicetrack::RenderOptions{}, harmonies}) {
      voicetrack::TrackDocument document;
      std::string error;
      TrackChunk* track = voicetrack::LoadTrack(path.string(), document, error);
      ASSERT_NE(track, nullptr) << error;
      const fs::path wav = dir / "out.wav";
      if (!voicetrack::RenderTrack(*track, options, wav.string(), error, false)) {
        EXPECT_FALSE(error.empty());
      }
    }
  }
  fs::remove_all(dir);
}

}  // namespace
