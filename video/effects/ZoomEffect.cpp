// Zoom: magnifies a rectangle of the picture to the whole frame. Rows are blended
// vertically once per source column pair and stepped across in fixed point; the last
// columns of each row, and rows without a row below, use the field-aware sampler.
// Takes one row of blended columns from the work block; one host thread at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "video/effects/SampleBilinear.h"
#include "video/effects/ZoomColumns.h"
#include "video/families/common/EffectTime.h"
#include "video/families/common/InterfacePtr.h"
#include "video/families/tqv/EffectBase.h"

namespace video::effects {
namespace {

using tqv::ImageBuffer;
using tqv::Pixel;

class ZoomEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kSize = 0, kX = 1, kY = 2 };
  ZoomEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr float kMaxExtraZoom = 9.0f;
// Outputs this wide or narrower blend adjacent rows even when the host asks for fields.
constexpr int32_t kNarrowestFieldWidth = 173;
constexpr double kFixedOne = 4194304.0;  // 2^22: column positions carry 22 fraction bits
constexpr double kEdgeMargin = 0.000001;

constexpr tqv::NumberParameter kParameters[] = {
    {ZoomEffect::kSize, u"TQVZoom Size", 50},
    {ZoomEffect::kX, u"TQVZoom X", 50},
    {ZoomEffect::kY, u"TQVZoom Y", 50},
};

const tqv::EffectInfo kInfo = {
    u"Zoom",
    u"Tellimar Studio Pack 1",
    MakeGuid("{88726BD7-5976-4083-ABE5-792F633B2CEF}"),
    kParameters,
    false,
    []() -> tqv::EffectBase* { return new (std::nothrow) ZoomEffect; },
};

struct ZoomRect {
  float left, top, right, bottom;
  double xstep, ystep;
};

ZoomRect MakeZoomRect(float z, float x, float y, int32_t width, int32_t height) {
  ZoomRect r;
  const float share = 1.0f - 1.0f / z;
  r.left = share * static_cast<float>(width) * x;
  r.top = share * static_cast<float>(height) * y;
  r.right = r.left + static_cast<float>(width) / z;
  r.bottom = r.top + static_cast<float>(height) / z;
  r.xstep = (static_cast<double>(r.right) - r.left) / width;
  r.ystep = (static_cast<double>(r.bottom) - r.top) / height;
  return r;
}

// 1 when the host asks for the two fields of the input frame to be kept apart.
bool FieldModeOn(const InputsRecord* inputs) {
  if (inputs == nullptr || inputs->count < 1 || inputs->holders == nullptr || inputs->holders[0] == nullptr)
    return false;
  IFrame* frame = inputs->holders[0]->GetFrame();
  if (frame == nullptr) return false;
  InterfacePtr<IFrameFormat> format;
  if (frame->GetInterface(IFrameFormat::kIid, format.Out()) != kOk || !format) return false;
  return format->GetFieldMode() == 1;
}

struct RowJob {
  const ImageBuffer* input;
  ImageBuffer* output;
  const ZoomRect* rect;
  bool fieldMode;
  Pixel* columns;  // room for the vertical blends of columnCount columns
  int64_t columnCount;
  bool wide;
};

void ZoomRow(const RowJob& job, int32_t i, double y) {
  const ImageBuffer& input = *job.input;
  ImageBuffer& output = *job.output;
  const ZoomRect& rect = *job.rect;
  const int32_t width = output.Width();
  const int32_t height = output.Height();

  int32_t n = 0;
  if (height > y + 1) n = TruncateToInt((width - 1 - rect.left - kEdgeMargin) / rect.xstep);
  n = std::clamp(n, 0, width);

  const int32_t t = TruncateToInt(y);
  const double f = y - t;
  int32_t a, b;
  double wa, wb;
  if (job.fieldMode && width >= kNarrowestFieldWidth) {
    if (t % 2 == i % 2) {
      a = std::max(t, 0);
      wa = 1.0 - f / 2.0;
      wb = f / 2.0;
    } else {
      a = std::max(t - 1, 0);
      wa = (1.0 - f) / 2.0;
      wb = 1.0 - (1.0 - f) / 2.0;
    }
    b = a + 2;
  } else {
    a = t;
    b = t + 1;
    wa = 1.0 - f;
    wb = f;
  }
  if (b >= height) b = a;
  const uint32_t weightA = static_cast<uint32_t>(std::clamp(TruncateToInt(wa * 255.0), 0, 255));
  const uint32_t weightB = static_cast<uint32_t>(std::clamp(TruncateToInt(wb * 255.0), 0, 255 - int(weightA)));

  Pixel* out = output.Row(i);
  if (n > 0) {
    // Reads stay inside the input whatever the output's size, as a clamped fetch would.
    const Pixel* rowA = input.Row(std::clamp(a, 0, input.Bottom()));
    const Pixel* rowB = input.Row(std::clamp(b, 0, input.Bottom()));
    const int64_t lastColumn = input.Right();
    // A 64-bit position with 22 fraction bits: the same steps as a 32-bit word below
    // column 1024, without wrapping on wider pictures. Column j lies at x0 + j dx; it
    // blends the vertical blends of columns x >> 22 and the one after.
    const uint64_t x0 = static_cast<uint64_t>(std::max(0.0, static_cast<double>(rect.left) * kFixedOne));
    const uint64_t dx = static_cast<uint64_t>(std::max(0.0, rect.xstep * kFixedOne));
    const int64_t first = static_cast<int64_t>(x0 >> kFixedFractionBits);
    const int64_t last = static_cast<int64_t>((x0 + (n - 1) * dx) >> kFixedFractionBits) + 1;
    if (last - first + 1 <= job.columnCount) {
      // Every column the row reads, blended vertically once.
      Pixel* blended = job.columns;
      int64_t k = first;
      auto blendClamped = [&](int64_t end) {
        for (; k < end; ++k) {
          const int64_t c = std::clamp<int64_t>(k, 0, lastColumn);
          blended[k - first] = BlendVertical(rowA[c], rowB[c], weightA, weightB);
        }
      };
      if (job.wide) {
        blendClamped(std::min<int64_t>(0, last + 1));
        const int64_t inside = std::min(last, lastColumn) + 1 - k;
        if (inside > 0) k += BlendVerticalAvx2(rowA + k, rowB + k, weightA, weightB, blended + (k - first), inside);
      }
      blendClamped(last + 1);
      int32_t j = 0;
      if (job.wide) j = ZoomColumnsAvx2(blended, x0 - (uint64_t(first) << kFixedFractionBits), dx, out, n);
      for (; j < n; ++j) {
        const uint64_t x = x0 + j * dx;
        const int64_t k = static_cast<int64_t>(x >> kFixedFractionBits) - first;
        out[j] = BlendHorizontal(blended[k], blended[k + 1], static_cast<uint32_t>(x >> kWeightShift) & 0xFF);
      }
    } else {
      // Steps longer than a column (a magnification below 1, from a Size below 0): each
      // column pair blended where it is read.
      auto column = [&](int64_t k) {
        const int64_t c = std::clamp<int64_t>(k, 0, lastColumn);
        return BlendVertical(rowA[c], rowB[c], weightA, weightB);
      };
      for (int32_t j = 0; j < n; ++j) {
        const uint64_t x = x0 + j * dx;
        const int64_t k = static_cast<int64_t>(x >> kFixedFractionBits);
        out[j] = BlendHorizontal(column(k), column(k + 1), static_cast<uint32_t>(x >> kWeightShift) & 0xFF);
      }
    }
  }
  const float sy = static_cast<float>(y);
  for (int32_t j = n; j < width; ++j) {
    out[j] = SampleBilinear(input, static_cast<float>(rect.left + rect.xstep * j), sy, i % 2);
  }
}

}  // namespace

ZoomEffect::ZoomEffect() : EffectBase(kInfo) {}

Status ZoomEffect::RenderFrame(const Frame& frame) {
  const float z = 1.0f + kMaxExtraZoom * static_cast<float>(ReadParameter(frame.context, kSize) * kPercent);
  const float x = static_cast<float>(ReadParameter(frame.context, kX) * kPercent);
  const float y = static_cast<float>(ReadParameter(frame.context, kY) * kPercent);
  const bool fieldMode = FieldModeOn(frame.inputs);
  ImageBuffer& output = OutputImage();
  const int32_t width = output.Width();
  const int32_t height = output.Height();

  // A row reads at most its width plus two columns (the step never exceeds one column).
  Pixel* columns = AllocWork<Pixel>(int64_t{width} + 2);
  if (columns == nullptr) return PassInputThrough();
  // Even rows first, then the odd rows from a rectangle computed afresh the same way.
  for (int32_t parity = 0; parity < 2; ++parity) {
    const ZoomRect rect = MakeZoomRect(z, x, y, width, height);
    const RowJob job{&InputImage(), &output, &rect, fieldMode, columns, int64_t{width} + 2, HasAvx2()};
    double sourceRow = rect.top;
    for (int32_t i = 0; i < height; ++i) {
      if (i % 2 == parity) ZoomRow(job, i, sourceRow);
      sourceRow += rect.ystep;
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
