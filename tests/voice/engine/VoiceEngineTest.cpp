// The engine's construction: tables, model data and its validation, the data directory.
#include "voice/engine/VoiceEngine.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>

#include "tests/support/Deliverables.h"
#include "tests/voice/engine/EngineRig.h"
#include "voice/engine/DataFilePath.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ChunkStream.h"

namespace {

using engine_test::EngineRig;

TEST(VoiceEngineTables, ChordsAreTheTablesSemitoneOffsets) {
  EngineRig rig;
  const VoiceEngine& e = *rig.engine;
  struct Chord {
    int count;
    std::vector<int> offsets;
  };
  // Each row gives the note count, then the semitones above the root. Row 10 names only three
  // offsets for a count of 4, because its fourth is checked separately below.
  const Chord expected[14] = {{3, {0, 4, 7}},     {3, {0, 3, 7}},        {4, {0, 4, 7, 11}}, {4, {0, 4, 7, 10}},
                              {4, {0, 3, 7, 10}}, {3, {0, 4, 8}},        {3, {0, 4, 7}},     {4, {0, 4, 6, 10}},
                              {4, {0, 3, 6, 10}}, {3, {0, 3, 6}},        {4, {0, 3, 9}},     {4, {0, 4, 8, 11}},
                              {5, {0, 2, 4, 7, 11}}, {5, {0, 2, 3, 7, 10}}};
  for (int c = 0; c < 14; ++c) {
    EXPECT_EQ(e.chordNoteCounts[c], expected[c].count) << c;
    // The loop runs over the listed offsets and not over the count, so chord 10 stops after 0, 3,
    // 9 and its fourth entry is not read past the end of the row.
    for (size_t i = 0; i < expected[c].offsets.size(); ++i) EXPECT_EQ(e.chordNotes[c][i], expected[c].offsets[i]) << c;
  }
  // Chord 10's fourth offset is ours; it must be a pitch class.
  EXPECT_GE(e.chordNotes[10][3], 0);
  EXPECT_LE(e.chordNotes[10][3], 11);
}

TEST(VoiceEngineTables, TheChoirHasSixSingersWithTheirWarpsAndPhaseSeries) {
  // The choir parameter is handed over in the setup callback so that it is part of the set the
  // rig's engine works from.
  EngineRig rig("", [](ParameterSet& s) { s.SetValue(SetParam::Choir, 1.0f, 0.0); });
  const VoiceEngine& e = *rig.engine;
  struct Voice {
    float gain;
    double left, right;
    int pair;
    float detune;
    int pd, ps, ed, es;
  };
  const Voice table[6] = {{0.8f, 0.5, 0.5, 0, 1.0f, 0, 3, 0, 5},      {1.3f, 0.4, 0.6, 0, 1.0f, 3, 8, 3, 7},
                          {0.7f, 0.65, 0.35, 4, 0.999f, 2, 10, 4, 14}, {1.5f, 0.3, 0.7, 3, 0.998f, 6, 13, 8, 12},
                          {0.65f, 0.75, 0.25, 7, 1.0f, 8, 18, 3, 9},  {1.7f, 0.25, 0.75, 9, 1.001f, 12, 20, 3, 6}};
  // A fatal check, since the loop below indexes six voices and would read past a shorter vector.
  ASSERT_EQ(e.choirVoices.size(), 6u);
  for (int v = 0; v < 6; ++v) {
    const VoiceEngine::ChoirVoice& c = e.choirVoices[v];
    EXPECT_EQ(c.gain, table[v].gain);
    EXPECT_EQ(c.left, table[v].left);
    EXPECT_EQ(c.right, table[v].right);
    EXPECT_EQ(c.outputPair, table[v].pair);
    EXPECT_EQ(c.detune, table[v].detune);
    EXPECT_EQ(c.pitchDelay, table[v].pd);
    EXPECT_EQ(c.pitchSpan, table[v].ps);
    EXPECT_EQ(c.envelopeDelay, table[v].ed);
    EXPECT_EQ(c.envelopeSpan, table[v].es);
  }
  // Voice 2 maps 2100 Hz to 2050 Hz; voice 1 1000 Hz to itself.
  EXPECT_NEAR(e.choirVoices[2].warp.GetValue(2100.0 / 22050.0), 2050.0 / 22050.0, 1e-6);
  // The warp works on frequencies divided by 22050 Hz, on both axes: 1000 / 22050 = 0.0453515 has
  // to come back unchanged.
  EXPECT_NEAR(e.choirVoices[1].warp.GetValue(1000.0 / 22050.0), 0.0453515, 1e-6);
  EXPECT_NEAR(e.choirVoices[1].warp.GetValue(2000.0 / 22050.0), 2400.0 / 22050.0, 1e-6);
  // Phases: voice 0 all zero, the others k(k+1) pi / 5 within one turn.
  for (int k = 0; k < 700; k += 37) {
    EXPECT_EQ(e.choirPhases[0][k], 0.0);
    // Dividing k(k+1) pi / 5 by 2 pi gives k(k+1) / 10 turns. For k = 37 that is 140.6 turns, so
    // the stored phase should be 0.6 of a turn, about 3.77.
    const double turns = k * (k + 1.0) / 10.0;
    for (int v = 1; v < 6; ++v) {
      const double phase = e.choirPhases[v][k];
      EXPECT_GE(phase, 0.0);
      EXPECT_LT(phase, 2.0 * std::numbers::pi);
      // The same angle as k(k+1) pi / 5, up to whole turns.
      EXPECT_NEAR(std::remainder(phase / (2.0 * std::numbers::pi) - turns, 1.0), 0.0, 1e-9) << k;
    }
  }
  // No choir documents in the data: both models are dropped, not indexed.
  EXPECT_EQ(e.choirModels[0].frames, nullptr);
  EXPECT_EQ(e.choirModels[1].frames, nullptr);
  // The frame limits are filled in even for a model that was dropped, so a null frames pointer is
  // the sign of a missing model, not the limits.
  EXPECT_EQ(e.choirModels[0].firstFrame, 90);
  EXPECT_EQ(e.choirModels[1].lastFrame, 264);
}

TEST(VoiceEngineConstruction, PhaseJitterLiesWithinPlusMinusTheParameter) {
  for (float g : {0.0f, 0.5f, 1.0f}) {
    EngineRig rig("", [](ParameterSet& s) { s.SetValue(SetParam::PhaseJitter, 0.0f, Envelope::kWholeEnvelope); });
    rig.set.SetValue(SetParam::PhaseJitter, g, Envelope::kWholeEnvelope);
    // A second engine is built after the parameter has changed to g, and only this one is
    // examined. The rig supplies the parameter set, which outlives the engine declared here.
    VoiceEngine e(&rig.set);
    EXPECT_GE(e.phaseJitter.GetCount(), 80);
    float largest = 0.0f;
    // The 80 positions are 0.0125 apart and cover 0 to 0.9875, in step with the minimum of 80
    // points required above.
    for (int k = 0; k < 80; ++k) {
      const double v = e.phaseJitter.GetValue(k * 0.0125);
      // The small margin allows for float rounding at the limit. With g = 0 it means that the
      // curve has to be flat at zero.
      EXPECT_LE(std::fabs(v), g + 1e-6) << g;
      largest = std::max(largest, static_cast<float>(std::fabs(v)));
    }
    if (g > 0.0f) {
      // The bound alone would also pass for a curve of zeros. If values are spread evenly over the
      // range, the chance that all 80 stay within half of it is about 2 to the power -80, so this
      // does not fail by bad luck.
      EXPECT_GT(largest, 0.5f * g);  // spread, not all zero
    }
  }
}

TEST(VoiceEngineConstruction, WithoutModelDataNoTransformationArraysExist) {
  EngineRig rig("", [](ParameterSet& s) { s.SetValue(SetParam::LoadModelData, 0.0f, 0.0); });
  const VoiceEngine& e = *rig.engine;
  EXPECT_TRUE(e.peakPhaseSteps.empty());
  EXPECT_TRUE(e.transformReal.empty());
  EXPECT_TRUE(e.voiceBufferRe.empty());
  EXPECT_FALSE(e.breathNoiseFrame);
  // The basic sizes have to be right even without model data: the transform is twice the frame
  // size, the accumulator holds one transform, and a frame lasts 512 / 44100 s, about 11.6 ms.
  EXPECT_EQ(e.frameSize, 512);
  EXPECT_EQ(e.fftSize, 1024);
  EXPECT_EQ(e.outputAccumulator.size(), 1024u);
  EXPECT_NEAR(e.framePeriod, 512.0 / 44100.0, 1e-15);
  EXPECT_EQ(e.envelopeStage.hopSize, 512);
  EXPECT_EQ(e.envelopeStage.halfRate, 22050.0f);
  // The stage holds the address of the caller's parameter set and not a copy, so the set has to
  // live as long as the stage uses it.
  EXPECT_EQ(e.envelopeStage.parameters, &rig.set);
  EXPECT_TRUE(e.hasPulseTrain);
  EXPECT_EQ(e.pulseCapacity, 60);
  EXPECT_FALSE(e.BreathReady());
}

TEST(VoiceEngineModelData, TheInstalledSetLoadsTheBreathLoopAndBothLevelViews) {
  EngineRig rig(MELKORA_TEST_DATA);
  const VoiceEngine& e = *rig.engine;
  // Fatal checks come first because the lines below dereference breathFrames and index into the
  // loop's arrays.
  ASSERT_TRUE(e.BreathReady());
  ASSERT_NE(e.breathFrames, nullptr);
  EXPECT_EQ(e.breathFrames->GetFrameCount(), 345);
  EXPECT_EQ(e.breathLoop.FrameCount(), 172);  // the loop at a frame size of 512
  // A transform of 1024 points has 1024 / 2 + 1 = 513 bins, counting both the zero and the
  // half-rate bin.
  EXPECT_EQ(e.breathLoop.BinCount(100), 513);
  // The two readings of one bin agree: re + i im = 32768 10^(dB/20) e^(i phase).
  for (int k : {1, 100, 400}) {
    const double a = 32768.0 * std::pow(10.0, e.breathLoop.LevelDb(90)[k] / 20.0);
    // The tolerance grows with the amplitude, and the fixed 1e-6 keeps the check meaningful for a
    // bin whose amplitude is practically zero.
    EXPECT_NEAR(e.breathLoop.Real(90)[k], a * std::cos(e.breathLoop.Phase(90)[k]), 1e-3 * a + 1e-6);
    EXPECT_NEAR(e.breathLoop.Imag(90)[k], a * std::sin(e.breathLoop.Phase(90)[k]), 1e-3 * a + 1e-6);
  }
  // Linear level = 32768 10^(dB/20) of the dB level.
  for (double x : {0.0, 0.1, 0.5, 1.0}) {
    const double db = e.breathLevelDb.GetValue(x);
    // This rules out a silent point. There the linear level and its relative tolerance would both
    // be zero, and the comparison below would show little.
    EXPECT_GT(db, -200.0);
    EXPECT_NEAR(e.breathLevel.GetValue(x), 32768.0 * std::pow(10.0, db / 20.0), 1e-3 * e.breathLevel.GetValue(x));
  }
  EXPECT_TRUE(e.whisperFrame.HasAll(FrameContent::Residual));
  EXPECT_EQ(e.whisperFrame.residualCount, 513);
}

TEST(VoiceEngineModelData, LevelsConvertToLinearAmplitudes) {
  EngineRig rig;
  Envelope db;
  db.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -FLT_MAX, 200.0f,
               0.0f, 1, false, false);
  // -6.0206 dB is a factor of 0.5, so full scale 32768 becomes 16384.
  db.SetValue(0.0, -6.0206f);
  // The lowest float stands for silence. It has to come out as exactly 0, which is why that result
  // is compared without a tolerance.
  db.SetValue(0.5, -FLT_MAX);
  db.SetValue(1.0, 0.0f);
  rig.engine->SetBreathLevel(db);
  EXPECT_NEAR(rig.engine->breathLevel.GetValue(0.0), 16384.0, 1.0);
  EXPECT_EQ(rig.engine->breathLevel.GetValue(0.5), 0.0);
  EXPECT_NEAR(rig.engine->breathLevel.GetValue(1.0), 32768.0, 0.01);
  EXPECT_TRUE(rig.engine->breathLevelUsable);
  // A level curve of no level at all switches the breath off.
  Envelope none;
  // No point is set on this curve, and the sixth argument is -FLT_MAX where the curve above passes
  // 0.0f, so nothing in it gives a level.
  none.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -FLT_MAX, 0.0f,
                 -FLT_MAX, 1, false, false);
  rig.engine->SetBreathLevel(none);
  EXPECT_FALSE(rig.engine->breathLevelUsable);
}

// Writes a breath document of `frames` frames with `bins` residual bins (0: no residual).
void WriteBreathDocument(const std::string& path, int frames, int bins) {
  SmsDocument document;
  TrackChunk* track = document.AddGenericTrack(-1)->AddTrack(-1);
  document.GetGenericTrack(0)->layout = 1;
  track->framePeriod = 512.0 / 44100.0;
  track->AddRegion(new RegionChunk(), -1);
  // Frames are spaced one period apart, so 345 of them run from 0 to 344 * 512 / 44100, about 3.99
  // s. Each is allocated here and handed to the track, and this function deletes none of them.
  for (int i = 0; i < frames; ++i) {
    auto* f = new AnalysisFrame();
    f->time = i * track->framePeriod;
    // With zero bins the allocation is skipped altogether, which gives a frame without residual
    // content and not one with an empty array.
    if (bins > 0) f->AllocResidual(bins, static_cast<uint32_t>(FrameContent::Residual), 0, 1);
    track->AddFrame(f);
  }
  // A fatal check works only in a function returning void. It leaves this helper alone, so the
  // calling test carries on after a failed save.
  ASSERT_EQ(document.Save(path.c_str(), false, nullptr, 0, nullptr, true, 0xFFFFFFFFu, 0xFFFFFFFFu), ChunkResult::kOk);
}

TEST(VoiceEngineModelData, BrokenDataFilesLeaveTheBreathStepOut) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    int frames, bins;
    bool truncate;
  };
  // Each case has one fault. 100 frames fall short of the 172 that the loop needs at a frame size
  // of 512, and the truncated document has good dimensions before it is cut.
  for (const Case& c : {Case{"too few frames", 100, 513, false}, Case{"no residual", 345, 0, false},
                        Case{"one bin", 345, 1, false}, Case{"truncated", 345, 513, true}}) {
    testsupport::TempFolder tmp;
    // The level curve is the installed one, so a breath step that is not ready can only be due to
    // the document. The breathLevelUsable check below confirms that the curve still loaded.
    fs::copy_file(fs::path(MELKORA_TEST_DATA) / "qelvd1.dat", tmp.path() / "qelvd1.dat");
    WriteBreathDocument(tmp / "qelvd2.dat", c.frames, c.bins);
    // The cut is made after the document was saved in full and before the rig is built, so the
    // engine meets a file that ends in the middle of its data.
    if (c.truncate) fs::resize_file(tmp.path() / "qelvd2.dat", fs::file_size(tmp.path() / "qelvd2.dat") / 3);
    EngineRig rig(tmp.path().string());
    EXPECT_FALSE(rig.engine->BreathReady()) << c.what;
    EXPECT_TRUE(rig.engine->breathLevelUsable) << c.what;
  }
  // A good document with an empty level curve: no breath either.
  testsupport::TempFolder tmp;
  fs::copy_file(fs::path(MELKORA_TEST_DATA) / "qelvd2.dat", tmp.path() / "qelvd2.dat");
  Envelope empty;
  empty.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -FLT_MAX, 0.0f,
                  -FLT_MAX, 1, false, false);
  std::FILE* f = std::fopen((tmp / "qelvd1.dat").c_str(), "wb");
  ChunkStream stream(f, 0);
  empty.Write(stream);
  // Closing flushes the buffered bytes, so it has to happen before the rig below reads the file.
  std::fclose(f);
  EngineRig rig(tmp.path().string());
  // The loop is loaded and the breath is still not ready: readiness needs the frames and a usable
  // level curve together.
  EXPECT_TRUE(rig.engine->breathLoop.IsLoaded());
  EXPECT_FALSE(rig.engine->BreathReady());
}

TEST(VoiceEngineModelData, TheBreathLoopRunsOverItsFramesAndStartsAgain) {
  struct Case {
    int frameSize, counter, source;
    double fraction;
  };
  // At frame size 512 the loop covers source frames 85 to 171, which is 87 steps: counter 86
  // reaches the last one with fraction 1, and 87 is back at 85. Counter 43 is halfway, 43 / 86 =
  // 0.5, at frame 85 + 43 = 128. At 256 the range is 170 to 344, so the restart comes at counter
  // 175.
  for (const Case& c : {Case{512, 0, 85, 0.0}, Case{512, 86, 171, 1.0}, Case{512, 87, 85, 0.0},
                        Case{512, 43, 128, 0.5}, Case{256, 0, 170, 0.0}, Case{256, 174, 344, 1.0},
                        Case{256, 175, 170, 0.0}}) {
    int32_t source = 0;
    // Neither starting value is an expected result, so a call that left an output untouched would
    // fail.
    double fraction = -1.0;
    BreathLoop::Position(c.frameSize, c.counter, source, fraction);
    EXPECT_EQ(source, c.source) << c.counter;
    EXPECT_DOUBLE_EQ(fraction, c.fraction) << c.counter;
  }
  // The number needed is the last source index plus one: 171 + 1 at frame size 512 and 344 + 1 at
  // 256.
  EXPECT_EQ(BreathLoop::FramesNeeded(512), 172);
  EXPECT_EQ(BreathLoop::FramesNeeded(256), 345);
}

TEST(DataFilePath, NamesResolveBelowTheDataDirectoryOnly) {
  testsupport::TempFolder tmp;
  {
    engine_test::DataDirectory dir(tmp.path().string());
    const std::string base = tmp.path().string() + "/";
    EXPECT_EQ(DataFilePath("qelvd1.dat"), base + "qelvd1.dat");
    // Backslashes become forward slashes, while the subfolder and the upper and lower case of the
    // name are kept.
    EXPECT_EQ(DataFilePath("choir\\E4Amx94L.sms"), base + "choir/E4Amx94L.sms");
    // The drive and top folder are dropped and the rest is placed below the data directory. The
    // next check shows that this prefix is matched without regard to case.
    EXPECT_EQ(DataFilePath("c:\\Chorvane\\B4Omx94_left.env"), base + "B4Omx94_left.env");
    EXPECT_EQ(DataFilePath("C:\\CHORVANE\\x.env"), base + "x.env");
  }
  {
    engine_test::DataDirectory none("");
    // No directory anywhere: no path, never the current directory.
    EXPECT_EQ(DataFilePath("qelvd1.dat"), "");
    EXPECT_EQ(DataDirectory(), "");
  }
  // The XDG data directories are searched for "Corvath Studio/Data/Melkora/".
  std::filesystem::create_directories(tmp.path() / "Corvath Studio/Data/Melkora");
  setenv("MELKORA_DATA_DIR", "", 1);
  // The home entry does not exist, and neither does the first entry of the colon-separated list
  // below, so the search has to pass over both to reach the temporary folder.
  setenv("XDG_DATA_HOME", "/nonexistent-xdg", 1);
  setenv("XDG_DATA_DIRS", ("/nonexistent:" + tmp.path().string()).c_str(), 1);
  // The result ends in a slash, so a file name can be appended to it directly.
  EXPECT_EQ(DataDirectory(), tmp.path().string() + "/Corvath Studio/Data/Melkora/");
  unsetenv("MELKORA_DATA_DIR");
}

}  // namespace
