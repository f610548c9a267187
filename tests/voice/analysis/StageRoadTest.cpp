// The stage road end to end: the analyser with the harmonic model off (id 110 = 0) in each
// pitch source, on sox signals pushed in blocks of 1, 512 and 4096 samples.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/voice/analysis/RealtimeTestSupport.h"

namespace {

using realtime_test::Analyse;
using realtime_test::FramePtr;

constexpr float kWhole = 123456.0f;

// Each signal is made once per synth string and kept for the whole run. The returned reference
// stays valid while others are added, because a std::map does not move its elements.
const std::vector<float>& Signal(const std::string& synth) {
  static std::map<std::string, std::vector<float>> cache;
  auto it = cache.find(synth);
  if (it == cache.end()) it = cache.emplace(synth, realtime_test::Sox(synth)).first;
  return it->second;
}

// The analyser is given a pointer to the parameters, so they are declared first and destroyed
// last. The settings are applied after the pitch source and before the analyser is built, so it is
// constructed with the final values and a setting can override the source.
struct StageRig {
  StageRig(int32_t source, std::vector<std::pair<BlockParam, float>> settings = {}) {
    parameters.timeMode = 1;
    parameters.Set(BlockParam::PitchMode, static_cast<float>(source), kWhole);
    for (auto [id, v] : settings) parameters.Set(id, v, kWhole);
    analyzer = std::make_unique<RealtimeAnalyzer>(realtime_test::kRate, &parameters);
  }
  ParameterBlock parameters;
  std::unique_ptr<RealtimeAnalyzer> analyzer;
};

// Pitch is held in cents relative to 440 Hz, with -FLT_MAX for an unvoiced frame, returned as 0.
// For example, -1200 gives 220 Hz, and 200 Hz is about -1365 cents.
double HzOf(const AnalysisFrame& f) { return f.pitch == -FLT_MAX ? 0.0 : 440.0 * std::exp2(f.pitch / 1200.0); }

// A new rig for each call keeps the tracking state of one run out of the next.
std::vector<FramePtr> Frames(int32_t source, const std::string& synth, int32_t block,
                             std::vector<std::pair<BlockParam, float>> settings = {}) {
  StageRig rig(source, std::move(settings));
  return Analyse(*rig.analyzer, Signal(synth), block);
}

const char* const kSine = "2 sine 200 vol 0.5";
const char* const kSaw = "2 sawtooth 110 vol 0.5";
const char* const kGlide = "2 sine 150-300 vol 0.5";
const char* const kNoise = "2 whitenoise vol 0.1";

// Frames well inside the signal (away from its start and end).
template <typename F>
void ForInnerFrames(const std::vector<FramePtr>& frames, F&& f) {
  // Adding 20 on the left avoids the wrap that size() - 20 would have for short lists. Up to 40
  // frames nothing is visited; of 151 frames, indices 20 to 130 are.
  for (size_t k = 20; k + 20 < frames.size(); ++k) f(*frames[k]);
}

TEST(StageRoad, SteadyTonesAndTheGlideInEveryPitchSource) {
  for (int32_t source : {0, 1, 2}) {
    struct Tone {
      const char* synth;
      double hz;
    };
    for (Tone tone : {Tone{kSine, 200.0}, Tone{kSaw, 110.0}}) {
      const std::vector<FramePtr> frames = Frames(source, tone.synth, 512);
      // A short list would leave the inner loop with little or nothing to check, and the count of
      // misses would then be 0 for the wrong reason.
      ASSERT_GT(frames.size(), 150u);
      int32_t off = 0;
      int32_t n = 0;
      ForInnerFrames(frames, [&](const AnalysisFrame& f) {
        ++n;
        // An unvoiced frame counts as a miss as well, since its 0 Hz lies far outside the 1
        // percent band.
        if (std::fabs(HzOf(f) - tone.hz) > 0.01 * tone.hz) ++off;
      });
      EXPECT_EQ(off, 0) << tone.synth << " source " << source << ": " << off << " of " << n << " frames off";
    }
    const std::vector<FramePtr> glide = Frames(source, kGlide, 512);
    int32_t off = 0;
    ForInnerFrames(glide, [&](const AnalysisFrame& f) {
      // The expected pitch doubles over the two seconds: 150 Hz at the start, about 212 Hz after
      // one second and 300 Hz at the end.
      const double expected = 150.0 * std::exp2(f.time / 2.0);  // sox sweeps '150-300' exponentially
      if (std::fabs(HzOf(f) - expected) > 0.02 * expected) ++off;
    });
    EXPECT_EQ(off, 0) << "glide, source " << source;
  }
}

TEST(StageRoad, NoiseIsUnvoiced) {
  for (int32_t source : {0, 1, 2}) {
    const std::vector<FramePtr> frames = Frames(source, kNoise, 512);
    int32_t voiced = 0;
    for (const FramePtr& f : frames) voiced += HzOf(*f) > 0.0 ? 1 : 0;
    // Up to a twentieth of the frames may be voiced by chance, rounded down: 7 of 150.
    EXPECT_LE(voiced, static_cast<int32_t>(frames.size() / 20)) << "source " << source;
  }
}

TEST(StageRoad, EveryBlockSizeGivesTheSameFrames) {
  for (int32_t source : {0, 1, 2}) {
    for (const char* synth : {kSaw, kNoise}) {
      const std::vector<FramePtr> reference = Frames(source, synth, 512);
      for (int32_t block : {1, 4096}) {
        const std::vector<FramePtr> frames = Frames(source, synth, block);
        ASSERT_EQ(frames.size(), reference.size());
        for (size_t k = 0; k < frames.size(); ++k) {
          ASSERT_EQ(frames[k]->time, reference[k]->time);
          // Comparing the bits is stricter than == for zeros of different sign, and it lets a NaN
          // match an identical NaN.
          ASSERT_EQ(std::memcmp(&frames[k]->pitch, &reference[k]->pitch, sizeof(float)), 0)
              << synth << " source " << source << " block " << block << " frame " << k;
          // Feature values are numbered from 1, and kLastValue is itself included.
          for (int32_t v = 1; v <= FeatureBlock::kLastValue; ++v) {
            const float a = frames[k]->featureBlock->Value(v);
            const float b = reference[k]->featureBlock->Value(v);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof(float)), 0)
                << synth << " source " << source << " block " << block << " frame " << k << " feature " << v << ": "
                << a << " vs " << b;
          }
        }
      }
    }
  }
}

TEST(StageRoad, PitchMarksNarrowTheEstimationRange) {
  StageRig rig(2);
  RealtimeAnalyzer& a = *rig.analyzer;
  const std::vector<float>& x = Signal(kSine);
  // Only the first half of the signal is pushed, and the marks are then read from the live
  // analyser. The callback owns each frame it receives and has to delete it.
  a.PushAndProcess(x.data(), static_cast<int32_t>(x.size() / 2), [](AnalysisFrame* f) { delete f; });
  ASSERT_NEAR(a.pitchMarks->pitch, 200.0f, 2.0f);
  const float p = a.pitchMarks->pitch;
  // The limits follow the measured pitch, not the nominal 200 Hz, so they are compared with p. At
  // exactly 200 the range would be 160 to 240.
  EXPECT_FLOAT_EQ(a.pitchEstimation->minPitch, 0.8f * p);
  EXPECT_FLOAT_EQ(a.pitchEstimation->defaultPitch, p);
  EXPECT_FLOAT_EQ(a.pitchEstimation->maxPitch, 1.2f * p);
}

TEST(StageRoad, EstimationOffGivesEveryFrameTheFixedPitch) {
  // Without the harmonic refinement, which would pull the fixed pitch to the harmonics. In
  // source 2 the marks' own (reset) pitch reaches the frames after the fixed one unless
  // both work on the newest slot, as they do without the mel band stage's longer pipeline.
  for (int32_t source : {1, 2}) {
    // Source 2 runs without the mel bands so that the marks and the fixed pitch meet on the same
    // slot; source 1 covers the longer pipeline.
    const float mel = source == 1 ? 1.0f : 0.0f;
    const std::vector<FramePtr> frames = Frames(source, kSaw, 512,
                                                {{BlockParam::EstimationOn, 0.0f},
                                                 {BlockParam::DefaultPitch, 150.0f},
                                                 {BlockParam::HarmonicRefinement, 0.0f},
                                                 {BlockParam::MelBands, mel}});
    ASSERT_GT(frames.size(), 100u);
    // The frames at both ends are checked too, because a fixed pitch does not depend on how much
    // signal a frame holds.
    for (const FramePtr& f : frames) {
      ASSERT_TRUE(f->Has(FrameContent::Pitch));
      ASSERT_NEAR(HzOf(*f), 150.0, 1e-3) << "source " << source << " at " << f->time;
    }
  }
}

}  // namespace

namespace {

TEST(StageRoad, LookBackPassesKeepTheTrack) {
  StageRig rig(1, {{BlockParam::LookBackEnabled, 1.0f}, {BlockParam::LookBackDepth, 5.0f}});
  // This confirms that the setting reached the estimation stage; without it the test could pass
  // with look-back never switched on.
  ASSERT_EQ(rig.analyzer->pitchEstimation->lookBackEnabled, 1);
  const std::vector<FramePtr> frames = Analyse(*rig.analyzer, Signal(kSaw), 512);
  ASSERT_GT(frames.size(), 150u);
  int32_t off = 0;
  ForInnerFrames(frames, [&](const AnalysisFrame& f) { off += std::fabs(HzOf(f) - 110.0) > 1.1 ? 1 : 0; });
  EXPECT_EQ(off, 0);
  // The flag must be back at 0 after the last block, so no look-back pass is left open.
  EXPECT_EQ(rig.analyzer->pitchEstimation->inLookBack, 0);
}

}  // namespace
