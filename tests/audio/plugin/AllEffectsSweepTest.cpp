// Every built audio effect, driven as hosts drive it: each program at several sample rates
// and block sizes, each parameter at both ends of its range, through process (adding to
// what the host's buffers hold) and processReplacing (in place and out of place), with
// calls of 0 frames in between. The input runs through silence, full-scale noise, a loud
// burst followed by silence, and noise holding NaN and infinities followed by clean noise.
//
// What must hold everywhere: every output sample is finite, within +-1000 and not
// denormal; in place gives what out of place gives; process gives processReplacing's
// output plus what the buffer held; a 0-frame call writes nothing. No effect lets a
// denormal through: the chain flushes them while it processes.
//
// Each run loads the effect afresh on a thread of its own, so the run-time generator (its
// state belongs to the calling thread) starts every run from the same seed.
//
// The sanitizer build drives the 44100 and 48000 Hz part of the grid; a release build
// drives all four rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "tests/support/Deliverables.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SWEEP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SWEEP_SANITIZED 1
#endif
#endif

namespace {

using vsthost::Channels;
using vsthost::ProcessMode;

#ifdef SWEEP_SANITIZED
const std::vector<int> kProgramRates = {44100, 48000};
#else
const std::vector<int> kProgramRates = {22050, 44100, 48000, 96000};
#endif
const std::vector<int> kParameterRates = {44100, 48000};
const std::vector<int> kBlockSizes = {1, 7, 64, 512, 4096};
constexpr float kOutputBound = 1000.0f;
constexpr float kZeroFrameSentinel = 12345.0f;  // beyond the bound, so an unwritten output shows too

std::vector<testsupport::Deliverable> AudioEffects() {
  std::vector<testsupport::Deliverable> effects;
  for (const auto& d : testsupport::AllDeliverables())
    if (d.kind == "vst2" && d.name.rfind("Quarlith", 0) == 0) effects.push_back(d);
  return effects;
}

// The input, segment after segment, each a quarter second long.
enum Segment { kSilence, kNoise, kBurstThenSilence, kNonFiniteNoise, kSegmentCount };
const char* const kSegmentNames[kSegmentCount] = {"silence", "full-scale noise", "burst then silence",
                                                  "noise holding NaN and infinities"};

Channels MakeInput(int rate) {
  const size_t n = static_cast<size_t>(rate) / 4;
  Channels c(2, std::vector<float>(n * kSegmentCount, 0.0f));
  std::mt19937 gen(99);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  const float nonFinite[3] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
  for (size_t ch = 0; ch < c.size(); ++ch) {
    float* s = c[ch].data();
    for (size_t i = 0; i < n; ++i) {
      s[kNoise * n + i] = u(gen);
      if (i < n / 8) s[kBurstThenSilence * n + i] = (i / 16) % 2 ? 1.0f : -1.0f;
      // Non-finite samples scattered over the first half; the clean second half shows
      // whether they stayed in some block's state.
      const bool bad = i < n / 2 && (i + 13 * ch) % 97 == 0;
      s[kNonFiniteNoise * n + i] = bad ? nonFinite[(i / 97) % 3] : u(gen);
    }
  }
  return c;
}

// What a process call finds in its output buffers: a pattern of exact small values.
float Prefill(size_t position, size_t ch) {
  return static_cast<float>(static_cast<int>((position * 7 + ch * 3) % 17) - 8) / 16.0f;
}

struct Setting {
  int program = 0;
  int parameter = -1;  // -1: the program's own values
  float value = 0.0f;
};

struct RunResult {
  Channels out;        // processReplacing's output; for process, the output less the prefill
  std::string fault;   // a load failure or a write by a 0-frame call
};

// One run from a fresh load: each setting in turn over the whole input, in blocks taken
// from `schedule` in turn, with a 0-frame call after every block.
RunResult DriveOnce(const std::string& path, int rate, int declaredBlock, const std::vector<int>& schedule,
                    ProcessMode mode, const std::vector<Setting>& settings, const Channels& input) {
  RunResult r;
  std::string error;
  auto p = vsthost::Plugin::Load(path, &error);
  if (!p) {
    r.fault = error;
    return r;
  }
  p->SetSampleRate(static_cast<float>(rate));
  p->SetBlockSize(declaredBlock);
  p->Resume();
  const size_t frames = input[0].size();
  const bool accumulate = mode == ProcessMode::Accumulating, inPlace = mode == ProcessMode::ReplacingInPlace;
  r.out.assign(2, std::vector<float>(frames * settings.size()));
  std::vector<float> inBuf[2], outBuf[2];
  for (auto& b : inBuf) b.resize(declaredBlock);
  for (auto& b : outBuf) b.resize(declaredBlock);
  float* ins[2] = {inBuf[0].data(), inBuf[1].data()};
  float* outs[2] = {outBuf[0].data(), outBuf[1].data()};
  float** target = inPlace ? ins : outs;
  size_t written = 0, call = 0;
  for (const Setting& s : settings) {
    p->SetProgram(s.program);
    if (s.parameter >= 0) p->SetParam(s.parameter, s.value);
    for (size_t start = 0; start < frames; ++call) {
      const size_t n = std::min<size_t>(schedule[call % schedule.size()], frames - start);
      for (size_t ch = 0; ch < 2; ++ch) {
        std::copy_n(input[ch].begin() + start, n, inBuf[ch].begin());
        if (!inPlace)
          for (size_t i = 0; i < n; ++i)
            outBuf[ch][i] = accumulate ? Prefill(written + i, ch) : kZeroFrameSentinel;
      }
      p->ProcessBlock(ins, target, static_cast<int>(n), mode);
      for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < n; ++i)
          r.out[ch][written + i] = accumulate ? target[ch][i] - Prefill(written + i, ch) : target[ch][i];
      // A 0-frame call must leave every buffer as it is.
      for (auto* bufs : {inBuf, outBuf})
        for (size_t ch = 0; ch < 2; ++ch) std::fill(bufs[ch].begin(), bufs[ch].end(), kZeroFrameSentinel);
      p->ProcessBlock(ins, target, 0, mode);
      for (auto* bufs : {inBuf, outBuf})
        for (size_t ch = 0; ch < 2; ++ch)
          if (std::any_of(bufs[ch].begin(), bufs[ch].end(), [](float v) { return v != kZeroFrameSentinel; }) &&
              r.fault.empty())
            r.fault = "a 0-frame call wrote into the buffers after " + std::to_string(written + n) + " frames";
      start += n;
      written += n;
    }
  }
  return r;
}

// The same run on a thread of its own: a fresh thread's generator starts from its seed.
RunResult Drive(const std::string& path, int rate, int declaredBlock, const std::vector<int>& schedule,
                ProcessMode mode, const std::vector<Setting>& settings, const Channels& input) {
  RunResult r;
  std::thread([&] { r = DriveOnce(path, rate, declaredBlock, schedule, mode, settings, input); }).join();
  return r;
}

bool SameBits(const Channels& a, const Channels& b) {
  if (a.size() != b.size()) return false;
  for (size_t ch = 0; ch < a.size(); ++ch)
    if (a[ch].size() != b[ch].size() || std::memcmp(a[ch].data(), b[ch].data(), a[ch].size() * sizeof(float)))
      return false;
  return true;
}

// The faults of one case, reported as a list at the end of the test.
class Faults {
 public:
  void Add(const std::string& text) {
    if (++count_ <= kShown) text_ += "  " + text + "\n";
  }
  int count() const { return count_; }
  std::string text() const {
    return text_ + (count_ > kShown ? "  ... and " + std::to_string(count_ - kShown) + " more\n" : "");
  }

 private:
  static constexpr int kShown = 40;
  int count_ = 0;
  std::string text_;
};

struct Case {
  int rate;
  std::string label;  // what was set and how it was driven
  size_t segmentFrames;
  size_t settingFrames;
};

// The first sample of each kind of fault in one output: where it is and what it holds.
void CheckSamples(const Case& c, const char* modeName, const Channels& out, Faults& faults) {
  const char* kinds[3] = {"non-finite", "beyond +-1000", "denormal"};
  bool seen[3] = {false, false, false};
  for (size_t ch = 0; ch < out.size(); ++ch)
    for (size_t i = 0; i < out[ch].size(); ++i) {
      const float v = out[ch][i];
      const int kind = !std::isfinite(v) ? 0 : std::fabs(v) > kOutputBound ? 1 : v != 0.0f && std::fabs(v) < FLT_MIN ? 2 : -1;
      if (kind < 0 || seen[kind]) continue;
      seen[kind] = true;
      const size_t inSetting = i % c.settingFrames;
      std::ostringstream text;
      text << c.label << " " << modeName << ": " << kinds[kind] << " output " << v << " in "
           << kSegmentNames[inSetting / c.segmentFrames] << " (channel " << ch << ", frame "
           << inSetting % c.segmentFrames << " of the segment, setting " << i / c.settingFrames << ")";
      faults.Add(text.str());
    }
}

// Runs one case in the three modes and checks each output and their agreement.
void CheckCase(const testsupport::Deliverable& d, const Case& c, int declaredBlock, const std::vector<int>& schedule,
               const std::vector<Setting>& settings, const Channels& input, Faults& faults) {
  const RunResult replacing = Drive(d.path, c.rate, declaredBlock, schedule, ProcessMode::Replacing, settings, input);
  const RunResult inPlace =
      Drive(d.path, c.rate, declaredBlock, schedule, ProcessMode::ReplacingInPlace, settings, input);
  const RunResult adding = Drive(d.path, c.rate, declaredBlock, schedule, ProcessMode::Accumulating, settings, input);
  const std::pair<const char*, const RunResult*> runs[3] = {
      {"processReplacing", &replacing}, {"processReplacing in place", &inPlace}, {"process", &adding}};
  for (const auto& [name, run] : runs) {
    if (!run->fault.empty()) faults.Add(c.label + " " + name + ": " + run->fault);
    if (run->out.empty()) return;
    CheckSamples(c, name, run->out, faults);
  }
  if (!SameBits(replacing.out, inPlace.out)) faults.Add(c.label + ": in place differs from out of place");
  // process adds the effect's output to the buffer; the stages' outputs are added one by
  // one, so the sum may round differently from adding the whole output at the end.
  for (size_t ch = 0; ch < 2; ++ch)
    for (size_t i = 0; i < replacing.out[ch].size(); ++i) {
      const float want = replacing.out[ch][i], got = adding.out[ch][i];
      if (!(std::fabs(got - want) <= 1e-5f * (1.0f + std::fabs(want)))) {
        std::ostringstream text;
        text << c.label << ": process gives " << got << " more than the buffer held where processReplacing gives "
             << want << " (channel " << ch << ", frame " << i << ")";
        faults.Add(text.str());
        ch = 2;
        break;
      }
    }
}

class EveryAudioEffect : public ::testing::TestWithParam<testsupport::Deliverable> {
 protected:
  // The number of programs and parameters, from a load of its own.
  void Count(int& programs, int& parameters) {
    std::string error;
    auto p = vsthost::Plugin::Load(GetParam().path, &error);
    ASSERT_TRUE(p) << error;
    programs = std::max(p->NumPrograms(), 1);
    parameters = p->NumParams();
  }
};

TEST_P(EveryAudioEffect, EveryProgramAtEveryRateAndBlockSizeStaysSoundInEveryMode) {
  const auto& d = GetParam();
  int programs = 0, parameters = 0;
  ASSERT_NO_FATAL_FAILURE(Count(programs, parameters));
  // Every program in turn over the same stream, so program changes happen mid-stream too.
  std::vector<Setting> settings(programs);
  for (int i = 0; i < programs; ++i) settings[i].program = i;
  Faults faults;
  for (int rate : kProgramRates) {
    const Channels input = MakeInput(rate);
    for (int block : kBlockSizes) {
      const Case c{rate, "every program at " + std::to_string(rate) + " Hz in blocks of " + std::to_string(block),
                   static_cast<size_t>(rate) / 4, input[0].size()};
      CheckCase(d, c, block, {block}, settings, input, faults);
    }
  }
  EXPECT_EQ(faults.count(), 0) << d.name << ":\n" << faults.text();
}

TEST_P(EveryAudioEffect, EveryParameterAtEitherEndStaysSoundInEveryMode) {
  const auto& d = GetParam();
  int programs = 0, parameters = 0;
  ASSERT_NO_FATAL_FAILURE(Count(programs, parameters));
  Faults faults;
  for (int rate : kParameterRates) {
    const Channels input = MakeInput(rate);
    for (int parameter = 0; parameter < parameters; ++parameter)
      for (float value : {0.0f, 1.0f}) {
        const Case c{rate,
                     "parameter " + std::to_string(parameter) + " at " + std::to_string(static_cast<int>(value)) +
                         " at " + std::to_string(rate) + " Hz in blocks of every size",
                     static_cast<size_t>(rate) / 4, input[0].size()};
        // One run takes every block size in turn, as a host whose block length varies.
        CheckCase(d, c, kBlockSizes.back(), kBlockSizes, {{0, parameter, value}}, input, faults);
      }
  }
  EXPECT_EQ(faults.count(), 0) << d.name << ":\n" << faults.text();
}

INSTANTIATE_TEST_SUITE_P(Deliverables, EveryAudioEffect, ::testing::ValuesIn(AudioEffects()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
