// Helpers of the track, region and document tests: frames with chosen contents, and the
// independent reader and numpy values of tests/oracles/voice_track_oracle.py.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/voice/VoiceTestSupport.h"
#include "tests/voice/model/ModelOracle.h"
#include "voice/model/AnalysisFrame.h"

namespace track_test {

using FC = FrameContent;

// Lines "name v v ..." of the oracle, in order.
struct OracleLine {
  std::string name;
  std::vector<double> values;
};

inline std::vector<OracleLine> Oracle(const std::string& command, const std::vector<std::string>& args = {}) {
  std::ostringstream line;
  line << "/usr/bin/python3 " << SUITE_SOURCE_DIR << "/tests/oracles/voice_track_oracle.py " << command;
  for (const std::string& a : args) line << " '" << a << "'";
  std::istringstream out(voice_test::Run(line.str()));
  std::vector<OracleLine> lines;
  for (std::string text; std::getline(out, text);) {
    std::istringstream words(text);
    OracleLine l;
    words >> l.name;
    for (double v; words >> v;) l.values.push_back(v);
    lines.push_back(l);
  }
  EXPECT_FALSE(lines.empty()) << line.str();
  return lines;
}

inline std::vector<OracleLine> Named(const std::vector<OracleLine>& lines, const std::string& name) {
  std::vector<OracleLine> out;
  for (const OracleLine& l : lines)
    if (l.name == name) out.push_back(l);
  return out;
}

// The oracle's reading of bytes written to a temporary file.
inline std::vector<OracleLine> OracleOnBytes(const std::string& command, const std::vector<uint8_t>& bytes,
                                             const std::vector<std::string>& more = {}) {
  char path[] = "/tmp/voice-track-XXXXXX";
  const int fd = mkstemp(path);
  std::FILE* f = fdopen(fd, "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  std::vector<std::string> args{path};
  args.insert(args.end(), more.begin(), more.end());
  std::vector<OracleLine> lines = Oracle(command, args);
  std::remove(path);
  return lines;
}

using model_oracle::Texts;

// A frame at a time, with nothing in it.
inline AnalysisFrame* Bare(double time) {
  auto* f = new AnalysisFrame();
  f->time = time;
  return f;
}

// A frame with a pitch in Hz (content bit 9, stored in Hz).
inline AnalysisFrame* Pitched(double time, float hz) {
  AnalysisFrame* f = Bare(time);
  f->contentMask |= FC::Pitch;
  f->pitch = hz;
  return f;
}

// A frame with a feature block whose value 6 (the level) is given.
inline AnalysisFrame* Levelled(double time, float level) {
  AnalysisFrame* f = Bare(time);
  FrameContentSizes s;
  s.maskLow = LowWord(FC::FeatureBlock);
  EXPECT_EQ(f->AllocContent(s, 1), ChunkResult::kOk);
  f->featureBlock->Value(6) = level;
  return f;
}

// A frame carrying every content the files store, its values derived from `seed`.
inline AnalysisFrame* Full(double time, int32_t seed) {
  auto* f = new AnalysisFrame();
  FrameContentSizes s;
  s.maskLow = LowWord(FC::Known);
  s.maskHigh = HighWord(FC::Known);
  s.peakCount = 3 + seed % 4;
  s.residualCount = 5;
  s.waveformCount = 4;
  s.codeCount = 5;
  s.arrayACount = 2;
  s.arrayPairCount = 2;
  s.arrayBCount = 3;
  s.resonanceCount[0] = 3;
  s.resonanceCount[1] = 2;
  s.excitationCount[0] = 1;
  s.excitationCount[1] = 1;
  EXPECT_EQ(f->AllocContent(s, 1), ChunkResult::kOk);
  // Bits 3 and 15 name no content; the pitch-normalised value would make the stored
  // frequencies multiples of the pitch.
  f->contentMask &= ~(FC::CompactPeaks | FC::CompactResidual | FC::PitchNormalised | (1ull << 3) | (1ull << 15));
  f->contentMask |= FC::PitchInCents;
  f->time = time;
  for (int32_t k = 0; k < f->peakCount; ++k) {
    f->peakFrequencies[static_cast<size_t>(k)] = 100.0f * (k + 1) + seed;
    f->peakMagnitudes[static_cast<size_t>(k)] = -10.0f * k - seed;
    f->peakPhases[static_cast<size_t>(k)] = 0.1f * k;
  }
  for (int32_t k = 0; k < 5; ++k) {
    f->residualMagnitudes[static_cast<size_t>(k)] = -30.0f - k;
    f->residualPhases[static_cast<size_t>(k)] = 0.2f * k;
  }
  f->waveform = {1, static_cast<int16_t>(-seed), 3, 4};
  f->pitch = -100.0f + seed;  // cents
  f->peakLevel = -6.0f;
  f->residualLevel = -40.0f;
  f->waveformLevel = 120.0f;
  f->featureBlock->setMask = 0xFFFFF;
  for (int32_t n = 1; n <= 137; ++n)
    if (n != 132) f->featureBlock->Value(n) = 0.25f * n + seed;
  for (int32_t k = 0; k < 13; ++k) (*f->voiceFeatures)[static_cast<size_t>(k)] = 0.5f * k + seed;
  for (int32_t k = 0; k < 7; ++k) f->voiceTypeWeights->weights[k] = 0.1f * k;
  f->codeIndices = {seed, 1, 2, 3, 4};
  f->windowType = 11;
  f->windowLength = 1024;
  f->spectralShape->SetValue(0.25, -20.0f - seed);
  f->spectralShape->SetValue(0.5, -10.0f);
  // The alignment curve and the wide-range envelope as configured envelopes.
  f->alignmentCurve->ConfigureKind(0);
  f->alignmentCurve->SetValue(0.5, 0.25f);
  f->wideRangeEnvelope->ConfigureKind(0);
  f->wideRangeEnvelope->SetValue(0.75, 3.0f);
  for (int32_t c = 0; c < 2; ++c) {
    // Residual envelopes are kept within -100..10 dB, as a read leaves them.
    f->residualEnvelope[c]->LimitRange(-100.0f, 10.0f);
    f->residualEnvelope[c]->SetValue(0.5, -20.0f - c);
    for (int32_t k = 0; k < f->resonanceCount[c]; ++k) f->resonances[c][static_cast<size_t>(k)]->Set(500.0 * (k + 1), -6.0 * k, 80.0 + c);
    f->excitationGain[c] = -8.0f;
    f->excitationSlopeDepth[c] = 45.0f;
    f->excitationSlope[c] = -0.0005f;
    f->excitationResonance[c][0]->Set(250.0, -3.0, 60.0);
  }
  return f;
}

}  // namespace track_test
