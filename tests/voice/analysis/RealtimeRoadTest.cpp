// The analysis road end to end: sox signals pushed block by block as the voice processor
// pushes them, the finished frames checked against the signals' known pitch, harmonics and
// levels, and against each other across block sizes.
#include <gtest/gtest.h>

#include <algorithm>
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
using realtime_test::Rig;

double CentsOf(double hz) { return 1200.0 * std::log2(hz / 440.0); }
double HzOf(float cents) { return 440.0 * std::exp2(cents / 1200.0); }

const std::vector<float>& Signal(const std::string& synth) {
  static std::map<std::string, std::vector<float>> cache;
  auto it = cache.find(synth);
  if (it == cache.end()) it = cache.emplace(synth, realtime_test::Sox(synth)).first;
  return it->second;
}

std::vector<FramePtr> Frames(const std::string& synth, int32_t block = 512) {
  Rig rig;
  return Analyse(*rig.analyzer, Signal(synth), block);
}

template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Everything a finished frame carries on this road, compared bit for bit.
void ExpectSameFrame(const AnalysisFrame& a, const AnalysisFrame& b, const std::string& where) {
  ASSERT_EQ(a.time, b.time) << where;
  ASSERT_EQ(a.contentMask, b.contentMask) << where;
  ASSERT_EQ(std::memcmp(&a.pitch, &b.pitch, sizeof(float)), 0) << where;
  ASSERT_EQ(a.peakCount, b.peakCount) << where;
  ASSERT_TRUE(SameBits(a.peakFrequencies, b.peakFrequencies)) << where;
  ASSERT_TRUE(SameBits(a.peakMagnitudes, b.peakMagnitudes)) << where;
  ASSERT_TRUE(SameBits(a.peakPhases, b.peakPhases)) << where;
  ASSERT_TRUE(SameBits(a.residualMagnitudes, b.residualMagnitudes)) << where;
  ASSERT_TRUE(SameBits(a.residualPhases, b.residualPhases)) << where;
  ASSERT_EQ(std::memcmp(a.featureBlock.get(), b.featureBlock.get(), sizeof(FeatureBlock)), 0) << where;
  ASSERT_EQ(std::memcmp(a.voiceTypeWeights.get(), b.voiceTypeWeights.get(), sizeof(VoiceTypeWeights)), 0) << where;
}

const char* const kSignals[] = {"3 sine 200 vol 0.5", "3 sawtooth 110 vol 0.5", "3 whitenoise vol 0.1",
                                "3 sine 150-300 vol 0.5"};

TEST(RealtimeRoad, EveryBlockSizeGivesTheSameFrames) {
  for (const char* synth : kSignals) {
    const std::vector<FramePtr> reference = Frames(synth, 512);
    ASSERT_GT(reference.size(), 250u) << synth;
    for (int32_t block : {1, 64, 4096, 30000}) {
      const std::vector<FramePtr> frames = Frames(synth, block);
      ASSERT_EQ(frames.size(), reference.size()) << synth << " in blocks of " << block;
      for (size_t k = 0; k < frames.size(); ++k) {
        ExpectSameFrame(*frames[k], *reference[k], std::string(synth) + " block " + std::to_string(block) +
                                                       " frame " + std::to_string(k));
      }
    }
  }
}

TEST(RealtimeRoad, FramesComeOutOneHopApartFromTheSixthStep) {
  Rig rig;
  RealtimeAnalyzer& a = *rig.analyzer;
  const std::vector<float>& x = Signal(kSignals[0]);
  a.PushSamples(x.data(), 6 * 512 + 1624);
  int32_t steps = 0;
  std::vector<FramePtr> frames;
  while (a.Process() == 0) {
    ++steps;
    if (a.finishedFrame != nullptr) {
      if (frames.empty()) {
        EXPECT_EQ(steps, 6);
      }
      frames.emplace_back(a.TakeFinishedFrame());
    }
  }
  ASSERT_EQ(steps, 7);
  ASSERT_EQ(frames.size(), 2u);
  const std::vector<FramePtr> all = Frames(kSignals[0]);
  for (size_t k = 0; k < all.size(); ++k) EXPECT_NEAR(all[k]->time, k * 512.0 / 44100.0, 1e-9) << k;
  // The frames still in the pipeline at the end: five, plus the hops the last segment lacks.
  EXPECT_EQ(all.size(), (x.size() - 1624) / 512 + 1 - 5);
}

struct Tone {
  const char* synth;
  double f0;
};

TEST(RealtimeRoad, SteadyTonesArePitchedWithinFiveCents) {
  for (const Tone& tone : {Tone{kSignals[0], 200.0}, Tone{kSignals[1], 110.0}}) {
    const std::vector<FramePtr> frames = Frames(tone.synth);
    // Frames whose segment reaches before the signal's start see its onset.
    for (size_t k = 4; k + 1 < frames.size(); ++k) {
      const AnalysisFrame& f = *frames[k];
      ASSERT_TRUE(f.HasAll(FrameContent::Pitch | FrameContent::PitchInCents)) << k;
      ASSERT_NEAR(f.pitch, CentsOf(tone.f0), 5.0) << tone.synth << " frame " << k;
    }
  }
}

TEST(RealtimeRoad, NoiseIsUnvoicedWithTheUnvoicedMarks) {
  const std::vector<FramePtr> frames = Frames(kSignals[2]);
  size_t unvoiced = 0;
  for (const FramePtr& f : frames) {
    if (f->pitch != -FLT_MAX) continue;
    ++unvoiced;
    EXPECT_TRUE(f->HasAll(FrameContent::Pitch | FrameContent::PitchInCents));
    EXPECT_FALSE(f->Has(FrameContent::Peaks));
    // The unvoiced residual: every fourth bin of the 2049-sample analysis, 513 points.
    ASSERT_TRUE(f->HasAll(FrameContent::Residual));
    EXPECT_EQ(f->residualCount, 513);
    EXPECT_EQ(f->residualPhases.front(), 0.0f);
    EXPECT_EQ(f->residualPhases.back(), 0.0f);
  }
  EXPECT_GE(unvoiced * 100, frames.size() * 95) << unvoiced << " of " << frames.size();
}

TEST(RealtimeRoad, HarmonicCountFollowsThePitch) {
  for (const char* synth : {kSignals[0], kSignals[1], kSignals[3]}) {
    const std::vector<FramePtr> frames = Frames(synth);
    for (size_t k = 4; k < frames.size(); ++k) {
      const AnalysisFrame& f = *frames[k];
      if (f.pitch == -FLT_MAX) continue;
      const double f0 = HzOf(f.pitch);
      ASSERT_TRUE(f.HasAll(FrameContent::Peaks));
      // The count is fixed by the head frame's pitch before conversion to cents.
      const int32_t expected = std::min(static_cast<int32_t>(22050.0 / f0), 600);
      EXPECT_NEAR(f.peakCount, expected, 1) << synth << " frame " << k;
      EXPECT_EQ(f.residualCount, 513);
      EXPECT_TRUE(f.Has(FrameContent::SpectralShape));
    }
  }
}

TEST(RealtimeRoad, SawtoothHarmonicsFallAsOneOverK) {
  const std::vector<FramePtr> frames = Frames(kSignals[1]);
  const AnalysisFrame& f = *frames[frames.size() / 2];
  ASSERT_GE(f.peakCount, 10);
  for (int32_t k = 1; k <= 10; ++k) {
    EXPECT_NEAR(f.peakFrequencies[static_cast<size_t>(k - 1)], 110.0 * k, 2.0) << k;
    const double relative = f.peakMagnitudes[static_cast<size_t>(k - 1)] - f.peakMagnitudes[0];
    EXPECT_NEAR(relative, -20.0 * std::log10(k), 1.0) << "harmonic " << k;
  }
}

TEST(RealtimeRoad, GlideIsFollowed) {
  const std::vector<FramePtr> frames = Frames(kSignals[3]);
  for (size_t k = 4; k + 1 < frames.size(); ++k) {
    const double t = frames[k]->time;
    const double expected = 150.0 * std::exp2(t / 3.0);  // sox sweeps '150-300' exponentially
    ASSERT_NE(frames[k]->pitch, -FLT_MAX) << k;
    EXPECT_NEAR(frames[k]->pitch, CentsOf(expected), 15.0) << "frame " << k;
  }
}

TEST(RealtimeRoad, EveryFrameCarriesWaveformMeasuresAndWeights) {
  for (const char* synth : kSignals) {
    for (const FramePtr& f : Frames(synth)) {
      ASSERT_TRUE(f->HasAll(FrameContent::FeatureBlock | FrameContent::VoiceTypeWeights)) << synth;
      for (float w : f->voiceTypeWeights->weights) {
        ASSERT_GE(w, 0.0f);
        ASSERT_LE(w, 1.1f);
      }
    }
  }
  // A sine of amplitude 16384: level 20 log10(A^2 / 2 / 32768^2) and mean square A^2 / 2,
  // within what the few periods in each window leave over, and voiced weights.
  const std::vector<FramePtr> sine = Frames(kSignals[0]);
  const AnalysisFrame& f = *sine[sine.size() / 2];
  EXPECT_NEAR(f.featureBlock->Value(6), 20.0 * std::log10(0.125), 0.5);
  EXPECT_NEAR(f.featureBlock->Value(3), 16384.0 * 16384.0 / 2.0, 0.05 * 16384.0 * 16384.0 / 2.0);
  EXPECT_GT(f.voiceTypeWeights->weights[1], 0.0f);
}

TEST(RealtimeRoad, DigitalSilenceIsQuiet) {
  const std::vector<FramePtr> frames = Frames("2 sine 200 vol 0");
  ASSERT_FALSE(frames.empty());
  // Worked from the breakpoints: level -500 dB, no crossings, no pitch, no level change.
  const float expected[] = {0.1f / 3.0f, 0.0f, 0.09f, 0.2f * (1.0f - 0.1f / 3.0f - 0.09f), 0.0f, 0.0f, 0.9f};
  for (size_t k = 3; k < frames.size(); ++k) {
    const AnalysisFrame& f = *frames[k];
    EXPECT_EQ(f.pitch, -FLT_MAX);
    EXPECT_EQ(f.featureBlock->Value(6), -500.0f);
    EXPECT_EQ(f.featureBlock->Value(3), 0.0f);
    EXPECT_EQ(f.featureBlock->Value(9), 0.0f);
    for (int32_t i = 0; i < 7; ++i) EXPECT_NEAR(f.voiceTypeWeights->weights[i], expected[i], 1e-6) << "weight " << i;
  }
}

// With the harmonic template on, the newest slot holds no picked peaks on this road: each
// frame's pitch-class profile is taken from the harmonics measured for it. Bin 3 * class +
// sub-bin, class 0 that of 440 Hz and sub-bin b holding tones b/3 semitone sharp of the
// class. A 110 Hz sawtooth is A in tune: bin 0, tuning 0. 200 Hz lies 1365.0 cents below
// 440 Hz, 35.0 cents sharp of G (class 10): bin 31, tuning +35.0. Everything else the frames
// carry stays as without the template. (sox's sawtooth is not band-limited: its folded
// partials pull the measured harmonics by a few cents.)
TEST(RealtimeRoad, PitchClassProfileComesFromTheMeasuredHarmonics) {
  struct Case {
    const char* synth;
    size_t loudestBin;
    double tuningCents;
    double tuningTolerance;
  };
  for (const Case& c : {Case{"0.6 sawtooth 110 vol 0.5", 0, 0.0, 8.0}, Case{"0.6 sine 200 vol 0.5", 31, 35.0, 2.0}}) {
    ParameterBlock parameters;
    realtime_test::ConfigureLikeTheProcessor(parameters, 512);
    parameters.Set(BlockParam::PitchClassProfile, 1.0f, 123456.0f);
    RealtimeAnalyzer analyzer(realtime_test::kRate, &parameters);
    std::vector<FramePtr> profiled = Analyse(analyzer, Signal(c.synth), 512);
    const std::vector<FramePtr> plain = Frames(c.synth);
    ASSERT_EQ(profiled.size(), plain.size()) << c.synth;
    size_t voiced = 0;
    for (size_t k = 0; k < profiled.size(); ++k) {
      AnalysisFrame& f = *profiled[k];
      ASSERT_TRUE(f.Has(FrameContent::ArrayA)) << k;
      ASSERT_EQ(f.arrayACount, 36);
      const auto loudest = std::max_element(f.arrayA.begin(), f.arrayA.end());
      if (f.pitch == -FLT_MAX) {
        EXPECT_EQ(*loudest, 0.0f) << c.synth << " frame " << k;
      } else if (k >= 4) {
        ++voiced;
        EXPECT_EQ(*loudest, 1.0f) << c.synth << " frame " << k;
        EXPECT_EQ(static_cast<size_t>(loudest - f.arrayA.begin()), c.loudestBin) << c.synth << " frame " << k;
        EXPECT_NEAR(f.tuningOffset, c.tuningCents, c.tuningTolerance) << c.synth << " frame " << k;
      }
      f.contentMask &= ~FrameContent::ArrayA;
      ExpectSameFrame(f, *plain[k], std::string(c.synth) + " frame " + std::to_string(k));
    }
    EXPECT_GE(voiced, profiled.size() - 6) << c.synth;
  }
}

}  // namespace
