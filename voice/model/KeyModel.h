// The key model of a track: a major and a minor tone profile (analysis envelopes 58 and 59)
// sampled at the bins of the frames' pitch-class profiles and centred, against which the
// mean profile of a stretch of frames is correlated at every rotation. The lag of the best
// correlation is the tonic bin. Also the map of the 24 keys on a torus.
//
// Lives for one call on the caller's stack; allocates in Prepare. One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

class AnalysisFrame;
class Envelope;
class ParameterBlock;

class KeyModel {
 public:
  static constexpr int32_t kKeys = 24;

  explicit KeyModel(ParameterBlock& parameters);

  // Samples both profiles at i / n, removes their means and keeps their norms.
  void Prepare(AnalysisFrame* const* frames, int32_t frameCount, int32_t n);
  // The (weighted) mean profile of frames first..last, scaled so that its largest bin is 1.
  // Frames whose profile has another bin count than the model's are left out.
  void AccumulateProfile(float* out, int32_t first, int32_t last, bool weighted) const;
  // The circular correlations of the centred profile with both tone profiles, per lag.
  void Correlate(const float* profile, float* major, float* minor);

  int32_t Bins() const { return n_; }
  const std::vector<float>& MajorProfile() const { return major_; }
  const std::vector<float>& MinorProfile() const { return minor_; }

 private:
  const Envelope* majorEnvelope_ = nullptr;
  const Envelope* minorEnvelope_ = nullptr;
  int32_t n_ = 0;
  std::vector<float> major_;
  std::vector<float> minor_;
  float majorNorm_ = 0.0f;
  float minorNorm_ = 0.0f;
  AnalysisFrame* const* frames_ = nullptr;
  int32_t frameCount_ = 0;
  std::vector<float> work_;
};

// The weight of a frame in the weighted key and summary modes: min(value 3 * 100, 1) over
// max(sum of |values 112..130|, 100); 0 for a frame without a feature block.
float KeyFrameWeight(const AnalysisFrame& frame);
// sum p[i] * x[(i + lag) mod n], divided by both norms unless one of them is 0.
float CircularCorrelation(const float* p, float pNorm, const float* x, float xNorm, int32_t lag, int32_t n);
// The 24 key-map scores from both correlation vectors, scaled to 0..1 by the extremes of
// both vectors when they differ.
void MapKeyScores(const float* major, const float* minor, int32_t n, float* out);
// The torus position of the best key, pulled toward the others by their scores to the 8th.
void KeyTorusPosition(const float* scores, float& x, float& y);
// b - a folded by one cycle into -0.5..0.5.
double WrappedDifference(double a, double b);
