// The output stage: inverse transform and overlap-add against numpy, limits and rounding,
// the placement without overlap, and the destinations of each hop and frame.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>

#include "platform/pcmout/AlsaPcmOut.h"
#include "platform/pcmout/FakePcmOut.h"
#include "tests/support/Deliverables.h"
#include "tests/voice/engine/EngineRig.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/model/WavePlayer.h"

namespace {

using engine_test::EngineRig;

// The same n and seed give the same values, so a test can build two identical frames. Each bin
// draws its magnitude before its phase from the one generator. The caller gets the only pointer:
// the tests hold it in a unique_ptr when they pass false to OverlapAddFrame, and let go of it when
// they pass true.
AnalysisFrame* RandomFrame(int n, unsigned seed, float scale = 50.0f) {
  auto* f = new AnalysisFrame();
  f->AllocResidual(n, static_cast<uint32_t>(FrameContent::Residual), 0, 1);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-scale, scale);
  for (int k = 0; k < n; ++k) {
    f->residualMagnitudes[k] = u(rng);
    f->residualPhases[k] = u(rng);
  }
  f->residualPhases[0] = 3.0f;  // the first magnitude goes in negated
  return f;
}

// 513 bins are the half spectrum of a 1024-point real transform (1024 / 2 + 1), and one hop gives
// 512 samples. A fresh engine has no earlier frame to overlap with, so the script can work from
// this frame alone.
TEST(OutputStage, OneHopMatchesNumpysInverseTransformWithinOneStep) {
  EngineRig rig;
  std::unique_ptr<AnalysisFrame> frame(RandomFrame(513, 7));
  testsupport::TempFolder tmp;
  {
    // The inner scope closes the stream, so both arrays are on disk before Python reads them: 513
    // floats of magnitudes, then 513 of phases.
    std::ofstream out(tmp / "in.f32", std::ios::binary);
    out.write(reinterpret_cast<const char*>(frame->residualMagnitudes.data()), 513 * 4);
    out.write(reinterpret_cast<const char*>(frame->residualPhases.data()), 513 * 4);
  }
  ASSERT_EQ(testsupport::Run("/usr/bin/python3 " + std::string(SUITE_SOURCE_DIR) +
                             "/tests/voice/engine/output_stage_oracle.py " + (tmp / "in.f32") + " " + (tmp / "out.s16")),
            0);
  std::vector<int16_t> expected(512);
  std::ifstream in(tmp / "out.s16", std::ios::binary);
  in.read(reinterpret_cast<char*>(expected.data()), 1024);
  rig.engine->OverlapAddFrame(frame.get(), false);
  int32_t largest = 0;
  for (int k = 0; k < 512; ++k) {
    EXPECT_NEAR(rig.engine->outputSamples16[k], expected[k], 1) << k;
    largest = std::max<int32_t>(largest, std::abs(expected[k]));
  }
  // Two nearly silent buffers would also agree within one step, so the expected signal must reach
  // a real level.
  EXPECT_GT(largest, 100);
  EXPECT_EQ(rig.engine->frameCounter, 1);
  EXPECT_EQ(rig.engine->outputPosition, 512);
}

TEST(OutputStage, SamplesAreLimitedAndRoundedHalfAwayFromZero) {
  EngineRig rig;
  VoiceEngine& e = *rig.engine;
  const float in[] = {40000.0f, -40000.0f, 2.5f, -2.5f, 2.49f, NAN, INFINITY, -0.5f};
  const int16_t out[] = {32765, -32765, 3, -3, 2, 0, 0, -1};
  // The call moves the accumulator down by one hop, so a value placed at 512 + k comes out as
  // sample k. The empty frame adds nothing to it.
  for (int k = 0; k < 8; ++k) e.outputAccumulator[512 + k] = in[k];
  AnalysisFrame empty;
  e.OverlapAddFrame(&empty, false);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(e.outputSamples16[k], out[k]) << k;
    // The accumulator keeps the limited value before rounding: 2.5 stays 2.5 while the sample is
    // 3, and 40000 becomes 32765 in both. NaN and infinity become 0 in both, so they take the 0
    // branch and never reach clamp.
    EXPECT_EQ(e.outputAccumulator[k], static_cast<float>(out[k] == 0 && k > 4 ? 0 : std::clamp(in[k], -32765.0f, 32765.0f)))
        << k;
  }
  for (int k = 512; k < 1024; ++k) ASSERT_EQ(e.outputAccumulator[k], 0.0f);
}

TEST(OutputStage, WithoutOverlapTheThreeCentreSamplesLieOnTheLine) {
  EngineRig rig;
  rig.set.SetValue(SetParam::Overlap, 0.0f, 0.0);
  std::unique_ptr<AnalysisFrame> frame(RandomFrame(513, 11));
  rig.engine->OverlapAddFrame(frame.get(), false);
  const float* acc = rig.engine->outputAccumulator.data();
  const int S = 512;
  const float a = acc[S / 2 - 2], b = acc[S / 2 + 2];
  // The anchors are samples 254 and 258, and 255 to 257 must divide the step between them into
  // quarters. For q = 2, sample 256 is the midpoint of a and b.
  for (int q = 1; q <= 3; ++q) EXPECT_FLOAT_EQ(acc[S / 2 - 2 + q], a + q * (b - a) * 0.25f) << q;
}

TEST(OutputStage, ResidualsLongerThanTheTransformAreCutToItsBins) {
  EngineRig rig;
  std::unique_ptr<AnalysisFrame> longFrame(RandomFrame(2000, 3));
  std::unique_ptr<AnalysisFrame> cut(RandomFrame(2000, 3));
  // Only the count shrinks; the arrays still hold the same 2000 values as longFrame. Equal output
  // therefore shows that bins from 513 up have no effect.
  cut->residualCount = 513;
  rig.engine->OverlapAddFrame(longFrame.get(), false);
  const std::vector<int16_t> first = rig.engine->outputSamples16;
  // A second engine is needed because the first one's accumulator still holds the tail of its
  // frame, which would mix into the next hop.
  EngineRig again;
  again.engine->OverlapAddFrame(cut.get(), false);
  EXPECT_EQ(first, again.engine->outputSamples16);
}

TEST(OutputDestinations, ThePreviewGetsEveryHopButTheFirst) {
  // The clock and devices are declared before the rig so that they are destroyed after the engine
  // and its player.
  FakePcmClock clock;
  FakePcmOut device(clock);
  FakePcmOut broken(clock);
  EngineRig rig;
  VoiceEngine& e = *rig.engine;
  e.outputFlags = VoiceEngine::kPreviewFlag;
  ASSERT_EQ(e.OpenPreview(std::make_unique<WavePlayer>(&device, &clock)), 0);
  EXPECT_EQ(e.previewEnabled, 1);
  for (int i = 0; i < 5; ++i) {
    std::unique_ptr<AnalysisFrame> f(RandomFrame(513, i));
    e.OverlapAddFrame(f.get(), false);
    // The count is read after call i, counted from 0, so the first call leaves it at 0 and the
    // fifth at 4.
    EXPECT_EQ(e.previewPlayer->written(), i) << i;
  }
  // A device that does not open leaves the preview off.
  broken.failOpen = true;
  EXPECT_NE(e.OpenPreview(std::make_unique<WavePlayer>(&broken, &clock)), 0);
  EXPECT_EQ(e.previewEnabled, 0);
  std::unique_ptr<AnalysisFrame> f(RandomFrame(513, 9));
  e.OverlapAddFrame(f.get(), false);
  // The failed open still replaced the player, so the count is 0 and not the earlier 4, and the
  // hop just made did not reach it.
  EXPECT_EQ(e.previewPlayer->written(), 0);
}

TEST(OutputDestinations, TheNullAlsaDeviceTakesEveryHopButTheFirst) {
  AlsaPcmOut device("null");  // outlives the engine, which stops the player on destruction
  EngineRig rig;
  VoiceEngine& e = *rig.engine;
  e.outputFlags = VoiceEngine::kPreviewFlag;
  if (e.OpenPreview(std::make_unique<WavePlayer>(&device)) != 0) GTEST_SKIP() << "ALSA's null device does not open";
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<AnalysisFrame> f(RandomFrame(513, i));
    e.OverlapAddFrame(f.get(), false);
  }
  EXPECT_EQ(e.previewPlayer->written(), 2);
}

TEST(OutputDestinations, TrackFramesAreStampedWithTheOutputTime) {
  SmsDocument document;
  engine_test::DataDirectory none("");
  ParameterSet set;
  engine_test::ConfigureLikeTheProcessor(set);
  // The flags must be in the set before the engine is built, since the output track already exists
  // when the constructor returns.
  set.SetValue(SetParam::OutputFlags, 4.0f, 0.0);
  VoiceEngine e(&set, &document);
  ASSERT_NE(e.outputTrack, nullptr);
  for (int i = 0; i < 3; ++i) e.OverlapAddFrame(RandomFrame(513, i), true);
  TrackChunk* track = document.GetTrack(0, 0);
  ASSERT_EQ(track, e.outputTrack);
  ASSERT_EQ(track->TotalFrameCount(), 3);
  // Each hop advances the time by 512 / 44100 s, so the stamps are 0, about 0.01161 and about
  // 0.02322.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(track->GetRegion(0)->GetFrame(i)->time, i * 512.0 / 44100.0, 1e-12);
  EXPECT_EQ(track->sampleRate, 22050.0f);
}

TEST(OutputDestinations, SoundOutputsReceiveEachHopOneHopBehind) {
  engine_test::DataDirectory none("");
  ParameterSet set;
  engine_test::ConfigureLikeTheProcessor(set);
  set.SetValue(SetParam::OutputFlags, 1.0f, 0.0);
  set.SetValue(SetParam::SecondOutput, 1.0f, 0.0);
  SoundChunk* sound = nullptr;
  SoundChunk* second = nullptr;
  {
    // The engine fills both pointers through their addresses. It is destroyed at the end of this
    // scope, before the test deletes the sounds, which belong to the test.
    VoiceEngine e(&set, nullptr, &sound, nullptr, &second);
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(second, nullptr);  // made for the second channel as well
    for (int i = 0; i < 3; ++i) {
      std::unique_ptr<AnalysisFrame> f(RandomFrame(513, i));
      e.OverlapAddFrame(f.get(), false);
    }
    // Three calls store two hops of 512, because the first call stores nothing. The second stored
    // hop, samples 512 to 1023, must equal the engine's buffer after the third call.
    EXPECT_EQ(sound->GetSampleCount(), 1024);
    int16_t* data = nullptr;
    sound->GetSoundData(&data, 512, 512, SoundChunk::kBorrow);
    ASSERT_NE(data, nullptr);
    for (int k = 0; k < 512; ++k) ASSERT_EQ(data[k], e.outputSamples16[k]) << k;
  }
  delete sound;
  delete second;
}

}  // namespace
