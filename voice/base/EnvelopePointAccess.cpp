// Reading one breakpoint or one sample of an envelope by index.
#include <cmath>

#include "voice/base/Envelope.h"

// A bad index or any other mode gives 0 and 0 but still kOk. Either pointer may be null.
ParameterResult Envelope::GetPoint(int32_t i, double* x, float* y) const {
  double px = 0.0;
  float py = 0.0f;
  if (IsPointMode() && i >= 0 && i < pointCount_) {
    px = points_[static_cast<size_t>(i)].x;
    py = points_[static_cast<size_t>(i)].y;
  } else if (mode_ == EnvelopeMode::Sampled && i >= 0 && i < sampleCount_) {
    px = i;
    py = samples_[static_cast<size_t>(i)];
  }
  if (x) *x = px;
  if (y) *y = py;
  return ParameterResult::kOk;
}

float Envelope::SampleAt(double x, int32_t i) const {
  if (mode_ != EnvelopeMode::Sampled || sampleCount_ <= 0) return 0.0f;
  const int32_t last = sampleCount_ - 1;
  if (x <= 0.0) return samples_[0];
  // Inside the range x only selects this case; i, held to 0..last, picks the sample.
  if (x < last) return samples_[static_cast<size_t>(i < 0 ? 0 : (i > last ? last : i))];
  // With 4 samples, last is 3: x = 3.4 gives the last sample, while 3.5 reaches 4 and gives
  // defaultValue_.
  if (extendable_ && std::trunc(x + 0.5) > last) return defaultValue_;
  return samples_[static_cast<size_t>(last)];
}
