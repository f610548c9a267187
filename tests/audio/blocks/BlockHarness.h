// Drives a block directly, the way a chain does: stereo planar buffers, processed in
// pieces, replacing or accumulating, with separate or shared input and output.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/framework/Filter.h"

namespace blocktest {

struct Stereo {
  std::vector<float> left, right;
  Stereo() = default;
  explicit Stereo(size_t n, float value = 0.0f) : left(n, value), right(n, value) {}
  Stereo(std::vector<float> l, std::vector<float> r) : left(std::move(l)), right(std::move(r)) {}
  size_t size() const { return left.size(); }
  std::vector<float>& channel(int c) { return c == 0 ? left : right; }
  const std::vector<float>& channel(int c) const { return c == 0 ? left : right; }
};

enum class Io { Separate, InPlace, Accumulate };

// Runs `block` over `in` in pieces of `piece` frames. Accumulate adds onto `base` (zeros
// when not given).
inline Stereo RunBlock(CFilterInterface& block, const Stereo& in, unsigned piece, Io io = Io::Separate,
                  const Stereo* base = nullptr) {
  Stereo out = io == Io::Accumulate ? (base ? *base : Stereo(in.size())) : Stereo(in.size());
  Stereo work = in;
  for (size_t start = 0; start < in.size(); start += piece) {
    const unsigned n = static_cast<unsigned>(std::min<size_t>(piece, in.size() - start));
    if (io == Io::InPlace) {
      float* buffers[2] = {work.left.data() + start, work.right.data() + start};
      block.Process(buffers, buffers, n, false);
    } else {
      float* ins[2] = {work.left.data() + start, work.right.data() + start};
      float* outs[2] = {out.left.data() + start, out.right.data() + start};
      block.Process(ins, outs, n, io == Io::Accumulate);
    }
  }
  return io == Io::InPlace ? work : out;
}

// RunBlock's pieces through any process call (in, out, frames, accumulate): a block's plain
// form, or a model under it.
template <class ProcessCall>
Stereo RunPieces(ProcessCall process, const Stereo& in, unsigned piece, Io io = Io::Separate,
                 const Stereo* base = nullptr) {
  Stereo out = io == Io::Accumulate ? (base ? *base : Stereo(in.size())) : Stereo(in.size());
  Stereo work = in;
  for (size_t start = 0; start < in.size(); start += piece) {
    const unsigned n = static_cast<unsigned>(std::min<size_t>(piece, in.size() - start));
    float* ins[2] = {work.left.data() + start, work.right.data() + start};
    float* outs[2] = {out.left.data() + start, out.right.data() + start};
    process(ins, io == Io::InPlace ? ins : outs, n, io == Io::Accumulate);
  }
  return io == Io::InPlace ? work : out;
}

inline bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The first frame where two runs differ in any bit, or -1.
inline long FirstDifference(const Stereo& a, const Stereo& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameBits(a.left[i], b.left[i]) || !SameBits(a.right[i], b.right[i])) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

inline bool AllFinite(const Stereo& s, size_t from) {
  for (size_t i = from; i < s.size(); ++i)
    if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i])) return false;
  return true;
}

inline std::vector<float> Sine(size_t n, double frequency, double rate, double amplitude, double phase = 0.0) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate + phase));
  return v;
}

// Deterministic uniform noise in [-amplitude, amplitude] (a test-local generator).
inline std::vector<float> Noise(size_t n, double amplitude, unsigned seed) {
  std::vector<float> v(n);
  unsigned long long s = seed * 6364136223846793005ull + 1442695040888963407ull;
  for (size_t i = 0; i < n; ++i) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    const double u = static_cast<double>(s >> 11) / static_cast<double>(1ull << 53);
    v[i] = static_cast<float>(amplitude * (2.0 * u - 1.0));
  }
  return v;
}

// Ten blocks of 512 alternating +-extreme, then twelve blocks of a plain sine, on both
// channels: near-full-range input and the ordinary audio after it.
constexpr unsigned kExtremeBlock = 512;
constexpr size_t kExtremeFrames = 10 * kExtremeBlock;
inline Stereo ExtremeThenTone(float extreme) {
  constexpr size_t kTotal = kExtremeFrames + 12 * kExtremeBlock;
  Stereo in(kTotal);
  for (size_t i = 0; i < kTotal; ++i)
    in.left[i] = in.right[i] = i < kExtremeFrames ? (i % 2 ? -extreme : extreme)
                                                  : static_cast<float>(0.4 * std::sin(0.0627 * static_cast<double>(i)));
  return in;
}

// The first frame from one block after the extreme input on that is not finite; none: size.
inline size_t FirstNonFiniteAfterOneBlock(const Stereo& out) {
  for (size_t i = kExtremeFrames + kExtremeBlock; i < out.size(); ++i)
    if (!std::isfinite(out.left[i]) || !std::isfinite(out.right[i])) return i;
  return out.size();
}

inline double Rms(const std::vector<float>& v, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Amplitude of the component at `frequency` over [from, to), by least squares on sine and
// cosine (exact for a steady tone over whole periods).
inline double ToneAmplitude(const std::vector<float>& v, size_t from, size_t to, double frequency, double rate) {
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (size_t i = from; i < to; ++i) {
    const double w = 2.0 * M_PI * frequency * static_cast<double>(i) / rate;
    const double s = std::sin(w), c = std::cos(w);
    ss += s * s, cc += c * c, sc += s * c, ys += v[i] * s, yc += v[i] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  return std::hypot(a, b);
}

inline double Db(double ratio) { return 20.0 * std::log10(ratio); }

inline std::string Display(CFilterInterface& block, int index) {
  char text[kFilterTextSize] = "untouched";
  block.GetParameterDisplay(index, text);
  return text;
}
inline std::string Name(CFilterInterface& block, int index) {
  char text[kFilterTextSize] = "untouched";
  block.GetParameterName(index, text);
  return text;
}
inline std::string Label(CFilterInterface& block, int index) {
  char text[kFilterTextSize] = "untouched";
  block.GetParameterLabel(index, text);
  return text;
}
inline std::string BlockName(CFilterInterface& block) {
  char text[kFilterTextSize] = "";
  block.GetName(text);
  return text;
}

}  // namespace blocktest
