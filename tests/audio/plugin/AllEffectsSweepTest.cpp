// Every built audio effect, driven as hosts drive it: each program at several sample rates
// and block sizes, each parameter at both ends of its range, through process (adding to
// what the host's buffers hold) and processReplacing (in place and out of place), with
// calls of 0 frames in between. The input runs through silence, full-scale noise, a loud
// burst followed by silence, and noise holding NaN and infinities followed by clean noise.
//
// What must hold everywhere: every output sample is finite, within +-1000 and not
// denormal; in place gives what out of place gives; process gives processReplacing's
// output plus what the buffer held; a 0-frame call writes nothing. No effect is let off
// the denormal check: the first-generation tone remover and compander envelope and
// Fizzwarble's tone remover may keep denormals in their state, but the chain runs every
// block with denormals flushed to zero, so none is ever made.
//
// Each run loads the effect afresh on a thread of its own, so the run-time generator (its
// state belongs to the calling thread) starts every run from the same seed.
//
// A release build drives every program at all four rates with each block size alone. The
// sanitizer build, several times slower, does so at 44100 and 48000 Hz and drives 22050
// and 96000 Hz with every block size in turn within one run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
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

// Each rate with each block size alone, or (false) with every block size in turn in one run.
struct ProgramRate {
  int rate;
  bool eachBlockSizeAlone;
};
#ifdef SWEEP_SANITIZED
// Several times slower: the outer rates take every block size in one run there.
const std::vector<ProgramRate> kProgramRates = {{44100, true}, {48000, true}, {22050, false}, {96000, false}};
#else
const std::vector<ProgramRate> kProgramRates = {{22050, true}, {44100, true}, {48000, true}, {96000, true}};
#endif
const std::vector<int> kParameterRates = {44100, 48000};
const std::vector<int> kBlockSizes = {1, 7, 64, 512, 4096};
constexpr int kSegmentsPerSecond = 8;
constexpr float kOutputBound = 1000.0f;
constexpr float kZeroFrameSentinel = 12345.0f;  // beyond the bound, so an unwritten output shows too

std::vector<testsupport::Deliverable> AudioEffects() {
  std::vector<testsupport::Deliverable> effects;
  for (const auto& d : testsupport::AllDeliverables())
    if (d.kind == "vst2" && d.name.rfind("Quarlith", 0) == 0) effects.push_back(d);
  return effects;
}

// The input, segment after segment, each an eighth of a second long.
enum Segment { kSilence, kNoise, kBurstThenSilence, kNonFiniteNoise, kSegmentCount };
const char* const kSegmentNames[kSegmentCount] = {"silence", "full-scale noise", "burst then silence",
                                                  "noise holding NaN and infinities"};

Channels MakeInput(int rate) {
  const size_t n = static_cast<size_t>(rate) / kSegmentsPerSecond;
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

// What a process call finds in its output buffers: a pattern of exact small values that
// repeats every 17 frames, so a block's share is a slice of one short table.
constexpr size_t kPrefillPeriod = 17;
std::vector<float> PrefillTable(size_t ch, size_t length) {
  std::vector<float> table(length + kPrefillPeriod);
  for (size_t i = 0; i < table.size(); ++i)
    table[i] = static_cast<float>(static_cast<int>((i * 7 + ch * 3) % kPrefillPeriod) - 8) / 16.0f;
  return table;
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
// from `schedule` in turn, with a 0-frame call after every fourth block. The test code is
// built without optimisation in the sanitizer build, so the per-sample work here is done
// with whole-buffer copies and compares.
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
  const size_t frames = input[0].size(), bytesPerBlock = declaredBlock * sizeof(float);
  const bool accumulate = mode == ProcessMode::Accumulating, inPlace = mode == ProcessMode::ReplacingInPlace;
  r.out.assign(2, std::vector<float>(frames * settings.size()));
  const std::vector<float> sentinel(declaredBlock, kZeroFrameSentinel);
  const std::vector<float> prefill[2] = {PrefillTable(0, declaredBlock), PrefillTable(1, declaredBlock)};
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
        std::memcpy(ins[ch], input[ch].data() + start, n * sizeof(float));
        if (!inPlace)
          std::memcpy(outs[ch], accumulate ? prefill[ch].data() + written % kPrefillPeriod : sentinel.data(),
                      n * sizeof(float));
      }
      p->ProcessBlock(ins, target, static_cast<int>(n), mode);
      for (size_t ch = 0; ch < 2; ++ch) {
        float* to = r.out[ch].data() + written;
        std::memcpy(to, target[ch], n * sizeof(float));
        if (accumulate) {
          const float* held = prefill[ch].data() + written % kPrefillPeriod;
          for (size_t i = 0; i < n; ++i) to[i] -= held[i];
        }
      }
      start += n;
      written += n;
      if (call % 4 != 3) continue;
      // A 0-frame call must leave every buffer as it is.
      for (size_t ch = 0; ch < 2; ++ch) {
        std::memcpy(ins[ch], sentinel.data(), bytesPerBlock);
        std::memcpy(outs[ch], sentinel.data(), bytesPerBlock);
      }
      p->ProcessBlock(ins, target, 0, mode);
      for (size_t ch = 0; ch < 2; ++ch)
        if ((std::memcmp(ins[ch], sentinel.data(), bytesPerBlock) || std::memcmp(outs[ch], sentinel.data(), bytesPerBlock)) &&
            r.fault.empty())
          r.fault = "a 0-frame call wrote into the buffers after " + std::to_string(written) + " frames";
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

// Where in the input a frame of the output lies.
std::string Where(const Case& c, size_t frame) {
  const size_t inSetting = frame % c.settingFrames;
  return std::string(kSegmentNames[inSetting / c.segmentFrames]) + " (frame " +
         std::to_string(inSetting % c.segmentFrames) + " of the segment, setting " +
         std::to_string(frame / c.settingFrames) + ")";
}

// The first and the last sample of each kind of fault in one output: where they are and
// what the first holds. A last one in a clean stretch shows state that kept a bad value.
// The samples are read as their bit patterns: two integer compares a sample.
void CheckSamples(const Case& c, const char* modeName, const Channels& out, Faults& faults) {
  const char* kinds[3] = {"non-finite", "beyond +-1000", "denormal"};
  constexpr uint32_t kMagnitude = 0x7fffffffu, kSmallestNormal = 0x00800000u;
  constexpr uint32_t kBound = 0x447a0000u;  // 1000.0f; every non-finite pattern lies above it
  std::vector<uint32_t> bits;
  for (size_t ch = 0; ch < out.size(); ++ch) {
    bits.resize(out[ch].size());
    std::memcpy(bits.data(), out[ch].data(), bits.size() * sizeof(float));
    const uint32_t* b = bits.data();
    size_t first[3], last[3];
    bool seen[3] = {false, false, false};
    for (size_t i = 0, n = bits.size(); i < n; ++i) {
      const uint32_t a = b[i] & kMagnitude;
      if (a <= kBound && (a >= kSmallestNormal || a == 0)) continue;
      const int kind = a >= 0x7f800000u ? 0 : a > kBound ? 1 : 2;
      if (!seen[kind]) first[kind] = i;
      seen[kind] = true;
      last[kind] = i;
    }
    for (int kind = 0; kind < 3; ++kind)
      if (seen[kind])
        faults.Add(c.label + " " + modeName + ", channel " + std::to_string(ch) + ": " + kinds[kind] + " output " +
                   std::to_string(out[ch][first[kind]]) + " first in " + Where(c, first[kind]) + ", last in " +
                   Where(c, last[kind]));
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
  if (SameBits(replacing.out, adding.out)) return;
  for (size_t ch = 0; ch < 2; ++ch)
    for (size_t i = 0, n = replacing.out[ch].size(); i < n; ++i) {
      const float want = replacing.out[ch].data()[i], got = adding.out[ch].data()[i];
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
  for (const ProgramRate& r : kProgramRates) {
    const Channels input = MakeInput(r.rate);
    const std::string atRate = "every program at " + std::to_string(r.rate) + " Hz in blocks of ";
    const size_t segment = static_cast<size_t>(r.rate) / kSegmentsPerSecond;
    if (!r.eachBlockSizeAlone) {
      const Case c{r.rate, atRate + "every size in turn", segment, input[0].size()};
      CheckCase(d, c, kBlockSizes.back(), kBlockSizes, settings, input, faults);
      continue;
    }
    for (int block : kBlockSizes) {
      const Case c{r.rate, atRate + std::to_string(block), segment, input[0].size()};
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
                     static_cast<size_t>(rate) / kSegmentsPerSecond, input[0].size()};
        // One run takes every block size in turn, as a host whose block length varies.
        CheckCase(d, c, kBlockSizes.back(), kBlockSizes, {{0, parameter, value}}, input, faults);
      }
  }
  EXPECT_EQ(faults.count(), 0) << d.name << ":\n" << faults.text();
}

INSTANTIATE_TEST_SUITE_P(Deliverables, EveryAudioEffect, ::testing::ValuesIn(AudioEffects()),
                         [](const auto& info) { return info.param.name; });


// A host's block beyond the largest the plug-ins prepare for (2^20 frames) goes through in
// pieces: an equaliser, announced a block of 2^31 - 1 frames and handed one call of
// 2^20 + 4321 frames, gives to the bit what a fresh load gives in calls of 512.
TEST(LargestBlock, ACallBeyondTheLargestBlockGivesWhatSmallCallsGive) {
  const std::string path = testsupport::DeliverablePath("QuarlithAdjustHighs");
  ASSERT_FALSE(path.empty()) << "QuarlithAdjustHighs was not built";
  constexpr int kFrames = (1 << 20) + 4321;
  Channels input(2, std::vector<float>(kFrames));
  std::mt19937 gen(17);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  for (auto& channel : input)
    for (float& v : channel) v = u(gen);
  Channels outputs[2];
  for (int run = 0; run < 2; ++run) {
    std::string error;
    auto p = vsthost::Plugin::Load(path, &error);
    ASSERT_TRUE(p) << error;
    p->SetBlockSize(run == 0 ? std::numeric_limits<int32_t>::max() : 512);
    p->Resume();
    outputs[run] = p->ProcessSignal(input, run == 0 ? kFrames : 512, ProcessMode::Replacing);
  }
  ASSERT_EQ(outputs[0].size(), 2u);
  for (size_t ch = 0; ch < 2; ++ch) EXPECT_TRUE(outputs[0][ch] == outputs[1][ch]) << "channel " << ch;
}

// ---- A careless host ----
//
// Every VST 2 deliverable the build lists (the audio effects and the voice plug-in), driven
// as a careless host drives it: processing before resume, sample rates and block sizes no
// plug-in can use, blocks larger than announced, absent input channels on pins the host
// called unconnected, parameters and programs out of range, many open/close and
// suspend/resume cycles, and near-full-range input. Nothing may crash or touch memory
// outside its buffers (guard zones around every channel; the sanitizer build sees the
// rest), and after each misuse the output of ordinary audio is finite from its second
// block on. The block-size cases also bound the process's peak resident memory: a block
// size of 2^29 frames must not make a plug-in prepare gigabytes.
//
// The sanitizer build runs every case, with fewer open/close and suspend/resume cycles and
// one block size beyond the largest instead of two.
namespace misuse {

constexpr int kBlock = 512;
constexpr int kOrdinaryBlocks = 12;   // after a misuse; the first may still carry it
constexpr size_t kGuardFrames = 64;   // guard zone before and after every channel
constexpr uint32_t kGuardBits = 0x7fc0dead;  // a NaN no plug-in writes by chance
#ifdef SWEEP_SANITIZED
// Loading and resuming are slow there (a voice plug-in instance takes a third of a second), and the two
// sizes beyond the largest block are prepared alike: the cheap share of the cases.
constexpr int kOpenCloseCycles = 3;
constexpr int kSuspendResumeCycles = 5;
const std::vector<int> kUnusableBlockSizes = {0, 1, std::numeric_limits<int32_t>::max()};
constexpr long kPeakBoundMb = 1024;  // the sanitizer's shadow and quarantine count too
#else
constexpr int kOpenCloseCycles = 1000;
constexpr int kSuspendResumeCycles = 1000;
const std::vector<int> kUnusableBlockSizes = {0, 1, std::numeric_limits<int32_t>::max(), 1 << 29};
constexpr long kPeakBoundMb = 256;
#endif

std::vector<testsupport::Deliverable> Vst2Deliverables() {
  std::vector<testsupport::Deliverable> all;
  for (const auto& d : testsupport::AllDeliverables())
    if (d.kind == "vst2") all.push_back(d);
  return all;
}

// The process's resident memory or its high-water mark in MB (Linux's status file), and a
// fresh start for the mark.
long StatusMb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field))) / 1024;
  return -1;
}
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Channel buffers with a guard zone on either side; each call checks the zones.
class GuardedChannels {
 public:
  GuardedChannels(int channels, size_t frames) : frames_(frames), store_(channels) {
    float guard;
    std::memcpy(&guard, &kGuardBits, sizeof guard);
    for (auto& s : store_) s.assign(frames + 2 * kGuardFrames, guard);
    for (auto& s : store_) pointers_.push_back(s.data() + kGuardFrames);
  }
  float** pointers() { return pointers_.data(); }
  float* channel(int c) { return pointers_[c]; }
  size_t frames() const { return frames_; }
  bool GuardsIntact() const {
    for (const auto& s : store_)
      for (size_t i = 0; i < kGuardFrames; ++i) {
        uint32_t before, after;
        std::memcpy(&before, &s[i], sizeof before);
        std::memcpy(&after, &s[kGuardFrames + frames_ + i], sizeof after);
        if (before != kGuardBits || after != kGuardBits) return false;
      }
    return true;
  }

 private:
  size_t frames_;
  std::vector<std::vector<float>> store_;
  std::vector<float*> pointers_;
};

// Ordinary audio (a sine on each channel), or a near-full-range input on every channel.
enum class Input { Ordinary, Extreme3e38, Extreme1e30, Held3e38, HeldMinus3e38, HeldLargest, HeldMinusLargest };
// Each kind's level, whether its sign alternates frame by frame, and its name.
struct InputLevel {
  float level;
  bool alternating;
  const char* name;
};
constexpr InputLevel kInputLevels[] = {
    {0.0f, false, "a sine"},         {3e38f, true, "+-3e38"},           {1e30f, true, "+-1e30"},
    {3e38f, false, "constant 3e38"}, {-3e38f, false, "constant -3e38"}, {FLT_MAX, false, "constant FLT_MAX"},
    {-FLT_MAX, false, "constant -FLT_MAX"}};

// One fresh load and what was seen driving it.
class CarelessRun {
 public:
  explicit CarelessRun(const std::string& path) : path(path) {
    std::string error;
    plugin = vsthost::Plugin::Load(path, &error);
    if (!plugin) Fault("cannot load: " + error);
  }

  // One call of `frames` frames of the given input; `absent` channels are passed as null.
  void Process(Input kind, int frames, vsthost::ProcessMode mode = vsthost::ProcessMode::Replacing,
               unsigned absentInputs = 0) {
    const int channels = std::max({plugin->NumInputs(), plugin->NumOutputs(), 2});
    GuardedChannels in(channels, frames), out(channels, frames);
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(clock_ + i) / 44100.0;
        float v = static_cast<float>(0.4 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t));
        if (const InputLevel& e = kInputLevels[static_cast<int>(kind)]; kind != Input::Ordinary)
          v = e.alternating && (clock_ + i) % 2 ? -e.level : e.level;
        in.channel(c)[i] = v;
        out.channel(c)[i] = 0.0f;
      }
    std::vector<float*> ins(in.pointers(), in.pointers() + channels);
    for (int c = 0; c < channels; ++c)
      if (absentInputs & (1u << c)) ins[c] = nullptr;
    float** outs = mode == vsthost::ProcessMode::ReplacingInPlace ? in.pointers() : out.pointers();
    plugin->ProcessBlock(ins.data(), outs, frames, mode);
    clock_ += frames;
    if (!in.GuardsIntact() || !out.GuardsIntact()) Fault("a process call wrote outside its buffers");
    if (kind != Input::Ordinary) return;
    for (int c = 0; c < plugin->NumOutputs(); ++c)
      for (int i = 0; i < frames; ++i)
        if (!std::isfinite(outs[c][i])) {
          nonFinite_ = true;
          return;
        }
  }

  // Ordinary audio after a misuse: finite from its second block on.
  void ExpectRecovery(const std::string& after, unsigned absentInputs = 0,
                      vsthost::ProcessMode mode = vsthost::ProcessMode::Replacing, int block = kBlock) {
    Process(Input::Ordinary, block, mode, absentInputs);
    nonFinite_ = false;
    for (int b = 1; b < kOrdinaryBlocks; ++b) Process(Input::Ordinary, block, mode, absentInputs);
    if (nonFinite_) Fault("non-finite output more than one block after " + after);
    nonFinite_ = false;
  }

  void Fault(const std::string& text) {
    if (faults.size() < 20) faults.push_back(text);
  }

  const std::string path;
  std::unique_ptr<vsthost::Plugin> plugin;
  std::vector<std::string> faults;

 private:
  long clock_ = 0;
  bool nonFinite_ = false;
};

struct MisuseCase {
  const char* name;
  std::function<void(CarelessRun&)> act;
};

const std::vector<MisuseCase>& MisuseCases() {
  static const std::vector<MisuseCase> cases = {
      {"processing before resume", [](CarelessRun& r) { r.ExpectRecovery("processing before resume"); }},
      {"unusable sample rates",
       [](CarelessRun& r) {
         for (float rate : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1e9f}) {
           r.plugin->SetSampleRate(rate);
           r.plugin->Resume();
           r.ExpectRecovery("sample rate " + std::to_string(rate));
         }
       }},
      {"unusable block sizes",
       [](CarelessRun& r) {
         for (int size : kUnusableBlockSizes) {
           r.plugin->SetBlockSize(size);
           r.plugin->Resume();
           r.ExpectRecovery("block size " + std::to_string(size));
         }
       }},
      {"blocks larger than announced",
       [](CarelessRun& r) {
         r.plugin->SetBlockSize(64);
         r.plugin->Resume();
         r.ExpectRecovery("blocks of 3000 frames announced as 64", 0, vsthost::ProcessMode::Replacing, 3000);
         r.ExpectRecovery("blocks of 3000 frames announced as 64, in place", 0, vsthost::ProcessMode::ReplacingInPlace, 3000);
         r.ExpectRecovery("blocks of 3000 frames announced as 64, adding", 0, vsthost::ProcessMode::Accumulating, 3000);
       }},
      {"absent input channels on unconnected pins",
       [](CarelessRun& r) {
         r.plugin->SetInputConnected(1, false);
         r.plugin->Resume();
         r.ExpectRecovery("a null second input", 2u);
         r.ExpectRecovery("a null second input, adding", 2u, vsthost::ProcessMode::Accumulating);
         r.plugin->SetInputConnected(0, false);
         r.plugin->Suspend();
         r.plugin->Resume();
         r.ExpectRecovery("two null inputs", 3u);
       }},
      {"null output channels",
       [](CarelessRun& r) {
         // Each output left out in turn, then both, out of place and adding.
         r.plugin->Resume();
         const int channels = std::max({r.plugin->NumInputs(), r.plugin->NumOutputs(), 2});
         for (vsthost::ProcessMode mode : {vsthost::ProcessMode::Replacing, vsthost::ProcessMode::Accumulating}) {
           for (unsigned absent : {1u, 2u, 3u}) {
             GuardedChannels in(channels, kBlock), out(channels, kBlock);
             std::vector<float*> outs(out.pointers(), out.pointers() + channels);
             for (int c = 0; c < channels; ++c) {
               for (int i = 0; i < kBlock; ++i) in.channel(c)[i] = 0.4f * static_cast<float>(std::sin(0.05 * i));
               std::fill_n(out.channel(c), kBlock, 0.0f);
               if (absent & (1u << c)) outs[c] = nullptr;
             }
             for (int b = 0; b < 2; ++b) r.plugin->ProcessBlock(in.pointers(), outs.data(), kBlock, mode);
             if (!in.GuardsIntact() || !out.GuardsIntact()) r.Fault("a process call wrote outside its buffers");
           }
           r.ExpectRecovery("null output channels", 0, mode);
         }
       }},
      {"parameters out of range",
       [](CarelessRun& r) {
         const float inf = std::numeric_limits<float>::infinity();
         for (float value : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, -1.0f, 2.0f}) {
           for (int p = 0; p < r.plugin->NumParams(); ++p) {
             r.plugin->SetParam(p, value);
             if (!std::isfinite(r.plugin->GetParam(p))) r.Fault("parameter " + std::to_string(p) + " reads non-finite");
           }
           r.ExpectRecovery("every parameter at " + std::to_string(value));
         }
       }},
      {"programs out of range",
       [](CarelessRun& r) {
         for (int program : {-1, r.plugin->NumPrograms(), std::numeric_limits<int32_t>::max()}) {
           r.plugin->SetProgram(program);
           const int now = r.plugin->GetProgram();
           if (now < 0 || now >= std::max(r.plugin->NumPrograms(), 1))
             r.Fault("program " + std::to_string(program) + " left the program at " + std::to_string(now));
           r.ExpectRecovery("program " + std::to_string(program));
         }
       }},
      {"open/close and suspend/resume cycles",
       [](CarelessRun& r) {
         // The first load keeps the library loaded; each cycle makes and closes an instance.
         for (int i = 0; i < kOpenCloseCycles; ++i) {
           std::string error;
           auto another = vsthost::Plugin::Load(r.path, &error);
           if (!another) {
             r.Fault("cycle " + std::to_string(i) + ": " + error);
             return;
           }
           another->Resume();
         }
         for (int i = 0; i < kSuspendResumeCycles; ++i) {
           r.plugin->Resume();
           if (i % 50 == 0) r.Process(Input::Ordinary, 64);
           r.plugin->Suspend();
         }
         r.plugin->Resume();
         r.ExpectRecovery("open/close and suspend/resume cycles");
       }},
      {"near-full-range input",
       [](CarelessRun& r) {
         r.plugin->Resume();
         for (Input extreme : {Input::Extreme3e38, Input::Extreme1e30, Input::Held3e38, Input::HeldMinus3e38,
                               Input::HeldLargest, Input::HeldMinusLargest}) {
           for (int b = 0; b < 10; ++b) r.Process(extreme, kBlock);
           r.ExpectRecovery(std::string("ten blocks of ") + kInputLevels[static_cast<int>(extreme)].name);
         }
       }},
  };
  return cases;
}

}  // namespace misuse

class EveryVst2Deliverable : public ::testing::TestWithParam<testsupport::Deliverable> {};

TEST_P(EveryVst2Deliverable, SurvivesACarelessHostAndRecoversWithinOneBlock) {
  std::string faults;
  long peakMb = 0;
  for (const misuse::MisuseCase& c : misuse::MisuseCases()) {
    misuse::ResetPeakMemory();
    const long before = misuse::StatusMb("VmRSS:");
    misuse::CarelessRun run(GetParam().path);
    if (run.plugin) c.act(run);
    run.plugin.reset();
    if (std::string(c.name) == "unusable block sizes") peakMb = misuse::StatusMb("VmHWM:") - before;
    for (const std::string& f : run.faults) faults += std::string("  ") + c.name + ": " + f + "\n";
  }
  RecordProperty("peak_memory_mb_block_sizes", static_cast<int>(peakMb));
  EXPECT_LE(peakMb, misuse::kPeakBoundMb) << GetParam().name << ": peak resident memory growth (MB) with block sizes up to 2^31-1";
  EXPECT_TRUE(faults.empty()) << GetParam().name << ":\n" << faults;
}

INSTANTIATE_TEST_SUITE_P(Deliverables, EveryVst2Deliverable, ::testing::ValuesIn(misuse::Vst2Deliverables()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
