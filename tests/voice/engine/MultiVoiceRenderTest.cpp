// The multi-voice render: two stored voices mix, a track loops in the same pass, frames are
// read on the frame grid and carry the pitch pattern, phases start at the first voiced hop and
// then run on, and the render stops on request or after a hop count.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "tests/voice/engine/EngineRig.h"
#include "voice/engine/MultiVoiceRender.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/Numbers.h"

namespace {

using FC = FrameContent;
constexpr int32_t kHop = 512;
constexpr double kRate = 44100.0;
constexpr double kPeriod = kHop / kRate;  // the engine's and the tracks' frame period

// A track of `frames` frames a frame period apart, each with harmonics of f0 (Hz) at the given
// levels (dB); a pitch of 0 leaves a frame unvoiced (no peaks). The track ends `tail` frame
// periods after its last frame.
std::unique_ptr<TrackChunk> HarmonicTrack(int frames, const std::vector<float>& f0, std::vector<float> levels,
                                          double tail = 1.0) {
  auto track = std::make_unique<TrackChunk>();
  track->sampleRate = 22050.0f;
  track->framePeriod = kPeriod;
  auto* region = new RegionChunk();
  region->uniformSpacing = 0;
  region->duration = (frames - 1 + tail) * kPeriod;
  EXPECT_EQ(track->AddRegion(region, -1), ChunkResult::kOk);
  for (int i = 0; i < frames; ++i) {
    const float hz = f0[static_cast<size_t>(i) % f0.size()];
    auto* f = new AnalysisFrame();
    FrameContentSizes s;
    s.maskLow = LowWord(FC::PeakMagnitudes | FC::PeakFrequencies | FC::Pitch);
    s.peakCount = hz > 0.0f ? static_cast<int32_t>(levels.size()) : 0;
    EXPECT_EQ(f->AllocContent(s, 1), ChunkResult::kOk);
    f->peakCount = s.peakCount;
    for (int k = 0; k < s.peakCount; ++k) {
      f->peakFrequencies[k] = hz * (k + 1);
      f->peakMagnitudes[k] = levels[static_cast<size_t>(k)];
    }
    f->pitch = hz;
    f->time = i * kPeriod;
    EXPECT_EQ(track->AddFrame(f), ChunkResult::kOk);
  }
  return track;
}

// An engine that mixes its output into a sound in memory.
struct RenderRig {
  RenderRig() : data("") {
    engine_test::ConfigureLikeTheProcessor(set);
    set.SetValue(SetParam::OutputFlags, 1.0f, 0.0);
    // Zero padding 8: the sinusoids' main lobes then overlap-add to a level steady within
    // about 2 % from hop to hop (at the live path's padding of 2 it swings by half).
    set.SetValue(SetParam::ZeroPadFactor, 8.0f, 0.0);
    engine = std::make_unique<VoiceEngine>(&set, nullptr, &sound);
  }
  ~RenderRig() {
    engine.reset();
    delete sound;
  }
  std::vector<int16_t> Output() {
    std::vector<int16_t> out(static_cast<size_t>(sound->GetSampleCount()));
    int16_t* samples = nullptr;
    if (!out.empty() &&
        sound->GetSoundData(&samples, static_cast<int>(out.size()), 0, SoundChunk::kBorrow) == SoundResult::kOk)
      std::copy(samples, samples + out.size(), out.begin());
    return out;
  }
  engine_test::DataDirectory data;
  ParameterSet set;
  SoundChunk* sound = nullptr;
  std::unique_ptr<VoiceEngine> engine;
};

// Amplitude of the component at f (Hz) over the samples (a single-bin Fourier sum).
double AmplitudeAt(const std::vector<int16_t>& x, size_t from, double f) {
  double re = 0.0;
  double im = 0.0;
  for (size_t n = from; n < x.size(); ++n) {
    re += x[n] * std::cos(2.0 * kPi * f * n / kRate);
    im -= x[n] * std::sin(2.0 * kPi * f * n / kRate);
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(x.size() - from);
}

TEST(MultiVoiceRender, TwoStoredVoicesMixIntoTheSumOfEachAlone) {
  // 200 Hz with two harmonics and 330 Hz alone, 40 hops each. 27 hops of frames: the
  // tracks loop while the render goes on.
  auto a = HarmonicTrack(27, {200.0f}, {-20.0f, -26.0f});
  auto b = HarmonicTrack(27, {330.0f}, {-20.0f});
  TrackChunk* tracks[] = {a.get(), b.get()};
  ParameterSet pa;
  ParameterSet pb;
  std::vector<int16_t> outputs[3];
  const VoiceSource both[] = {{tracks, &pa, 0}, {tracks, &pb, 1}};
  const struct {
    const VoiceSource* sources;
    int32_t count;
  } renders[] = {{both, 1}, {both + 1, 1}, {both, 2}};
  for (int r = 0; r < 3; ++r) {
    RenderRig rig;
    EXPECT_EQ(rig.engine->RenderVoices(renders[r].count, renders[r].sources, 40, nullptr), 40);
    outputs[r] = rig.Output();
    ASSERT_EQ(outputs[r].size(), 39u * kHop);  // the first hop goes nowhere
  }
  for (size_t n = 0; n < outputs[2].size(); ++n)
    ASSERT_NEAR(outputs[2][n], outputs[0][n] + outputs[1][n], 2) << n;
  // After the first frame has faded in: each voice's partials at their levels (-20 dB is
  // 3276.8, -26 dB is 1642.3), and nothing of the other voice.
  const size_t from = 2 * kHop;
  const struct {
    int output;
    double hz;
    double expected;
  } partials[] = {{0, 200.0, 3276.8}, {0, 400.0, 1642.3}, {0, 330.0, 0.0},
                  {1, 330.0, 3276.8}, {1, 200.0, 0.0},    {2, 200.0, 3276.8},
                  {2, 400.0, 1642.3}, {2, 330.0, 3276.8}};
  for (const auto& p : partials)
    EXPECT_NEAR(AmplitudeAt(outputs[p.output], from, p.hz), p.expected, 0.05 * 3276.8) << p.output << " " << p.hz;
  // The single partial runs on without a seam from hop to hop (across the loop too): what
  // is left after taking out the best 330 Hz sinusoid stays within 5 % of it.
  {
    const std::vector<int16_t>& x = outputs[1];
    double re = 0.0;
    double im = 0.0;
    for (size_t n = from; n < x.size(); ++n) {
      re += x[n] * std::cos(2.0 * kPi * 330.0 * n / kRate);
      im += x[n] * std::sin(2.0 * kPi * 330.0 * n / kRate);
    }
    const double scale = 2.0 / static_cast<double>(x.size() - from);
    double left = 0.0;
    for (size_t n = from; n < x.size(); ++n) {
      const double w = 2.0 * kPi * 330.0 * n / kRate;
      const double fit = scale * (re * std::cos(w) + im * std::sin(w));
      left = std::max(left, std::fabs(x[n] - fit));
    }
    EXPECT_LT(left, 0.05 * scale * std::hypot(re, im));
  }
}

TEST(MultiVoiceRender, AVoiceWhoseTrackEndsRestartsAtZeroInTheSamePass) {
  // Frames at 0 .. 4 periods with pitches 100, 200, ..., 500 Hz; the track ends at 4.5.
  auto track = HarmonicTrack(5, {100.0f, 200.0f, 300.0f, 400.0f, 500.0f}, {-20.0f}, 0.5);
  ASSERT_NEAR(track->endTime, 4.5 * kPeriod, 1e-12);
  TrackChunk* tracks[] = {track.get()};
  ParameterSet voice;
  RenderRig rig;
  RenderVoiceState state(VoiceSource{tracks, &voice, 0}, rig.engine->framePeriod);
  const float expected[] = {100, 200, 300, 400, 500, 100, 200};
  for (int pass = 1; pass <= 7; ++pass) {
    rig.engine->ReadVoiceFrames(1, &state, pass);
    EXPECT_FLOAT_EQ(state.frame->pitch, expected[pass - 1]) << pass;
    EXPECT_NEAR(state.frame->time, pass == 6 ? 0.0 : state.time, 1e-12) << pass;
    rig.engine->AdvanceVoices(1, &state);
  }
}

TEST(MultiVoiceRender, TheFrameGridSnapsTheReadTimeButNotTheVoicesTime) {
  // Pitch 100 Hz at frame 2 and 300 Hz at frame 3: 2.4 periods reads frame 2 with envelope 85
  // on, and a pitch between the two without it.
  auto track = HarmonicTrack(5, {100.0f, 100.0f, 100.0f, 300.0f, 300.0f}, {-20.0f});
  TrackChunk* tracks[] = {track.get()};
  RenderRig rig;
  for (float snap : {1.0f, 0.0f}) {
    ParameterSet voice;
    voice.SetValue(SetParam::SnapToFrames, snap, Envelope::kWholeEnvelope);
    RenderVoiceState state(VoiceSource{tracks, &voice, 0}, rig.engine->framePeriod);
    state.time = 2.4 * kPeriod;
    rig.engine->ReadVoiceFrames(1, &state, 1);
    EXPECT_DOUBLE_EQ(state.time, 2.4 * kPeriod);
    if (snap != 0.0f) {
      EXPECT_NEAR(state.frame->time, 2.0 * kPeriod, 1e-12);
      EXPECT_FLOAT_EQ(state.frame->pitch, 100.0f);
    } else {
      EXPECT_NEAR(state.frame->time, 2.4 * kPeriod, 1e-12);
      EXPECT_GT(state.frame->pitch, 100.5f);
      EXPECT_LT(state.frame->pitch, 299.5f);
    }
  }
}

TEST(MultiVoiceRender, ThePitchPatternActsOnlyWhenTheVoiceMovesAtAnotherSpeed) {
  // Steady state: entry 1 is 1.001004, entry 2 is 1.005472.
  auto track = HarmonicTrack(5, {200.0f}, {-20.0f});
  TrackChunk* tracks[] = {track.get()};
  RenderRig rig;
  ParameterSet voice;
  const struct {
    double period;
    int pass;
    double factor;
  } cases[] = {{2.0 * kHop / kRate, 1, 1.001004}, {2.0 * kHop / kRate, 2, 1.005472}, {kHop / kRate, 1, 1.0}};
  for (const auto& c : cases) {
    RenderVoiceState state(VoiceSource{tracks, &voice, 0}, rig.engine->framePeriod);
    state.period = c.period;
    rig.engine->ReadVoiceFrames(1, &state, c.pass);
    EXPECT_NEAR(state.frame->pitch, 200.0 * c.factor, 1e-3) << c.pass;
  }
}

TEST(MultiVoiceRender, PhasesStartAtTheFirstVoicedHopAndRunOnSmoothly) {
  // Two unvoiced frames, then 200 Hz. With the phase envelopes at their defaults (a split at
  // 2000 Hz, the low curve at pi) a harmonic at 200 Hz starts at pi + 2 pi f c, c the output
  // clock; each later hop adds 2 pi f H / rate.
  auto track = HarmonicTrack(12, {0.0f, 0.0f, 200.0f, 200.0f, 200.0f, 200.0f, 200.0f, 200.0f, 200.0f, 200.0f,
                                  200.0f, 200.0f},
                             {-20.0f});
  TrackChunk* tracks[] = {track.get()};
  ParameterSet voice;
  RenderRig rig;
  VoiceEngine& e = *rig.engine;
  RenderVoiceState state(VoiceSource{tracks, &voice, 0}, e.framePeriod);
  auto wrap = [](double p) { return p - std::floor(p / (2.0 * kPi)) * 2.0 * kPi; };
  for (int pass = 1; pass <= 8; ++pass) {
    e.ReadVoiceFrames(1, &state, pass);
    const double c = e.outputPosition / kRate;
    e.RenderVoiceHop(1, &state);
    if (pass <= 2) {
      EXPECT_EQ(state.grainStart, -1.0);
    } else {
      ASSERT_TRUE(state.frame->Has(FC::PeakPhases));
      const double expected = wrap(kPi + 2.0 * kPi * 200.0 * c);
      EXPECT_NEAR(std::remainder(state.frame->peakPhases[0] - expected, 2.0 * kPi), 0.0, 1e-3) << pass;
      // The grain is one period of the voice, from the first voiced hop's clock on.
      EXPECT_NEAR(state.grainEnd - state.grainStart, 1.0 / 200.0, 1e-9) << pass;
      EXPECT_GE(state.grainStart, 2 * kHop / kRate - 1e-12) << pass;
    }
    e.AdvanceVoices(1, &state);
  }
}

TEST(MultiVoiceRender, ARunningRenderEndsAfterTheCurrentHopOnAStopRequest) {
  auto a = HarmonicTrack(8, {200.0f}, {-20.0f});
  auto b = HarmonicTrack(5, {330.0f}, {-20.0f});
  TrackChunk* tracks[] = {a.get(), b.get()};
  ParameterSet pa;
  ParameterSet pb;
  const VoiceSource sources[] = {{tracks, &pa, 0}, {tracks, &pb, 1}};
  {
    // Without a limit the render runs until another thread asks it to stop; it ends on a
    // whole hop.
    RenderRig rig;
    std::atomic<bool> stop{false};
    int32_t hops = 0;
    std::thread render([&] { hops = rig.engine->RenderVoices(2, sources, 0, &stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stop.store(true);
    render.join();
    EXPECT_GT(hops, 0);
    EXPECT_EQ(rig.engine->outputPosition, hops * kHop);
    EXPECT_EQ(rig.engine->frameCounter, hops);
    EXPECT_EQ(rig.sound->GetSampleCount(), (hops - 1) * kHop);
  }
  {
    // A request made before the start renders nothing; a hop limit renders that many hops.
    RenderRig rig;
    std::atomic<bool> stop{true};
    EXPECT_EQ(rig.engine->RenderVoices(2, sources, 0, &stop), 0);
    EXPECT_EQ(rig.engine->outputPosition, 0);
    stop.store(false);
    EXPECT_EQ(rig.engine->RenderVoices(2, sources, 7, &stop), 7);
    EXPECT_EQ(rig.engine->outputPosition, 7 * kHop);
  }
}

}  // namespace
