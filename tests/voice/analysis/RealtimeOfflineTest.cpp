// The analyser's offline drivers: 16-bit input, the analysis of a whole sound into a track
// and the phase realignment of an analysed track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "tests/voice/analysis/RealtimeTestSupport.h"
#include "tests/voice/model/SoundTestSupport.h"
#include "voice/engine/TrackPhaseAlignment.h"
#include "voice/model/GenericTrack.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ParameterSet.h"
#include "voice/base/Numbers.h"

namespace {

using realtime_test::Rig;

TEST(RealtimeOffline, PushSamples16EqualsPushSamplesOfTheSameValues) {
  // Blocks below, at and above the conversion buffer's 1024 samples.
  const int32_t sizes[] = {1, 7, 509, 1024, 1500, 3, 4099};
  Rig a;
  Rig b;
  int32_t value = -32768;
  for (int32_t n : sizes) {
    std::vector<int16_t> s16(static_cast<size_t>(n));
    std::vector<float> f(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      s16[static_cast<size_t>(i)] = static_cast<int16_t>(value);
      f[static_cast<size_t>(i)] = static_cast<float>(value);
      value = value >= 32767 - 97 ? -32768 : value + 97;
    }
    EXPECT_EQ(a.analyzer->PushSamples16(s16.data(), n), 0);
    EXPECT_EQ(b.analyzer->PushSamples(f.data(), n), 0);
    EXPECT_EQ(a.analyzer->writePosition, b.analyzer->writePosition) << n;
    EXPECT_EQ(a.analyzer->inputTime, b.analyzer->inputTime) << n;
  }
  EXPECT_EQ(a.analyzer->inputRing, b.analyzer->inputRing);
  EXPECT_EQ(a.analyzer->conversionCapacity, 4099);

  // Empty calls push nothing.
  const int16_t one = 5;
  const RealtimeAnalyzer& r = *a.analyzer;
  const int32_t position = r.writePosition;
  const double time = r.inputTime;
  EXPECT_EQ(a.analyzer->PushSamples16(nullptr, 10), 0);
  EXPECT_EQ(a.analyzer->PushSamples16(&one, 0), 0);
  EXPECT_EQ(a.analyzer->PushSamples16(&one, -3), 0);
  EXPECT_EQ(r.writePosition, position);
  EXPECT_EQ(r.inputTime, time);
}

// A 0.5 s sawtooth at 220 Hz made by sox, rounded to 16 bits.
std::vector<int16_t> Sawtooth() {
  const std::vector<float> x = realtime_test::Sox("0.5 sawtooth 220 vol 0.5");
  std::vector<int16_t> s(x.size());
  for (size_t i = 0; i < x.size(); ++i) s[i] = static_cast<int16_t>(std::lround(std::clamp(x[i], -32768.0f, 32767.0f)));
  return s;
}

TrackChunk* OnlyTrack(const SmsDocument& document) {
  if (document.GetGenericTrackCount() != 1) return nullptr;
  GenericTrack* generic = document.GetGenericTrack(0);
  return generic->GetTrackCount() == 1 ? generic->GetTrack(0) : nullptr;
}

TEST(RealtimeOffline, AnalyzeSoundMakesOneRegionOfFramesAtTheHop) {
  const std::vector<int16_t> samples = Sawtooth();
  const auto count = static_cast<int32_t>(samples.size());
  ASSERT_EQ(count, 22050);

  Rig soundRig;
  SoundChunk sound;
  ASSERT_EQ(sound.AppendSamples16(samples.data(), count), SoundResult::kOk);
  sound.SetSampleRate(realtime_test::kRate);
  SmsDocument fromSound;
  testing::internal::CaptureStderr();
  soundRig.analyzer->AnalyzeSound(&sound, &fromSound, 1, nullptr);
  const std::string log = testing::internal::GetCapturedStderr();

  // The same samples from a sound file, read block by block.
  testsupport::TempFolder dir;
  const std::string path = dir / "saw.wav";
  ASSERT_TRUE(soundtest::WriteSoundFile(path, kFileFormatWave, 1, 16, realtime_test::kRate, samples.data(), count));
  SoundChunk file(path.c_str());
  ASSERT_EQ(file.OpenForRead(0), SoundResult::kOk);
  Rig fileRig;
  SmsDocument fromFile;
  fileRig.analyzer->AnalyzeSound(&file, &fromFile, 0, nullptr);

  Rig sourceRig;
  std::vector<float> floats(samples.begin(), samples.end());
  const FloatSource source{floats.data(), count, realtime_test::kRate};
  SmsDocument fromSource;
  sourceRig.analyzer->AnalyzeSound(nullptr, &fromSource, 0, &source);

  // Every fifth percentage once, each followed by a blank.
  std::string expectedLog;
  for (int p = 0; p <= 100; p += 5) expectedLog += std::to_string(p) + "% ";
  EXPECT_EQ(log, expectedLog);

  ASSERT_EQ(fromSound.GetGenericTrack(0)->layout, 1);
  TrackChunk* track = OnlyTrack(fromSound);
  TrackChunk* other = OnlyTrack(fromSource);
  TrackChunk* third = OnlyTrack(fromFile);
  ASSERT_NE(track, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(third, nullptr);
  // The document keeps the track; the analyser lets go of it, flushing at the sound's end.
  EXPECT_EQ(soundRig.analyzer->track, nullptr);
  EXPECT_EQ(soundRig.analyzer->flushing, 1);
  const double period = 512.0 / 44100.0;
  EXPECT_EQ(track->sampleRate, 22050.0f);
  EXPECT_EQ(track->zeroPadFactor, 4.0f);  // id 87 under the spectral-subtraction mode 4
  EXPECT_NEAR(track->framePeriod, period, 1e-15);
  EXPECT_EQ(track->windowType, 10);        // id 89
  EXPECT_EQ(soundRig.parameters.timeMode, 2);
  EXPECT_NEAR(soundRig.parameters.duration, 0.5, 1e-12);
  ASSERT_EQ(track->GetRegionCount(), 1);
  ASSERT_EQ(other->GetRegionCount(), 1);
  ASSERT_EQ(third->GetRegionCount(), 1);

  // The selection ends on the last sample; frames come until their time plus a period
  // reaches its length.
  const double selected = (count - 1) / 44100.0 - 1e-8;
  const auto expectedFrames = static_cast<int32_t>(std::ceil(selected / period));
  const RegionChunk& region = *track->GetRegion(0);
  const RegionChunk& otherRegion = *other->GetRegion(0);
  const RegionChunk& fileRegion = *third->GetRegion(0);
  ASSERT_EQ(region.GetFrameCount(), expectedFrames);
  ASSERT_EQ(otherRegion.GetFrameCount(), expectedFrames);
  ASSERT_EQ(fileRegion.GetFrameCount(), expectedFrames);
  EXPECT_NEAR(region.duration, (expectedFrames - 1) * period + period, 1e-9);

  int32_t voiced = 0;
  for (int32_t i = 0; i < expectedFrames; ++i) {
    const AnalysisFrame& f = *region.GetFrame(i);
    const AnalysisFrame& g = *otherRegion.GetFrame(i);
    EXPECT_NEAR(f.time, i * period, 1e-9) << i;
    const double hz = f.GetPitchHz();
    // The sound's edges are cut by silence; inside it the pitch is the sawtooth's.
    if (hz > 0.0) {
      ++voiced;
      if (f.time > 0.05 && f.time < 0.45) {
        EXPECT_NEAR(hz, 220.0, 2.2) << i;
      }
    }
    // Every road gives the same frame.
    for (const AnalysisFrame* h : {&g, static_cast<const AnalysisFrame*>(fileRegion.GetFrame(i))}) {
      EXPECT_EQ(f.time, h->time) << i;
      EXPECT_EQ(f.contentMask, h->contentMask) << i;
      EXPECT_EQ(f.pitch, h->pitch) << i;
      ASSERT_EQ(f.peakCount, h->peakCount) << i;
      EXPECT_EQ(f.peakFrequencies, h->peakFrequencies) << i;
      EXPECT_EQ(f.peakMagnitudes, h->peakMagnitudes) << i;
      EXPECT_EQ(f.peakPhases, h->peakPhases) << i;
    }
  }
  EXPECT_GE(voiced, expectedFrames * 3 / 4);
}

// A file sound whose reads fail (its file closed after opening) hands over the buffers it
// allocated anyway: they are freed (the leak checker of the sanitizer build sees any left),
// and the blocks go in as silence, so the frames keep their times and carry no pitch.
TEST(RealtimeOffline, AnalyzeSoundOfAnUnreadableFileAnalysesSilence) {
  const std::vector<int16_t> samples = Sawtooth();
  const auto count = static_cast<int32_t>(samples.size());
  testsupport::TempFolder dir;
  const std::string path = dir / "saw.wav";
  ASSERT_TRUE(soundtest::WriteSoundFile(path, kFileFormatWave, 1, 16, realtime_test::kRate, samples.data(), count));
  SoundChunk file(path.c_str());
  ASSERT_EQ(file.OpenForRead(0), SoundResult::kOk);
  ASSERT_EQ(file.Close(), SoundResult::kOk);
  ASSERT_EQ(file.GetSampleCount(), count);

  Rig rig;
  SmsDocument document;
  rig.analyzer->AnalyzeSound(&file, &document, 0, nullptr);
  TrackChunk* track = OnlyTrack(document);
  ASSERT_NE(track, nullptr);
  ASSERT_EQ(track->GetRegionCount(), 1);
  const RegionChunk& region = *track->GetRegion(0);
  const double period = 512.0 / 44100.0;
  const auto expectedFrames = static_cast<int32_t>(std::ceil(((count - 1) / 44100.0 - 1e-8) / period));
  ASSERT_EQ(region.GetFrameCount(), expectedFrames);
  for (int32_t i = 0; i < expectedFrames; ++i) {
    EXPECT_NEAR(region.GetFrame(i)->time, i * period, 1e-9) << i;
    EXPECT_LE(region.GetFrame(i)->GetPitchHz(), 0.0) << i;
  }
}

TEST(RealtimeOffline, AnalyzeSoundWithoutMaterialReturnsAtOnce) {
  Rig rig;
  SmsDocument document;
  rig.analyzer->AnalyzeSound(nullptr, &document, 0, nullptr);
  const FloatSource noSamples{nullptr, 100, 44100};
  rig.analyzer->AnalyzeSound(nullptr, &document, 0, &noSamples);
  const float one = 1.0f;
  const FloatSource empty{&one, 0, 44100};
  rig.analyzer->AnalyzeSound(nullptr, &document, 0, &empty);
  SoundChunk silent;
  rig.analyzer->AnalyzeSound(&silent, &document, 0, nullptr);
  EXPECT_EQ(document.GetGenericTrackCount(), 0);
  EXPECT_EQ(rig.analyzer->track, nullptr);
  EXPECT_EQ(rig.parameters.timeMode, 1);
}

TEST(RealtimeOffline, AnalyzeSoundOfOneSampleOrWithoutARateEnds) {
  // One sample: the selection stays inside the sound and is empty, so the analysis ends
  // before a frame is out. No rate: the analyser's is taken.
  Rig rig;
  const float one[] = {1000.0f, 0.0f};
  const FloatSource single{one, 1, 44100};
  SmsDocument document;
  rig.analyzer->AnalyzeSound(nullptr, &document, 0, &single);
  ASSERT_NE(OnlyTrack(document), nullptr);
  EXPECT_EQ(OnlyTrack(document)->GetRegion(0)->GetFrameCount(), 0);

  Rig noRate;
  std::vector<float> x(4410, 0.0f);
  const FloatSource rateless{x.data(), 4410, 0};
  SmsDocument second;
  noRate.analyzer->AnalyzeSound(nullptr, &second, 0, &rateless);
  ASSERT_NE(OnlyTrack(second), nullptr);
  EXPECT_EQ(OnlyTrack(second)->sampleRate, 22050.0f);
  EXPECT_EQ(OnlyTrack(second)->GetRegion(0)->GetFrameCount(), static_cast<int32_t>(std::ceil((4409 / 44100.0 - 1e-8) / (512 / 44100.0))));
}

// A voiced frame whose harmonics are one pulse delayed by phi radians of the fundamental:
// harmonic k has phase (k + 1) phi.
AnalysisFrame* PulseFrame(double time, float pitch, int32_t harmonics, double phi) {
  auto* f = new AnalysisFrame();
  f->time = time;
  f->AllocPeaks(harmonics, RealtimeAnalyzer::kSinusoidContent, 0, 1);
  for (int32_t k = 0; k < harmonics; ++k) {
    f->peakFrequencies[static_cast<size_t>(k)] = (k + 1) * pitch;
    f->peakMagnitudes[static_cast<size_t>(k)] = -20.0f - 3.0f * k;
    f->peakPhases[static_cast<size_t>(k)] = static_cast<float>(std::fmod((k + 1) * phi, kTwoPi));
  }
  f->pitch = pitch;
  f->contentMask |= FrameContent::Pitch;
  f->EnsureFeatureBlock(1);
  f->featureBlock->Value(3) = 1.0f;
  return f;
}

TrackChunk* TrackOf(const std::vector<AnalysisFrame*>& frames) {
  auto* track = new TrackChunk();
  track->AddRegion(new RegionChunk(), -1);
  for (AnalysisFrame* f : frames) track->AddFrame(f);
  return track;
}

TEST(RealtimeOffline, AlignTrackPhasesAlignsEveryVoicedFrameToTheTracksPulsePhase) {
  // Pulses at different delays: every frame's alignment candidate is 0 (the phases of a
  // single pulse line up at no shift), so the reference phase is 0 and each frame is
  // shifted back by its own delay.
  Rig rig;
  ParameterSet settings;
  const int32_t n = 12;
  const int32_t harmonics = 20;
  std::vector<AnalysisFrame*> frames;
  for (int32_t i = 0; i < n; ++i) frames.push_back(PulseFrame(i * 0.01, 200.0f, harmonics, 0.3 + 0.2 * i));
  // An unvoiced frame in the middle.
  frames[6]->pitch = 0.0f;
  frames[6]->featureBlock->Value(134) = 7.0f;
  std::unique_ptr<TrackChunk> track(TrackOf(frames));
  std::vector<std::vector<float>> phases;
  for (AnalysisFrame* f : frames) phases.push_back(f->peakPhases);

  AlignTrackPhases(*rig.analyzer, track.get(), &settings);

  for (int32_t i = 0; i < n; ++i) {
    const AnalysisFrame& f = *frames[static_cast<size_t>(i)];
    EXPECT_EQ(f.peakPhases, phases[static_cast<size_t>(i)]) << "own phases stay, frame " << i;
    if (i == 6) {
      EXPECT_FALSE(f.Has(FrameContent::WideRangeEnvelope));
      EXPECT_EQ(f.featureBlock->Value(134), 7.0f);
      continue;
    }
    // Shift in periods: the delay phi / 2 pi.
    EXPECT_NEAR(f.featureBlock->Value(134), (0.3 + 0.2 * i) / kTwoPi, 1e-6) << i;
    ASSERT_TRUE(f.Has(FrameContent::WideRangeEnvelope)) << i;
    const Envelope& e = *f.wideRangeEnvelope;
    // The two ends and one point per harmonic, at its measured frequency; all aligned to 0
    // (modulo a turn).
    auto turns = [](double y) { return std::remainder(y, kTwoPi); };
    ASSERT_EQ(e.GetCount(), harmonics + 2) << i;
    for (int32_t k = 0; k < harmonics; ++k) {
      EXPECT_NEAR(e.GetPoint(k + 1).x, (k + 1) * 200.0 / 22050.0, 1e-9);
      EXPECT_NEAR(turns(e.GetPoint(k + 1).y), 0.0, 1e-4) << i << " " << k;
    }
    EXPECT_NEAR(turns(e.GetValue(0.0)), 0.0, 1e-4);
    EXPECT_NEAR(turns(e.GetValue(1.0)), 0.0, 1e-4);
  }
}

TEST(RealtimeOffline, AlignTrackPhasesCompensatesAPhaseStepJumpAndLetsItDecay) {
  // Pulses at no delay (every harmonic at phase 0, so the reference phase is 0 and the
  // aligned phases are the frames' own), except harmonic 12 (2600 Hz), whose phase crosses
  // the half turn between frames 7 and 8: its step from harmonic 11 jumps from pi - 0.25 to
  // -pi + 0.25, more than 1.65 pi. From the sixth voiced frame on such a jump is compensated
  // by the step it made, 2 pi - 0.5, which then decays toward 0 by lambda per frame: 0.2, or
  // doubled at the frame size 512, or pi when the level slope (feature 10) exceeds 3.5 x 1.5.
  struct Case {
    float frameSize;
    float slope;
    double lambda;
  };
  const Case cases[] = {{256.0f, 0.0f, 0.2}, {512.0f, 0.0f, 0.4}, {256.0f, 6.0f, std::numbers::pi}};
  for (const Case& c : cases) {
    Rig rig;
    ParameterSet settings;
    settings.SetValue(SetParam::FrameSize, c.frameSize, 0.0);
    const int32_t n = 12;
    std::vector<AnalysisFrame*> frames;
    for (int32_t i = 0; i < n; ++i) {
      AnalysisFrame* f = PulseFrame(i * 0.01, 200.0f, 20, 0.0);
      f->peakPhases[12] = static_cast<float>(i < 8 ? kPi - 0.25 : kPi + 0.25);
      f->featureBlock->Value(10) = c.slope;
      frames.push_back(f);
    }
    std::unique_ptr<TrackChunk> track(TrackOf(frames));
    AlignTrackPhases(*rig.analyzer, track.get(), &settings);
    for (int32_t m = 0; m < n; ++m) {
      const Envelope& e = *frames[static_cast<size_t>(m)]->wideRangeEnvelope;
      // Points 12 and 13 are harmonics 11 and 12 (point 0 is the start).
      const double step = e.GetPoint(13).y - e.GetPoint(12).y;
      const double expected =
          m < 8 ? kPi - 0.25 : -kPi + 0.25 + std::max(0.0, 2.0 * kPi - 0.5 - c.lambda * (m - 7));
      EXPECT_NEAR(step, expected, 1e-5) << "frame " << m << " lambda " << c.lambda;
    }
  }
}

TEST(RealtimeOffline, AlignTrackPhasesOfAnAnalysedSawtoothGivesOneSteadyShift) {
  // The analysis already holds each frame's harmonics at its tracked pulse phase, which on a
  // steady sawtooth settles: against the track's one reference phase every voiced frame of
  // the steady part then needs the same shift (feature 134, in periods, within [0, 1)).
  const std::vector<int16_t> samples = Sawtooth();
  std::vector<float> floats(samples.begin(), samples.end());
  const FloatSource source{floats.data(), static_cast<int32_t>(floats.size()), realtime_test::kRate};
  Rig rig;
  SmsDocument document;
  rig.analyzer->AnalyzeSound(nullptr, &document, 0, &source);
  TrackChunk* track = OnlyTrack(document);
  ASSERT_NE(track, nullptr);
  ParameterSet settings;
  AlignTrackPhases(*rig.analyzer, track, &settings);

  const RegionChunk& region = *track->GetRegion(0);
  int32_t checked = 0;
  for (int32_t i = 0; i < region.GetFrameCount(); ++i) {
    const AnalysisFrame& f = *region.GetFrame(i);
    if (!(f.GetPitchHz() > 0.0)) continue;
    ASSERT_TRUE(f.Has(FrameContent::WideRangeEnvelope)) << i;
    const float shift = f.featureBlock->Value(134);
    EXPECT_GE(shift, 0.0f);
    EXPECT_LT(shift, 1.0f);
    if (i == 0 || f.time < 0.05 || f.time > 0.45) continue;
    const AnalysisFrame& previous = *region.GetFrame(i - 1);
    if (!(previous.GetPitchHz() > 0.0)) continue;
    const double moved = shift - previous.featureBlock->Value(134);
    EXPECT_NEAR(std::remainder(moved, 1.0), 0.0, 0.02) << i;
    ++checked;
  }
  EXPECT_GE(checked, 25);
}

// A taker that measures the residual itself (voice-track) turns the model's residual off: the
// voiced and unvoiced frames come out as before in everything but the residual, which they lack.
TEST(RealtimeOffline, WithoutTheModelResidualOnlyTheResidualIsMissing) {
  const std::vector<int16_t> samples = Sawtooth();
  std::vector<float> floats(samples.begin(), samples.end());
  // Noise in the middle and over the last fifth: unvoiced frames, and voiced ones after them.
  uint32_t state = 7;
  for (size_t i = 0; i < floats.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const bool noise = (i >= floats.size() * 2 / 5 && i < floats.size() * 11 / 20) || i >= floats.size() * 4 / 5;
    if (noise) floats[i] = static_cast<float>((state >> 8) * 0x1p-24 * 8000.0 - 4000.0);
  }
  const FloatSource source{floats.data(), static_cast<int32_t>(floats.size()), realtime_test::kRate};
  SmsDocument documents[2];
  for (int32_t d = 0; d < 2; ++d) {
    Rig rig;
    rig.analyzer->modelResidual = d == 0;
    rig.analyzer->AnalyzeSound(nullptr, &documents[d], 0, &source);
  }
  const RegionChunk& with = *OnlyTrack(documents[0])->GetRegion(0);
  const RegionChunk& without = *OnlyTrack(documents[1])->GetRegion(0);
  ASSERT_EQ(with.GetFrameCount(), without.GetFrameCount());
  int32_t voiced = 0;
  int32_t unvoiced = 0;
  for (int32_t i = 0; i < with.GetFrameCount(); ++i) {
    const AnalysisFrame& f = *with.GetFrame(i);
    const AnalysisFrame& g = *without.GetFrame(i);
    EXPECT_TRUE(f.Has(FrameContent::Residual)) << i;
    EXPECT_FALSE(g.Has(FrameContent::Residual)) << i;
    EXPECT_EQ(f.contentMask & ~FrameContent::Residual, g.contentMask) << i;
    EXPECT_EQ(f.pitch, g.pitch) << i;
    EXPECT_EQ(f.peakCount, g.peakCount) << i;
    EXPECT_EQ(f.peakFrequencies, g.peakFrequencies) << i;
    EXPECT_EQ(f.peakMagnitudes, g.peakMagnitudes) << i;
    EXPECT_EQ(f.peakPhases, g.peakPhases) << i;
    ASSERT_TRUE(f.featureBlock && g.featureBlock);
    EXPECT_TRUE(std::equal(std::begin(f.featureBlock->values), std::end(f.featureBlock->values),
                           std::begin(g.featureBlock->values)))
        << i;
    (f.GetPitchHz() > 0.0 ? voiced : unvoiced) += 1;
  }
  EXPECT_GE(voiced, 20);
  EXPECT_GE(unvoiced, 5);
}

// A taker that keeps no phase envelope (voice-track's document) aligns frame by frame without
// them: every frame gets the shift the whole realignment gives it, to the bit, and no envelope.
TEST(RealtimeOffline, PhaseAlignerWithoutEnvelopesGivesTheSameShifts) {
  const std::vector<int16_t> samples = Sawtooth();
  std::vector<float> floats(samples.begin(), samples.end());
  // A jump of the phase half way, so that the jump corrections of the envelope take part.
  for (size_t i = floats.size() / 2; i < floats.size(); ++i) floats[i] = -floats[i];
  const FloatSource source{floats.data(), static_cast<int32_t>(floats.size()), realtime_test::kRate};
  SmsDocument documents[2];
  for (SmsDocument& document : documents) {
    Rig rig;
    rig.analyzer->AnalyzeSound(nullptr, &document, 0, &source);
  }
  ParameterSet settings;
  Rig rig;
  TrackChunk* whole = OnlyTrack(documents[0]);
  ASSERT_NE(whole, nullptr);
  AlignTrackPhases(*rig.analyzer, whole, &settings);

  TrackChunk* bare = OnlyTrack(documents[1]);
  ASSERT_NE(bare, nullptr);
  RegionChunk& region = *bare->GetRegion(0);
  PhaseAligner aligner(&settings, false, false);
  std::vector<PhaseAligner::Observation> observed;
  for (int32_t i = 0; i < region.GetFrameCount(); ++i) observed.push_back(aligner.Observe(*region.GetFrame(i)));
  aligner.Settle();
  for (int32_t i = 0; i < region.GetFrameCount(); ++i)
    aligner.Align(*region.GetFrame(i), observed[static_cast<size_t>(i)]);

  const RegionChunk& reference = *whole->GetRegion(0);
  ASSERT_EQ(region.GetFrameCount(), reference.GetFrameCount());
  int32_t voiced = 0;
  for (int32_t i = 0; i < region.GetFrameCount(); ++i) {
    const AnalysisFrame& f = *region.GetFrame(i);
    const AnalysisFrame& g = *reference.GetFrame(i);
    EXPECT_FALSE(f.Has(FrameContent::WideRangeEnvelope)) << i;
    EXPECT_EQ(f.featureBlock->Value(134), g.featureBlock->Value(134)) << i;
    EXPECT_EQ(f.peakPhases, g.peakPhases) << i;
    voiced += g.Has(FrameContent::WideRangeEnvelope) ? 1 : 0;
  }
  EXPECT_GE(voiced, 30);
}

TEST(RealtimeOffline, AlignTrackPhasesLabelsBandPhaseOnsets) {
  // Bands 0..3 peak together in frame 3, which the labelling moves to frame 5 (the band
  // phases describe the frame two hops earlier). Worked through the rules: band distances
  // -5..0 up to the event, then counting on; the four bands agree, so frame 5 is an onset
  // and frames 4..8 are relabelled around it; the last frame knows no event.
  Rig rig;
  rig.parameters.Set(BlockParam::BandPhase, 1.0f, 123456.0f);
  ParameterSet settings;
  const int32_t n = 12;
  std::vector<AnalysisFrame*> frames;
  for (int32_t i = 0; i < n; ++i) frames.push_back(PulseFrame(i * 0.01, 200.0f, 8, 0.0));
  for (int32_t b = 0; b < 4; ++b) frames[3]->featureBlock->Value(51 + b) = 0.5f;
  std::unique_ptr<TrackChunk> track(TrackOf(frames));

  AlignTrackPhases(*rig.analyzer, track.get(), &settings);

  const float expected[n] = {-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, -100};
  for (int32_t i = 0; i < n; ++i) {
    const FeatureBlock& fb = *frames[static_cast<size_t>(i)]->featureBlock;
    for (int32_t b = 0; b < 4; ++b) EXPECT_EQ(fb.Value(11 + b), expected[i]) << i << " band " << b;
    for (int32_t b = 4; b < 14; ++b) EXPECT_EQ(fb.Value(11 + b), -100.0f) << i << " band " << b;
    EXPECT_EQ(fb.Value(51), i == 5 ? 0.5f : 0.0f) << i;
  }
}

}  // namespace
