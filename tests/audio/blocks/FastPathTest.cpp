// Every fast road of the blocks against the plain form it stands for: the biquad cascade
// against FilterSample sample by sample (bit for bit), the chorus against its sample-by-
// sample form and the library's cosine (bit for bit), the delay line's runs against its
// single reads and writes (bit for bit), the compander's gain against its static curve and
// the noise reduction's frames against its own transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/BiquadCascade.h"
#include "audio/framework/Chorus.h"
#include "audio/framework/Compander.h"
#include "audio/framework/DelayLine.h"
#include "audio/framework/ConstructAFilter.h"
#include "audio/framework/MultiFilter.h"
#include "audio/framework/NoiseReduction.h"
#include "audio/framework/RealFft.h"
#include "audio/framework/SteroidFilter.h"
#include "audio/framework/ToneRemover.h"
#include "platform/crt/Random.h"
#include "platform/crt/ScopedNoDenormals.h"
#include "tests/audio/blocks/BlockHarness.h"

using namespace blocktest;

namespace {

constexpr double kRate = 48000.0;

// Odd sizes around the cascade's piece of 64 frames, and the empty block.
const unsigned kFrameCounts[] = {0, 1, 7, 63, 64, 65, 127, 512, 997};

struct Cascade {
  std::vector<BiquadCoefficients> coefficients;
  std::vector<BiquadSection> left, right;
  std::vector<bool> guards;

  std::vector<BiquadCascadeSection> Sections() {
    std::vector<BiquadCascadeSection> s;
    for (size_t k = 0; k < coefficients.size(); ++k)
      s.push_back({&coefficients[k], {&left[k], &right[k]}, guards[k] ? SectionStep::kGuarded : SectionStep::kUnguarded});
    return s;
  }
};

// count sections of every response type, spread over the band.
Cascade MakeCascade(int count, bool guard) {
  Cascade c;
  for (int k = 0; k < count; ++k) {
    const double f = 40.0 * std::pow(1.9, k % 11);
    c.coefficients.push_back(DesignBiquad(k % 8, f, 0.4 + 0.3 * (k % 5), -12.0 + 3.0 * (k % 9), kRate));
    c.guards.push_back(guard);
  }
  c.left.assign(count, BiquadSection{});
  c.right.assign(count, BiquadSection{});
  return c;
}

uint32_t Bits(float x) { return std::bit_cast<uint32_t>(x); }

void ExpectSameBits(const Stereo& a, const Stereo& b, const std::string& what) {
  ASSERT_EQ(a.size(), b.size());
  for (int ch = 0; ch < 2; ++ch)
    for (size_t i = 0; i < a.size(); ++i)
      ASSERT_EQ(Bits(a.channel(ch)[i]), Bits(b.channel(ch)[i])) << what << " channel " << ch << " frame " << i;
}

void ExpectSameState(Cascade& a, Cascade& b) {
  for (size_t k = 0; k < a.left.size(); ++k)
    for (auto [x, y] : {std::pair{&a.left[k], &b.left[k]}, std::pair{&a.right[k], &b.right[k]}}) {
      EXPECT_EQ(Bits(x->x1), Bits(y->x1)) << k;
      EXPECT_EQ(Bits(x->x2), Bits(y->x2)) << k;
      EXPECT_EQ(Bits(x->y1), Bits(y->y1)) << k;
      EXPECT_EQ(Bits(x->y2), Bits(y->y2)) << k;
    }
}

// Runs the cascade over `in` in pieces, on the fast or the plain road. Both roads run with
// denormals flushed, as inside a chain.
Stereo RunCascade(Cascade& c, const Stereo& in, unsigned piece, Io io, bool fast, bool leftOnly = false) {
  const crt::ScopedNoDenormals noDenormals;
  Stereo out(in.size(), 0.25f), work = in;
  std::vector<BiquadCascadeSection> sections = c.Sections();
  for (size_t start = 0; start < in.size(); start += piece) {
    const unsigned n = static_cast<unsigned>(std::min<size_t>(piece, in.size() - start));
    float* ins[2] = {work.left.data() + start, leftOnly ? nullptr : work.right.data() + start};
    float* outs[2] = {out.left.data() + start, out.right.data() + start};
    float** to = io == Io::InPlace ? ins : outs;
    if (fast)
      ProcessBiquadCascade(sections.data(), static_cast<int>(sections.size()), ins, to, n, io == Io::Accumulate);
    else
      ProcessBiquadCascadePlain(sections.data(), static_cast<int>(sections.size()), ins, to, n,
                                io == Io::Accumulate);
  }
  return io == Io::InPlace ? work : out;
}

Stereo NoiseWithFaults(size_t n) {
  Stereo in(Noise(n, 1.0, 3), Noise(n, 0.8, 4));
  if (n > 300) {
    in.left[100] = std::numeric_limits<float>::infinity();
    in.right[101] = std::numeric_limits<float>::quiet_NaN();
    in.left[250] = -0.0f;
    std::fill(in.right.begin() + 260, in.right.end(), 0.0f);  // a tail that decays to silence
  }
  return in;
}

// Runs a block's sample-by-sample form over `in` in pieces the way RunBlock runs its
// Process, with denormals flushed as inside a chain.
template <class Block>
Stereo RunPlain(Block& block, const Stereo& in, unsigned piece, Io io, const Stereo& base) {
  const crt::ScopedNoDenormals noDenormals;
  Stereo out = io == Io::Accumulate ? base : Stereo(in.size());
  Stereo work = in;
  for (size_t start = 0; start < in.size(); start += piece) {
    const unsigned n = static_cast<unsigned>(std::min<size_t>(piece, in.size() - start));
    float* x[2] = {work.left.data() + start, work.right.data() + start};
    float* y[2] = {out.left.data() + start, out.right.data() + start};
    block.ProcessPlain(x, io == Io::InPlace ? x : y, n, io == Io::Accumulate);
  }
  return io == Io::InPlace ? work : out;
}

}  // namespace

TEST(BiquadCascade, FastRoadEqualsFilterSampleBitForBit) {
  for (int count : {1, 2, 3, 4, 7, 20})
    for (bool guard : {true, false})
      for (Io io : {Io::Separate, Io::InPlace, Io::Accumulate})
        for (unsigned piece : kFrameCounts) {
          if (piece == 0) continue;
          const Stereo in = NoiseWithFaults(3000);
          Cascade fast = MakeCascade(count, guard), plain = MakeCascade(count, guard);
          const std::string what = "sections " + std::to_string(count) + " guard " + std::to_string(guard) +
                                   " io " + std::to_string(static_cast<int>(io)) + " piece " + std::to_string(piece);
          ExpectSameBits(RunCascade(fast, in, piece, io, true), RunCascade(plain, in, piece, io, false), what);
          ExpectSameState(fast, plain);
        }
}

TEST(BiquadCascade, RunawaySectionsTakeThePlainRoadAndStillMatch) {
  // Poles outside the unit circle: the output grows until the guard resets it (or, without
  // the guard, until it is no longer finite).
  for (bool guard : {true, false}) {
    Cascade fast = MakeCascade(3, guard), plain = MakeCascade(3, guard);
    fast.coefficients[1] = plain.coefficients[1] = BiquadCoefficients{1.0f, 0.0f, 0.0f, -2.1f, 1.2f};
    const Stereo in(Noise(2000, 0.5, 9), Noise(2000, 0.5, 10));
    ExpectSameBits(RunCascade(fast, in, 512, Io::Separate, true), RunCascade(plain, in, 512, Io::Separate, false),
                   guard ? "guarded" : "free");
    ExpectSameState(fast, plain);
  }
}

TEST(BiquadCascade, AChannelWithoutBuffersKeepsItsState) {
  Cascade fast = MakeCascade(4, true), plain = MakeCascade(4, true);
  fast.right[2].y1 = plain.right[2].y1 = 0.5f;
  const Stereo in(Noise(700, 1.0, 5), Noise(700, 1.0, 6));
  const Stereo a = RunCascade(fast, in, 256, Io::Separate, true, true);
  const Stereo b = RunCascade(plain, in, 256, Io::Separate, false, true);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, Stereo(700, 0.25f).right);
  ExpectSameState(fast, plain);
  EXPECT_EQ(fast.right[2].y1, 0.5f);
}

TEST(BiquadCascade, BiquadBlockAndToneRemoverEqualTheirSectionsSampleBySample) {
  const crt::ScopedNoDenormals noDenormals;
  const Stereo in(Noise(4000, 0.9, 11), Sine(4000, 440.0, kRate, 0.7));
  CBiQuadFilter biquad;
  biquad.SetSampleRate(static_cast<float>(kRate));
  biquad.SetParameter(CBiQuadFilter::kFilter, 0.8f);  // low shelf
  biquad.SetParameter(CBiQuadFilter::kGain, 0.7f);
  BiquadSection l, r;
  Stereo expected(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    expected.left[i] = FilterSample(biquad.GetCoefficients(), l, in.left[i]);
    expected.right[i] = FilterSample(biquad.GetCoefficients(), r, in.right[i]);
  }
  ExpectSameBits(RunBlock(biquad, in, 97), expected, "biquad");

  CToneRemover tones;
  tones.SetSampleRate(static_cast<float>(kRate));
  tones.SetParameter(CToneRemover::kFrequency, 0.3f);
  tones.SetParameter(CToneRemover::kCut, 0.1f);
  tones.SetParameter(CToneRemover::kHarmonics, 1.0f);
  const int n = tones.GetActiveSections();
  ASSERT_GT(n, 3);
  std::vector<BiquadSection> ls(n), rs(n);
  for (size_t i = 0; i < in.size(); ++i) {
    float x = in.left[i], y = in.right[i];
    for (int k = 0; k < n; ++k) {
      x = FilterSample(tones.GetSection(k), ls[k], x);
      y = FilterSample(tones.GetSection(k), rs[k], y);
    }
    expected.left[i] = x;
    expected.right[i] = y;
  }
  ExpectSameBits(RunBlock(tones, in, 130, Io::InPlace), expected, "tone remover");
}

// A chain runs neighbouring biquad blocks as one cascade; the result is that of the blocks
// one after the other, and a block of another kind between them splits the run.
TEST(BiquadCascade, ChainOfBiquadBlocksEqualsTheBlocksOneAfterTheOther) {
  const Stereo in(Noise(3000, 0.9, 21), Noise(3000, 0.9, 22));
  const float types[] = {0.8f, 0.7f, 0.7f, 0.99f, 0.1f};
  const float frequencies[] = {0.25f, 0.4f, 0.6f, 0.9f, 0.7f};
  CConstructAFilter chain;
  std::vector<CBiQuadFilter> alone(5);
  for (int b = 0; b < 5; ++b) {
    CBiQuadFilter prototype;
    prototype.SetRunawayGuard(b != 2);
    for (CBiQuadFilter* f : {&prototype, &alone[b]}) {
      f->SetSampleRate(static_cast<float>(kRate));
      f->SetRunawayGuard(b != 2);
      f->SetParameter(CBiQuadFilter::kFilter, types[b]);
      f->SetParameter(CBiQuadFilter::kFrequency, frequencies[b]);
      f->SetParameter(CBiQuadFilter::kGain, 0.3f + 0.1f * b);
    }
    chain.AddFilter(&prototype, false, 0);
    if (b == 2) {  // a compander between the third and the fourth biquad
      CCompander compander;
      chain.AddFilter(&compander, false, 0);
    }
  }
  chain.SetSampleRate(static_cast<float>(kRate));
  chain.SetBlockSize(512);
  CCompander between;
  between.SetSampleRate(static_cast<float>(kRate));
  const Stereo got = RunBlock(chain, in, 512);

  const crt::ScopedNoDenormals noDenormals;
  Stereo expected = in;
  for (int b = 0; b < 5; ++b) {
    expected = RunBlock(alone[b], expected, 512);
    if (b == 2) expected = RunBlock(between, expected, 512);
  }
  ExpectSameBits(got, expected, "chain");
}

// The swept filter against FilterSample with the coefficient sets the sweep gives sample by
// sample (read back one frame at a time), for a sweeping and the random shape.
TEST(MultiFilterFastRoad, EqualsFilterSampleOnTheSweepsCoefficientSets) {
  const Stereo in(Noise(3000, 0.9, 51), Noise(3000, 0.9, 52));
  for (float shape : {0.0f, 0.9f}) {
    CMultiFilter stepped, whole;
    for (CMultiFilter* f : {&stepped, &whole}) {
      f->SetSampleRate(static_cast<float>(kRate));
      f->SetParameter(CMultiFilter::kLfo, shape);
      f->SetParameter(CMultiFilter::kRate, 0.9f);
      f->SetParameter(CMultiFilter::kMagnitude, 0.6f);
      f->SetParameter(CMultiFilter::kMix, 0.7f);
      f->SetParameter(CMultiFilter::kQ, 0.8f);
    }
    crt::srand(5);
    stepped.Reset();
    Stereo expected(in.size());
    BiquadSection state[2];
    {
      const crt::ScopedNoDenormals noDenormals;
      for (size_t i = 0; i < in.size(); ++i) {
        float scratch[2] = {0.0f, 0.0f};
        float* none[2] = {scratch, scratch + 1};
        float silence[2] = {0.0f, 0.0f};
        float* quiet[2] = {silence, silence + 1};
        stepped.Process(quiet, none, 1, false);  // moves the sweep on by one sample
        for (int c = 0; c < 2; ++c) {
          const float x = in.channel(c)[i];
          const float y = FilterSample(stepped.GetBlended(c), state[c], x);
          expected.channel(c)[i] = x * (1.0f - 0.7f) + y * 0.7f;
        }
      }
    }
    crt::srand(5);
    whole.Reset();
    ExpectSameBits(RunBlock(whole, in, 97), expected, shape == 0.0f ? "sine" : "random");
  }
}

// The random glide's sets against InterpolateCoefficients between the points the glide
// picks, followed by a glide worked out here: a new pick every 16 table steps, from the point
// just reached, the picks drawn from the run-time generator's own law, seeded alike.
TEST(MultiFilterFastRoad, RandomGlideEqualsTheBlendOfItsPickedPoints) {
  CMultiFilter filter;
  filter.SetSampleRate(static_cast<int>(kRate));
  filter.SetParameter(CMultiFilter::kLfo, 1.0f);
  filter.SetParameter(CMultiFilter::kRate, 0.95f);
  filter.SetParameter(CMultiFilter::kMagnitude, 0.8f);
  crt::srand(17);
  filter.Reset();
  uint32_t seed = 17;
  auto draw = [&seed] {
    seed = seed * 214013u + 2531011u;
    return static_cast<int>((seed >> 16) & 32767u);
  };
  int from[2] = {0, 0}, to[2] = {draw() % 16, draw() % 16};
  int countdown = 16;
  long long last = 0;
  double phase = 0.0, pick = 0.0;
  float x[2] = {0.0f, 0.0f}, y[2];
  float* ins[2] = {x, x + 1};
  float* outs[2] = {y, y + 1};
  for (int i = 0; i < 6000; ++i) {
    filter.Process(ins, outs, 1, false);
    phase += filter.GetIncrement();
    const long long whole = static_cast<long long>(phase);
    if (whole != last && --countdown < 1) {
      for (int c = 0; c < 2; ++c) {
        from[c] = to[c];
        to[c] = draw() % 16;
      }
      countdown = 16;
      pick = phase;
    }
    last = whole;
    for (int c = 0; c < 2; ++c) {
      const BiquadCoefficients want = InterpolateCoefficients(filter.GetPoint(from[c]), filter.GetPoint(to[c]),
                                                              static_cast<float>((phase - pick) / 16.0));
      const BiquadCoefficients& got = filter.GetBlended(c);
      ASSERT_EQ(Bits(got.b0), Bits(want.b0)) << i;
      ASSERT_EQ(Bits(got.b1), Bits(want.b1)) << i;
      ASSERT_EQ(Bits(got.b2), Bits(want.b2)) << i;
      ASSERT_EQ(Bits(got.a1), Bits(want.a1)) << i;
      ASSERT_EQ(Bits(got.a2), Bits(want.a2)) << i;
    }
  }
}

// The chorus's cosine batch, on both its roads, against the library's cosine times the depth,
// rounded to a float, over whole turns of the phase (points near the cosine's zeros among them) and over depths
// from none to wild, odd lengths included.
TEST(ChorusFastRoad, LfoOffsetsEqualTheLibrarysCosineToTheBit) {
  const double depths[] = {480.0, 0.37, 0.0, -12.5, 1e-300, 3e38, 1e305, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  std::vector<double> phase, depth;
  for (int k = -20000; k <= 20000; ++k) phase.push_back(k * (2.1 * M_PI / 20000.0));
  for (int k = -4; k <= 4; ++k)
    for (double e : {0.0, 1e-17, -1e-17, 1e-9, -3e-13})
      phase.push_back(k * M_PI / 2.0 + e);
  for (double odd : {1e6, -3e9, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    phase.push_back(odd);
  for (double d : depths) {
    depth.assign(phase.size(), d);
    for (size_t i = 0; i < depth.size(); i += 7) depth[i] = d * (0.001 + (i % 1000) / 1000.0);
    for (int n : {static_cast<int>(phase.size()), 1, 5, 17, 63}) {
      std::vector<float> got(static_cast<size_t>(n)), narrow(static_cast<size_t>(n));
      LfoOffsets(phase.data(), depth.data(), got.data(), n);
      LfoOffsetsTwoAtATime(phase.data(), depth.data(), narrow.data(), n);
      for (int i = 0; i < n; ++i) {
        const float want = static_cast<float>(std::cos(phase[i]) * depth[i]);
        // Which of two NaN operands a product passes on is the compiler's choice.
        if (std::isnan(want)) {
          ASSERT_TRUE(std::isnan(got[i]) && std::isnan(narrow[i])) << "phase " << phase[i] << " depth " << depth[i];
          continue;
        }
        ASSERT_EQ(Bits(got[i]), Bits(want)) << "phase " << phase[i] << " depth " << depth[i];
        ASSERT_EQ(Bits(narrow[i]), Bits(want)) << "phase " << phase[i] << " depth " << depth[i];
      }
    }
  }
}

// The chorus's fast road against its sample-by-sample form, with the generator seeded alike:
// one and four voices, jittered and steady LFOs, the feedback at both ends, every way of
// processing, odd pieces, non-finite values in the input; and the voices' LFOs and lines
// left alike.
TEST(ChorusFastRoad, EqualsItsSampleBySampleForm) {
  struct Case {
    const char* what;
    float values[CChorus::kParameterCount];
  };
  const Case cases[] = {
      {"the Chorus effect's first program", {0.21f, 0.2045f, 0.404f, 0.65f, 1.0f, 0.825f, 0.845f, 0.505f, 0.468f}},
      {"four voices, feedback up", {1.0f, 0.3f, 1.0f, 0.9f, 0.6f, 1.0f, 1.0f, 0.25f, 0.9f}},
      {"steady, feedback down", {0.6f, 0.01f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f}},
      {"depth beyond the delay", {0.45f, 0.0f, 0.7f, 1.0f, 1.0f, 0.5f, 0.2f, 1.0f, 1.0f}},
  };
  Stereo in = NoiseWithFaults(2600);
  in.left[1500] = -std::numeric_limits<float>::infinity();
  const Stereo base(Noise(2600, 0.3, 63), Noise(2600, 0.3, 64));
  for (const Case& c : cases)
    for (Io io : {Io::Separate, Io::InPlace, Io::Accumulate})
      for (unsigned piece : {1u, 7u, 63u, 64u, 65u, 997u}) {
        // Each built from the same point of the generator (the constructor draws too).
        auto make = [&c] {
          crt::srand(21);
          auto f = std::make_unique<CChorus>();
          f->SetSampleRate(8000);
          for (int i = 0; i < CChorus::kParameterCount; ++i) f->SetParameter(i, c.values[i]);
          f->Start();
          f->Reset();
          return f;
        };
        const std::unique_ptr<CChorus> fastBlock = make(), plainBlock = make();
        CChorus& fast = *fastBlock;
        CChorus& plain = *plainBlock;
        crt::srand(5);
        const Stereo got = RunBlock(fast, in, piece, io, &base);
        crt::srand(5);
        const Stereo want = RunPlain(plain, in, piece, io, base);
        const std::string what = std::string(c.what) + " io " + std::to_string(static_cast<int>(io)) + " piece " +
                                 std::to_string(piece);
        ExpectSameBits(got, want, what);
        for (int v = 0; v < CChorus::kVoices; ++v)
          for (int ch = 0; ch < 2; ++ch) {
            const CDelayLine& a = fast.GetVoice(v).lines[ch];
            const CDelayLine& b = plain.GetVoice(v).lines[ch];
            ASSERT_EQ(a.GetPosition(), b.GetPosition()) << what;
            for (int i = 0; i <= a.GetLength(); ++i) ASSERT_EQ(Bits(a.GetSample(i)), Bits(b.GetSample(i))) << what;
            ASSERT_EQ(Bits(fast.GetVoice(v).lfo.output[ch]), Bits(plain.GetVoice(v).lfo.output[ch])) << what;
          }
      }
}

// A sample that is not finite counts as silence: the output stays finite, and what the lines
// hold afterwards is finite, so the chorus sounds on as if the sample had been 0.
TEST(ChorusFastRoad, NonFiniteInputLeavesNothingBehind) {
  const Stereo clean(Noise(4000, 0.5, 71), Noise(4000, 0.5, 72));
  Stereo faulty = clean;
  for (size_t i = 100; i < 4000; i += 250) {
    faulty.left[i] = std::numeric_limits<float>::quiet_NaN();
    faulty.right[i + 3] = (i / 250) % 2 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  Stereo zeroed = faulty;
  for (int ch = 0; ch < 2; ++ch)
    for (float& v : zeroed.channel(ch))
      if (!std::isfinite(v)) v = 0.0f;
  auto run = [](const Stereo& x) {
    crt::srand(3);
    CChorus chorus;
    chorus.SetSampleRate(8000);
    chorus.SetParameter(CChorus::kLayers, 1.0f);
    chorus.SetParameter(CChorus::kFeedback, 1.0f);
    chorus.Start();
    chorus.Reset();
    return RunBlock(chorus, x, 128);
  };
  const Stereo a = run(faulty), b = run(zeroed);
  ExpectSameBits(a, b, "non-finite as silence");
  for (int ch = 0; ch < 2; ++ch)
    for (float v : a.channel(ch)) ASSERT_TRUE(std::isfinite(v));
}

// After a loud burst, the feedback tail decays through the denormal range during the silence
// that follows; the lines never hold a denormal on the way (it is flushed to zero instead of
// lingering at denormal cost), whatever mode the caller runs in.
TEST(ChorusFastRoad, ABurstThenSilenceLeavesNoDenormalsInTheLines) {
  CChorus chorus;
  chorus.SetSampleRate(4000);
  const float values[CChorus::kParameterCount] = {1.0f, 0.2f, 0.2f, 0.65f, 0.2f, 0.8f, 0.8f, 0.5f, 0.8f};
  for (int i = 0; i < CChorus::kParameterCount; ++i) chorus.SetParameter(i, values[i]);
  chorus.Start();
  chorus.Reset();
  Stereo in(40000);
  const std::vector<float> burst = Noise(2000, 1.0, 81);
  std::copy(burst.begin(), burst.end(), in.left.begin());
  std::copy(burst.begin(), burst.end(), in.right.begin());
  Stereo out(in.size());
  for (size_t start = 0; start < in.size(); start += 512) {
    float* x[2] = {in.left.data() + start, in.right.data() + start};
    float* y[2] = {out.left.data() + start, out.right.data() + start};
    chorus.Process(x, y, static_cast<unsigned>(std::min<size_t>(512, in.size() - start)), false);
    for (int v = 0; v < chorus.GetVoiceCount(); ++v)
      for (int ch = 0; ch < 2; ++ch) {
        const CDelayLine& line = chorus.GetVoice(v).lines[ch];
        for (int i = 0; i <= line.GetLength(); ++i) {
          const float x = line.GetSample(i);
          ASSERT_TRUE(x == 0.0f || std::fabs(x) >= std::numeric_limits<float>::min()) << start << " " << v << " " << i;
        }
      }
  }
}

// The delay line's runs against its single steps: the feedback tap against ReadAt and Write,
// the oldest-value run against ReadOldest and Write, the write run against Write, over lengths
// from one sample up, with and without memory, across many wraps.
TEST(DelayLineFastRoad, RunsEqualSingleReadsAndWrites) {
  const std::vector<float> x = Noise(3000, 0.8, 91);
  // The tap swings around 60.3 samples, below 2 and beyond the longest line; one swing is
  // no number at all.
  const double base = 60.3;
  std::vector<float> swing(x.size());
  for (size_t i = 0; i < swing.size(); ++i) swing[i] = static_cast<float>(62.0 * std::sin(i * 0.01));
  swing[10] = std::numeric_limits<float>::quiet_NaN();
  swing[11] = 1e30f;
  swing[12] = -65.0f;
  for (int length : {1, 2, 3, 17, 64, 121, 481})
    for (bool memory : {true, false})
      for (int piece : {1, 5, 64, 65, 1000}) {
        CDelayLine fast, plain, fastOld, plainOld, fastWrite, plainWrite;
        for (CDelayLine* line : {&fast, &plain, &fastOld, &plainOld, &fastWrite, &plainWrite}) {
          line->SetDelayLength(length);
          if (memory) line->Allocate();
        }
        std::vector<float> a(x.size()), b(x.size()), c(x.size()), d(x.size());
        for (size_t start = 0; start < x.size(); start += piece) {
          const int n = static_cast<int>(std::min<size_t>(piece, x.size() - start));
          fast.FeedbackTap(swing.data() + start, base, x.data() + start, -0.7f, a.data() + start, n);
          fastOld.OldestThenWrite(x.data() + start, c.data() + start, n);
          fastWrite.WriteRun(x.data() + start, n);
        }
        for (size_t i = 0; i < x.size(); ++i) {
          b[i] = plain.ReadAt(static_cast<float>(swing[i] + base));
          plain.Write(b[i] * -0.7f + x[i]);
          d[i] = plainOld.ReadOldest();
          plainOld.Write(x[i]);
          plainWrite.Write(x[i]);
        }
        const std::string what = "length " + std::to_string(length) + " piece " + std::to_string(piece);
        for (size_t i = 0; i < x.size(); ++i) {
          ASSERT_EQ(Bits(a[i]), Bits(b[i])) << what << " tap " << i;
          ASSERT_EQ(Bits(c[i]), Bits(d[i])) << what << " oldest " << i;
        }
        for (auto [p, q] :
             {std::pair{&fast, &plain}, std::pair{&fastOld, &plainOld}, std::pair{&fastWrite, &plainWrite}}) {
          ASSERT_EQ(p->GetPosition(), q->GetPosition()) << what;
          for (int i = 0; i <= length; ++i) ASSERT_EQ(Bits(p->GetSample(i)), Bits(q->GetSample(i))) << what;
        }
      }
}

// The steroid filter's piece-wise road against its sample-by-sample form, with the
// generator seeded alike for both: swept, random and fixed coefficients, with and without
// feedback (which keeps the stages sample by sample), every way of processing, odd pieces,
// non-finite values in the input (the wet share of which is silence).
TEST(SteroidFilterFastRoad, EqualsItsSampleBySampleForm) {
  struct Case {
    const char* what;
    float lfo, magnitude, stages, feedback, mix, filter;
  };
  const Case cases[] = {
      {"sine, 8 stages", 0.0f, 0.6f, 1.0f, 0.0f, 0.7f, 0.0f},
      {"triangle, 3 stages, all pass", 0.3f, 0.8f, 0.25f, 0.0f, 0.5f, 0.55f},
      {"random, 4 stages", 0.9f, 0.7f, 0.4f, 0.0f, 1.0f, 0.3f},
      {"fixed, 8 stages, band pass", 0.0f, 0.0f, 1.0f, 0.0f, 0.6f, 0.3f},
      {"fixed random, 2 stages", 0.9f, 0.0f, 0.13f, 0.0f, 1.0f, 0.8f},
      {"sine with feedback", 0.0f, 0.6f, 0.5f, 0.8f, 0.7f, 0.55f},
      {"random with feedback", 0.9f, 0.5f, 1.0f, 1.0f, 1.0f, 0.55f},
  };
  Stereo in(Noise(2500, 0.9, 61), Noise(2500, 0.9, 62));
  in.left[700] = std::numeric_limits<float>::infinity();
  in.right[1301] = std::numeric_limits<float>::quiet_NaN();
  const Stereo base(Noise(2500, 0.3, 63), Noise(2500, 0.3, 64));
  for (const Case& c : cases)
    for (Io io : {Io::Separate, Io::InPlace, Io::Accumulate})
      for (unsigned piece : {1u, 63u, 64u, 65u, 997u}) {
        CSteroidFilter fast, plain;
        for (CSteroidFilter* f : {&fast, &plain}) {
          f->SetSampleRate(static_cast<float>(kRate));
          f->SetParameter(CSteroidFilter::kLfo, c.lfo);
          f->SetParameter(CSteroidFilter::kRate, 0.9f);
          f->SetParameter(CSteroidFilter::kMagnitude, c.magnitude);
          f->SetParameter(CSteroidFilter::kStages, c.stages);
          f->SetParameter(CSteroidFilter::kFeedback, c.feedback);
          f->SetParameter(CSteroidFilter::kMix, c.mix);
          f->SetParameter(CSteroidFilter::kFilter, c.filter);
          f->SetParameter(CSteroidFilter::kPhase, 0.4f);
          f->SetParameter(CSteroidFilter::kQ, 0.8f);
        }
        crt::srand(9);
        fast.Reset();
        const Stereo got = RunBlock(fast, in, piece, io, &base);
        crt::srand(9);
        plain.Reset();
        const Stereo want = RunPlain(plain, in, piece, io, base);
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
          for (size_t i = 0; i < in.size(); ++i) {
            const float a = got.channel(ch)[i], b = want.channel(ch)[i];
            if (!std::isfinite(b)) {  // the dry share carries a non-finite input through
              EXPECT_EQ(Bits(a), Bits(b)) << c.what << " frame " << i;
              continue;
            }
            worst = std::max(worst, std::fabs(static_cast<double>(got.channel(ch)[i]) - want.channel(ch)[i]));
          }
        EXPECT_LE(worst, 1e-6) << c.what << " piece " << piece << " io " << static_cast<int>(io);
        EXPECT_EQ(fast.GetStages(), plain.GetStages());
      }
}

// Parameter settings of the compander that reach every stretch of its curve.
struct CompanderCase {
  float values[CCompander::kParameterCount];
};
const CompanderCase kCompanderCases[] = {
    {{0.5f, 0.0f, 0.8f, 0.0f, 0.4f, 0.02f, 0.04f, 0.5f, 0.5f}},          // defaults
    {{0.839f, 0.876f, 0.847f, 0.0f, 0.4f, 0.02f, 0.04f, 0.5f, 0.314f}},  // the radio's
    {{0.9f, 0.5f, 0.7f, 0.8f, 0.5f, 0.001f, 0.9f, 0.9f, 0.2f}},          // strong expansion
    {{0.1f, 1.0f, 0.95f, 1.0f, 0.6f, 0.5f, 0.01f, 0.0f, 1.0f}},          // limiting, steepest expander
};

// The compander's detector as written down: one level linked across both channels, fed
// sample by sample, channel after channel.
class ModelDetector {
 public:
  explicit ModelDetector(const CompanderCase& c)
      : attack_(10.0f / (std::fmax(c.values[5], 0.0001f) * static_cast<float>(kRate))),
        release_(1.0f / (std::fmax(c.values[6], 0.001f) * static_cast<float>(kRate))),
        smoothing_(c.values[7] * 0.99f),
        rest_(1.0f - smoothing_) {}

  // The level after sample x of channel ch.
  float Next(int ch, float x) {
    const float a = std::fabs(x);
    envelope_ = envelope_ + (a - envelope_) * (a < envelope_ ? release_ : attack_);
    envelope_ = smoothing_ * previous_[ch] + envelope_ * rest_;
    previous_[ch] = envelope_;
    if (envelope_ <= 0.0f) envelope_ = 0.0001f;
    if (envelope_ > 20.0f) envelope_ = 20.0f + (envelope_ - 20.0f) * 0.9f;
    return envelope_;
  }

 private:
  float attack_, release_, smoothing_, rest_;
  float envelope_ = 0.0f;
  float previous_[2] = {0.0f, 0.0f};
};

// The static curve as written, in double precision, from the block's float settings.
double ExactGain(const CompanderCase& c, float e) {
  const double pre = static_cast<float>(c.values[0] * 48.0f - 24.0f);
  const double post = static_cast<float>(c.values[8] * 48.0f - 24.0f);
  const float p2 = std::max(c.values[2], c.values[4]);
  const double tc = static_cast<float>(p2 * 100.0f - 100.0f), te = static_cast<float>(c.values[4] * 100.0f - 100.0f);
  const double s = static_cast<float>(1.0f - c.values[1]);
  const double f = static_cast<float>(1.0f / (1.0f - c.values[3] * 0.999f));
  double level = (std::fabs(e) <= 0.00001f ? -100.0 : 20.0 * std::log10(static_cast<double>(e))) + pre;
  if (level > tc)
    level = level * s + (1.0 - s) * tc;
  else if (level < te)
    level = level * f + te - f * te;
  level = level - (1.0 - s) * tc * 0.8 + post;
  return std::pow(10.0, level / 20.0) / e;
}

TEST(CompanderFastRoad, GainFollowsTheStaticCurveWithinAMillionth) {
  for (const CompanderCase& c : kCompanderCases) {
    CCompander compander;
    for (int i = 0; i < CCompander::kParameterCount; ++i) compander.SetParameter(i, c.values[i]);
    for (double db = -130.0; db <= 30.0; db += 0.01) {
      const float e = static_cast<float>(std::pow(10.0, db / 20.0));
      const double exact = ExactGain(c, e);
      if (!(exact > 1e-30 && exact < 1e30)) continue;  // beyond these the plain curve itself answers
      ASSERT_NEAR(compander.Gain(e), exact, 1e-6 * exact) << db << " dB";
    }
  }
}

// The batch pairs its levels into vector lanes and skips the plain curve when no lane needs
// it; every lane, and the odd last one, must answer what a lone level does.
TEST(CompanderFastRoad, GainsOfABatchEqualTheGainOfEachLevelBitForBit) {
  std::vector<float> levels;
  for (double db = -130.0; db <= 40.0; db += 0.37) levels.push_back(static_cast<float>(std::pow(10.0, db / 20.0)));
  levels.insert(levels.end(), {0.0f, -0.5f, 1e-40f, 0.00001f, 0.0001f, 20.0f});
  for (const CompanderCase& c : kCompanderCases) {
    CCompander compander;
    for (int i = 0; i < CCompander::kParameterCount; ++i) compander.SetParameter(i, c.values[i]);
    for (size_t length : {size_t{1}, size_t{7}, size_t{64}, size_t{129}, levels.size()}) {
      std::vector<float> gains(length);
      for (size_t first = 0; first + length <= levels.size(); first += length) {
        compander.Gains(levels.data() + first, gains.data(), static_cast<int>(length));
        for (size_t i = 0; i < length; ++i)
          ASSERT_EQ(std::bit_cast<uint32_t>(gains[i]), std::bit_cast<uint32_t>(compander.Gain(levels[first + i])))
              << "level " << levels[first + i] << " length " << length;
      }
    }
  }
}

TEST(CompanderFastRoad, ProcessEqualsTheDetectorAndTheCurveSampleBySample) {
  const Stereo in(Noise(6000, 1.2, 31), Sine(6000, 200.0, kRate, 0.05));
  for (const CompanderCase& c : kCompanderCases) {
    CCompander compander;
    compander.SetSampleRate(static_cast<float>(kRate));
    for (int i = 0; i < CCompander::kParameterCount; ++i) compander.SetParameter(i, c.values[i]);
    const Stereo got = RunBlock(compander, in, 77);
    ModelDetector detector(c);
    for (size_t i = 0; i < in.size(); ++i)
      for (int ch = 0; ch < 2; ++ch) {
        const float x = in.channel(ch)[i];
        const double y = x * ExactGain(c, detector.Next(ch, x));
        ASSERT_NEAR(got.channel(ch)[i], y, 1e-6 * std::max(1.0, std::fabs(y))) << i;
      }
  }
}

// Process runs the gains beside the detector, a vector of lanes per frame; each output must
// be the input times the batch's gain of the level the detector gives, to the bit: through
// a loud burst (the envelope's knee), silence (the expander's gains beyond the law's range)
// and every way a chain calls a block.
TEST(CompanderFastRoad, ProcessTakesTheBatchGainOfEachLevelBitForBit) {
  std::vector<float> left = Noise(3000, 0.8, 61), right = Noise(3000, 0.8, 62);
  for (size_t i = 500; i < 700; ++i) left[i] *= 40.0f;
  for (size_t i = 1200; i < 2400; ++i) left[i] = right[i] = 0.0f;
  const Stereo in(left, right), base(Noise(3000, 0.5, 63), Noise(3000, 0.5, 64));
  for (const CompanderCase& c : kCompanderCases)
    for (Io io : {Io::Separate, Io::InPlace, Io::Accumulate})
      for (unsigned piece : {1u, 63u, 512u}) {
        CCompander compander, model;
        for (CCompander* block : {&compander, &model}) {
          block->SetSampleRate(static_cast<float>(kRate));
          for (int i = 0; i < CCompander::kParameterCount; ++i) block->SetParameter(i, c.values[i]);
        }
        const Stereo got = RunBlock(compander, in, piece, io, &base);
        ModelDetector detector(c);
        Stereo want = io == Io::Accumulate ? base : Stereo(in.size());
        for (size_t i = 0; i < in.size(); ++i)
          for (int ch = 0; ch < 2; ++ch) {
            const float x = in.channel(ch)[i];
            const float envelope = detector.Next(ch, x);
            float gain;
            model.Gains(&envelope, &gain, 1);
            float& y = want.channel(ch)[i];
            y = io == Io::Accumulate ? y + x * gain : x * gain;
          }
        ASSERT_EQ(FirstDifference(got, want), -1) << "pieces of " << piece << ", io " << static_cast<int>(io);
      }
}

// Two companders in one pass give what each gives alone, the second's share added after
// the first's, to the bit: replacing and adding, with a channel left out, in odd pieces.
TEST(CompanderFastRoad, APairInOnePassEqualsTheTwoOneAfterTheOther) {
  const Stereo a(Noise(2000, 1.2, 41), Sine(2000, 200.0, kRate, 0.05));
  const Stereo b(Sine(2000, 90.0, kRate, 0.7), Noise(2000, 0.3, 42));
  const Stereo base(Noise(2000, 0.5, 43), Noise(2000, 0.5, 44));
  auto make = [](const CompanderCase& c) {
    auto compander = std::make_unique<CCompander>();
    compander->SetSampleRate(static_cast<float>(kRate));
    for (int i = 0; i < CCompander::kParameterCount; ++i) compander->SetParameter(i, c.values[i]);
    return compander;
  };
  for (int first = 0; first < 4; ++first)
    for (unsigned frames : kFrameCounts)
      for (bool accumulate : {false, true})
        for (int missing : {-1, 0, 1}) {
          const CompanderCase& one = kCompanderCases[first];
          const CompanderCase& two = kCompanderCases[(first + 1) % 4];
          auto pairFirst = make(one), pairSecond = make(two), aloneFirst = make(one), aloneSecond = make(two);
          const unsigned piece = std::max(frames, 1u);
          Stereo pair = base, alone = base;
          for (size_t start = 0; start < a.size(); start += piece) {
            const unsigned n = static_cast<unsigned>(std::min<size_t>(piece, a.size() - start));
            auto buffers = [&](const Stereo& s) {
              return std::array<float*, 2>{const_cast<float*>(s.left.data()) + start,
                                           const_cast<float*>(s.right.data()) + start};
            };
            std::array<float*, 2> inA = buffers(a), inB = buffers(b), outPair = buffers(pair),
                                  outAlone = buffers(alone);
            if (missing >= 0) outPair[missing] = outAlone[missing] = nullptr;
            CCompander::ProcessPair(*pairFirst, inA.data(), *pairSecond, inB.data(), outPair.data(), n, accumulate);
            aloneFirst->Process(inA.data(), outAlone.data(), n, accumulate);
            aloneSecond->Process(inB.data(), outAlone.data(), n, true);
          }
          ASSERT_EQ(FirstDifference(pair, alone), -1)
              << "companders " << first << ", pieces of " << piece << (accumulate ? ", adding" : ", replacing")
              << ", channel left out " << missing;
          EXPECT_EQ(pairFirst->GetEnvelope(), aloneFirst->GetEnvelope());
          EXPECT_EQ(pairSecond->GetEnvelope(), aloneSecond->GetEnvelope());
        }
}

// The one pass is compiled for several instruction sets, each lane of each taking the same
// operations: every width the processor has gives the plain width's output to the bit, one
// compander and two, through a loud burst, silence (gains beyond the law's range) and pieces
// of odd length.
TEST(CompanderFastRoad, EveryWidthGivesThePlainWidthsOutputBitForBit) {
  using Width = CCompander::Width;
  if (CCompander::WidestWidth() == Width::kPlain) GTEST_SKIP() << "no wider instruction set on this processor";
  std::vector<float> left = Noise(3000, 0.8, 71), right = Noise(3000, 0.8, 72);
  for (size_t i = 500; i < 700; ++i) left[i] *= 40.0f;
  for (size_t i = 1200; i < 2400; ++i) left[i] = right[i] = 0.0f;
  const Stereo a(left, right), b(Noise(3000, 0.3, 73), Sine(3000, 90.0, kRate, 0.7));
  auto run = [&](Width width, const CompanderCase& one, const CompanderCase& two, bool pair, unsigned piece) {
    CCompander first, second;
    for (int i = 0; i < CCompander::kParameterCount; ++i) {
      first.SetParameter(i, one.values[i]);
      second.SetParameter(i, two.values[i]);
    }
    Stereo out(a.size());
    for (size_t start = 0; start < a.size(); start += piece) {
      const unsigned n = static_cast<unsigned>(std::min<size_t>(piece, a.size() - start));
      auto buffers = [&](const Stereo& s) {
        return std::array<float*, 2>{const_cast<float*>(s.left.data()) + start,
                                     const_cast<float*>(s.right.data()) + start};
      };
      std::array<float*, 2> inA = buffers(a), inB = buffers(b), to = buffers(out);
      if (pair)
        CCompander::ProcessPairAt(width, first, inA.data(), second, inB.data(), to.data(), n, false);
      else
        first.ProcessAt(width, inA.data(), to.data(), n, false);
    }
    return out;
  };
  for (Width width : {Width::kAvx2, Width::kAvx512}) {
    if (width > CCompander::WidestWidth()) continue;
    for (int first = 0; first < 4; ++first)
      for (unsigned piece : {63u, 512u})
        for (bool pair : {false, true}) {
          const CompanderCase& one = kCompanderCases[first];
          const CompanderCase& two = kCompanderCases[(first + 1) % 4];
          ASSERT_EQ(FirstDifference(run(width, one, two, pair, piece), run(Width::kPlain, one, two, pair, piece)), -1)
              << "width " << static_cast<int>(width) << ", companders " << first << (pair ? " and the next" : " alone")
              << ", pieces of " << piece;
        }
  }
}

// A chain runs the companders that end two neighbouring stages in one pass; the result is
// that of the stages one after the other, also where one stage is its compander alone and
// where a third stage follows with its own.
TEST(CompanderFastRoad, ChainStagesEndingWithCompandersEqualTheStagesOneAfterTheOther) {
  const Stereo in(Noise(3000, 0.9, 51), Noise(3000, 0.9, 52));
  const Stereo base(Noise(3000, 0.2, 53), Noise(3000, 0.2, 54));
  const float types[] = {0.1f, 0.2f, 0.7f};  // low pass, high pass, peaking
  const CompanderCase* squash[] = {&kCompanderCases[1], &kCompanderCases[2], &kCompanderCases[3]};
  struct Case {
    int stages;
    bool filterFirst[3];
  } cases[] = {{2, {true, true, true}}, {2, {false, true, true}}, {2, {true, false, true}}, {3, {true, false, true}}};
  for (const Case& c : cases)
    for (Io io : {Io::Separate, Io::Accumulate}) {
      CConstructAFilter chain;
      std::unique_ptr<CBiQuadFilter> filters[3];
      std::unique_ptr<CCompander> companders[3];
      for (int s = 0; s < c.stages; ++s) {
        auto filter = std::make_unique<CBiQuadFilter>();
        auto compander = std::make_unique<CCompander>();
        filter->SetParameter(CBiQuadFilter::kFilter, types[s]);
        filter->SetParameter(CBiQuadFilter::kFrequency, 0.5f + 0.1f * s);
        for (int i = 0; i < CCompander::kParameterCount; ++i) compander->SetParameter(i, squash[s]->values[i]);
        if (c.filterFirst[s]) chain.AddFilter(filter.get(), false, s);
        chain.AddFilter(compander.get(), false, s);
        filter->SetSampleRate(static_cast<int>(kRate));
        compander->SetSampleRate(static_cast<int>(kRate));
        filter->Update();
        compander->Update();
        if (c.filterFirst[s]) filters[s] = std::move(filter);
        companders[s] = std::move(compander);
      }
      chain.SetSampleRate(static_cast<int>(kRate));
      chain.SetBlockSize(512);
      const Stereo got = RunBlock(chain, in, 300, io, &base);

      const crt::ScopedNoDenormals noDenormals;
      Stereo expected = io == Io::Accumulate ? base : Stereo(in.size());
      for (int s = 0; s < c.stages; ++s) {
        Stereo stage = filters[s] ? RunBlock(*filters[s], in, 300) : in;
        stage = RunBlock(*companders[s], stage, 300);
        for (size_t i = 0; i < in.size(); ++i) {
          expected.left[i] += stage.left[i];
          expected.right[i] += stage.right[i];
        }
      }
      EXPECT_EQ(FirstDifference(got, expected), -1) << c.stages << " stages" << (io == Io::Accumulate ? ", adding" : "");
    }
}

// The frames of the noise reduction worked out with the block's own transform and the power
// law as written: fold, transform, e * m^(e - 1) per pair, back, overlap-add.
TEST(NoiseReductionFastRoad, EqualsItsOwnTransformWithinOneHundredThousandth) {
  const size_t n = 48000;
  std::vector<float> signal = Sine(n, 1000.0, kRate, 0.5);
  const std::vector<float> noise = Noise(n, 0.05, 41);
  for (size_t i = 0; i < n; ++i) signal[i] += noise[i];
  for (float strength : {0.0f, 0.409f, 1.0f}) {
    CNoiseReduction block;
    block.SetParameter(CNoiseReduction::kNoiseReduction, strength);
    const Stereo got = RunBlock(block, Stereo(signal, signal), 512);

    const int L = block.GetFrameLength(), N = block.GetFftSize(), H = block.GetHop();
    const float e = 1.0f + strength * 0.8f;
    std::vector<float> input(static_cast<size_t>(L), 0.0f), output(n + 2 * L, 0.0f), s(N);
    input.insert(input.end(), signal.begin(), signal.end());
    for (size_t frame = 0; frame * H + L <= input.size() && frame * H < n; ++frame) {
      std::fill(s.begin(), s.end(), 0.0f);
      for (int i = 0; i < L; ++i) s[i & (N - 1)] += input[frame * H + i] * block.GetAnalysisWindow()[i];
      RealFftForward(s.data(), N);
      for (int k = 0; k < N; k += 2) {
        const float m = std::hypot(s[k], s[k + 1]) * static_cast<float>(N);
        const float g = m == 0.0f ? 0.0f : e * std::pow(m, e - 1.0f);
        s[k] *= g;
        s[k + 1] *= g;
      }
      RealFftInverse(s.data(), N);
      for (int i = 0; i < L; ++i) output[frame * H + i] += s[i & (N - 1)] * block.GetSynthesisWindow()[i];
    }
    double worst = 0.0;
    for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(static_cast<double>(got.left[i]) - output[i]));
    EXPECT_LT(worst, 1e-5) << "strength " << strength;
    EXPECT_EQ(got.left, got.right);
  }
}
