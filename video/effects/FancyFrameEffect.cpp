// Fancy Frame (deliverable BrellinFancyFrame): a bevelled, flat-shaded or elliptical frame
// of adjustable size, place, thickness, colour and transparency, drawn over the input
// picture, which can itself be scaled and moved.
//
// Works directly on the host's output frame; the only allocation is the ellipse's ring
// weight table, freed before Render returns. One host thread at a time.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "video/effects/ByteRamp.h"
#include "video/families/brellin/BrellinEffect.h"
#include "video/families/common/HostFrameView.h"

namespace video::brellin {
namespace {

using effects::ByteRamp;
using effects::ByteRampRun;
using effects::kByteRampLimit;

enum Id : int32_t {
  kWidth = 0, kFrameType, kSmoothEllipse, kFrameHorzSize, kFrameVertSize, kFrameHorzPosition,
  kFrameVertPosition, kTop, kLeft, kRight, kBottom, kUseBorderColor, kRed, kGreen, kBlue,
  kTransparency, kType, kPictureHorzSize, kPictureVertSize, kPictureHorzPosition, kPictureVertPosition,
};

constexpr ParameterSpec kParameters[] = {
    NumberSpec(kWidth, u"Width", 10, 0.1, 0, 50),
    ChoiceSpec(kFrameType, u"Frame Type", 0, 4),
    BoolSpec(kSmoothEllipse, u"Smooth Ellipse", true),
    NumberSpec(kFrameHorzSize, u"Horz Size", 1, 0.1, 0, 1),
    NumberSpec(kFrameVertSize, u"Vert Size", 1, 0.1, 0, 1),
    NumberSpec(kFrameHorzPosition, u"Horz Position", 0, 0.1, -50, 50),
    NumberSpec(kFrameVertPosition, u"Vert Position", 0, 0.1, -50, 50),
    NumberSpec(kTop, u"Top", 171, 1, 0, 255),
    NumberSpec(kLeft, u"Left", 190, 1, 0, 255),
    NumberSpec(kRight, u"Right", 190, 1, 0, 255),
    NumberSpec(kBottom, u"Bottom", 143, 1, 0, 255),
    BoolSpec(kUseBorderColor, u"Use Border Color", false),
    NumberSpec(kRed, u"Red", 255, 1, 0, 255),
    NumberSpec(kGreen, u"Green", 255, 1, 0, 255),
    NumberSpec(kBlue, u"Blue", 255, 1, 0, 255),
    NumberSpec(kTransparency, u"Transparency", 50, 1, 0, 100),
    ChoiceSpec(kType, u"Type", 0, 4),
    NumberSpec(kPictureHorzSize, u"Horz. Size", 1, 0.1, 0, 3),
    NumberSpec(kPictureVertSize, u"Vert. Size", 1, 0.1, 0, 3),
    NumberSpec(kPictureHorzPosition, u"Horz. Position", 0, 0.1, -10, 10),
    NumberSpec(kPictureVertPosition, u"Vert. Position", 0, 0.1, -10, 10),
};

// Frame types and opacity profiles.
constexpr int kBevelLitTopLeft = 0;
constexpr int kBevelLitBottomRight = 1;
constexpr int kEllipse = 3;
constexpr int kSolid = 0;
constexpr int kSeeThrough = 1;
constexpr int kRisingFromOuterEdge = 2;

constexpr int32_t kCopyMode = 2;
constexpr double kPositionToShift = 0.1;  // picture positions are passed to Transform in tenths

struct Colour {
  uint8_t channel[3];  // blue, green, red
};

uint8_t ClampToByte(double x) {
  if (x > 255.0) return 255;
  if (x < 0.0) return 0;
  return static_cast<uint8_t>(x);
}

// One channel of each shading step; a pixel's channels are independent of each other.
uint8_t BlendToward(uint8_t value, uint8_t colour, double c) { return static_cast<uint8_t>(c * value + (1.0 - c) * colour); }

uint8_t ScaleChannel(uint8_t value, double a, double b) {
  const double channel = value == 0 ? 1.0 : value;
  return ClampToByte(channel * a * b);
}

uint8_t LightenChannel(uint8_t value, double c, double level) {
  return static_cast<uint8_t>((c * value + (255.0 - c) * level + 0.5) / 255.0);
}

// Runs of more pixels than this shade through a table of every byte value (shorter ones
// too when their edge's table is current).
constexpr int64_t kTableWorth = 256;

// The four edges of a rectangle, each with a shading table of its own.
enum Edge { kTopEdge, kBottomEdge, kLeftEdge, kRightEdge, kEdges };

// Everything Render derives from the parameters and the output's size.
struct Frame {
  int frameType;
  int profile;
  bool smooth;
  bool useBorderColour;
  Colour border;
  double sw, sh, thickness, cx, cy;
  double top, left, right, bottom;
  double level1, level2;
  double scale;
  double opacity;
};

class Drawing {
 public:
  Drawing(const HostFrameView& out, const Frame& f) : out_(out), f_(f) {}

  // Shades the frame pixel (x, y) with edge value v and weight w; `lit` picks level1 (top
  // and left edges) over level2. Positions outside the frame are skipped.
  void Shade(int64_t x, int64_t y, double v, double w, bool lit) {
    if (!out_.Contains(x, y)) return;
    uint8_t* p = out_.Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
    for (int k = 0; k < 3; ++k) p[k] = ShadeChannel(k, p[k], v, w, lit);
  }

  // Shade of `count` pixels from (x, y) on, a step of (dx, dy) apart, along one edge. Each
  // channel's result depends only on its own byte, so a long run looks its bytes up in a
  // table; an edge keeps its last table, which the next ring reuses while its weight is the
  // same.
  void ShadeRun(Edge edge, int64_t x, int64_t y, int64_t count, int64_t dx, int64_t dy, double v, double w,
                bool lit) {
    EdgeTable& table = tables_[edge];
    const bool current = table.built && table.v == v && table.w == w && table.lit == lit;
    if (count <= kTableWorth && !current) {
      for (int64_t i = 0; i < count; ++i) Shade(x + i * dx, y + i * dy, v, w, lit);
      return;
    }
    if (!current) Build(table, v, w, lit);
    // The part of the run inside the frame; dx and dy are 0 or 1.
    int64_t first = 0, end = count;
    if (dx != 0) {
      first = std::max<int64_t>(first, -x);
      end = std::min<int64_t>(end, out_.width - x);
    } else if (x < 0 || x >= out_.width) {
      return;
    }
    if (dy != 0) {
      first = std::max<int64_t>(first, -y);
      end = std::min<int64_t>(end, out_.height - y);
    } else if (y < 0 || y >= out_.height) {
      return;
    }
    if (first >= end) return;
    uint8_t* p = out_.Pixel(static_cast<int32_t>(x + first * dx), static_cast<int32_t>(y + first * dy));
    Apply(table, p, end - first, dx * out_.bytesPerPixel + dy * out_.rowStep);
  }

  void StartWeights(double& w, double& d) const {
    switch (f_.profile) {
      case kSolid: w = 1.0; d = 0.0; break;
      case kSeeThrough: w = f_.opacity; d = 0.0; break;
      case kRisingFromOuterEdge: w = 0.0; d = f_.opacity / f_.thickness; break;
      default: w = f_.opacity; d = -f_.opacity / f_.thickness; break;
    }
  }

  void Box(int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) const {
    x0 = std::max<int64_t>(0, Trunc(f_.cx - f_.sw / 2));
    y0 = std::max<int64_t>(0, Trunc(f_.cy - f_.sh / 2));
    x1 = std::min<int64_t>(Trunc(f_.cx + f_.sw / 2), out_.width);
    y1 = std::min<int64_t>(Trunc(f_.cy + f_.sh / 2), out_.height);
  }

  void Rectangle() {
    int64_t x0, y0, x1, y1;
    Box(x0, y0, x1, y1);
    const int64_t rw = x1 - x0;
    const int64_t rh = y1 - y0;
    double w, d;
    StartWeights(w, d);
    // Each band line is shaded as a run: a pixel on two lines still takes the top (or
    // left) shading before the bottom (or right) one.
    for (int64_t i = 0; i < f_.thickness; ++i) {
      ShadeRun(kTopEdge, x0 + i, y0 + i, rw - 2 * i, 1, 0, f_.top, w, true);
      ShadeRun(kBottomEdge, x0 + i, y1 - i - 1, rw - 2 * i, 1, 0, f_.bottom, w, false);
      w += d;
    }
    StartWeights(w, d);
    if (d == 0.0 && SidesByRows(x0, y0, x1, rh, w)) return;
    for (int64_t i = 0; i < f_.thickness; ++i) {
      ShadeRun(kLeftEdge, x0 + i, y0 + i + 1, rh - 2 * i - 2, 0, 1, f_.left, w, true);
      ShadeRun(kRightEdge, x1 - i - 1, y0 + i + 1, rh - 2 * i - 2, 0, 1, f_.right, w, false);
      w += d;
    }
  }

  // The left and right bands at one weight for every ring, row by row: ring i's lines are
  // columns x0 + i and x1 - i - 1 from row y0 + i + 1 to y1 - i - 2, so row y0 + j holds
  // rings 0 .. min(j, rh - 1 - j) - 1 of each band side by side. While no left ring meets a
  // right one, every pixel is shaded once, from its own bytes, and the order of the rows
  // changes nothing. False (nothing drawn) when the bands would meet.
  bool SidesByRows(int64_t x0, int64_t y0, int64_t x1, int64_t rh, double w) {
    if (!(f_.thickness > 0.0 && f_.thickness <= static_cast<double>(x1 - x0) / 2)) return false;
    const auto rings = static_cast<int64_t>(std::ceil(f_.thickness));
    if (2 * rings > x1 - x0) return false;
    EdgeTable& left = tables_[kLeftEdge];
    EdgeTable& right = tables_[kRightEdge];
    Build(left, f_.left, w, true);
    Build(right, f_.right, w, false);
    for (int64_t j = 1; j + 1 < rh; ++j) {
      const int64_t n = std::min({j, rh - 1 - j, rings});
      Apply(left, out_.Pixel(static_cast<int32_t>(x0), static_cast<int32_t>(y0 + j)), n, out_.bytesPerPixel);
      Apply(right, out_.Pixel(static_cast<int32_t>(x1 - n), static_cast<int32_t>(y0 + j)), n, out_.bytesPerPixel);
    }
    return true;
  }

  void Ellipse() {
    int64_t x0, y0, x1, y1;
    Box(x0, y0, x1, y1);
    int64_t a = (x1 - x0) / 2;
    int64_t b = (y1 - y0) / 2;
    const double width = out_.width;
    const double height = out_.height;
    if (width < a + f_.cx) a = Trunc(width - f_.cx);
    if (f_.cx - a < 0) a = Trunc(f_.cx);
    if (height < b + f_.cy) b = Trunc(height - f_.cy);
    if (f_.cy - b < 0) b = Trunc(f_.cy);
    if (a <= 0 || b <= 0) return;
    const int64_t ix0 = Trunc(f_.cx);
    const int64_t iy0 = Trunc(f_.cy);
    const int64_t ti = Trunc(f_.thickness);

    // Ring weights for offsets u right of and v below the centre.
    std::vector<double> weights(static_cast<size_t>(a) * static_cast<size_t>(b), 0.0);
    auto entry = [&](int64_t u, int64_t v) -> double& { return weights[static_cast<size_t>(v * a + u)]; };
    double w, d;
    StartWeights(w, d);
    for (int64_t r = 0; r < ti; ++r) {
      const double ar = static_cast<double>(a - r);
      const double br = static_cast<double>(b - r);
      for (double e = 0.0; e < ar; e += 0.1) {
        const double v = std::floor(std::sqrt((1.0 - e * e / (ar * ar)) * br * br));
        if (v < b) entry(static_cast<int64_t>(e), static_cast<int64_t>(v)) = w;
      }
      for (double e = 0.0; e < br; e += 0.1) {
        const double u = std::floor(std::sqrt((1.0 - e * e / (br * br)) * ar * ar));
        if (u < a) entry(static_cast<int64_t>(u), static_cast<int64_t>(e)) = w;
      }
      w += d;
    }

    const double da = static_cast<double>(a);
    const double db = static_cast<double>(b);
    const double inner = static_cast<double>(a - ti);
    const double innerB = static_cast<double>(b - ti);
    std::vector<int64_t> vmin(static_cast<size_t>(a)), vmax(static_cast<size_t>(a));
    for (int64_t u = 0; u < a; ++u) {
      const double du = static_cast<double>(u);
      vmax[u] = static_cast<int64_t>(std::floor(std::sqrt((1.0 - du * du / (da * da)) * db * db)));
      vmin[u] = (a == ti || du > std::fabs(inner))
                    ? 0
                    : static_cast<int64_t>(std::ceil(std::sqrt((1.0 - du * du / (inner * inner)) * innerB * innerB)));
      for (int64_t v = vmin[u]; v < vmax[u]; ++v) {
        const double weight = entry(u, v);
        Shade(ix0 + u, iy0 + v, f_.bottom, weight, false);
        Shade(ix0 - u - 1, iy0 + v, f_.left, weight, true);
        Shade(ix0 + u, iy0 - v - 1, f_.right, weight, false);
        Shade(ix0 - u - 1, iy0 - v - 1, f_.top, weight, true);
      }
    }
    if (!f_.smooth) return;
    for (int64_t u = 0; u < a; ++u) {
      for (const int64_t vb : {vmax[u], vmin[u]}) {
        for (const int64_t v : {vb - 1, vb}) {
          if (!out_.Contains(ix0 + u, iy0 + v)) continue;
          Smooth(ix0 + u, iy0 + v);
          Smooth(ix0 - u - 1, iy0 + v);
          Smooth(ix0 + u, iy0 - v - 1);
          Smooth(ix0 - u - 1, iy0 - v - 1);
        }
      }
    }
  }

 private:
  static int64_t Trunc(double x) { return static_cast<int64_t>(std::clamp(x, -1e15, 1e15)); }

  // Channel k of a pixel whose byte is `image`, shaded: the border colour or the image,
  // lightened toward the edge's level (bevels) or scaled, then blended with the image by w.
  uint8_t ShadeChannel(int k, uint8_t image, double v, double w, bool lit) const {
    const uint8_t px = f_.useBorderColour ? f_.border.channel[k] : image;
    const uint8_t shaded = f_.frameType == kBevelLitTopLeft || f_.frameType == kBevelLitBottomRight
                               ? LightenChannel(px, v, lit ? f_.level1 : f_.level2)
                               : ScaleChannel(px, v, f_.scale);
    return BlendToward(shaded, image, w);
  }

  // Each channel becomes a third of the pixel plus half its four neighbours' sum; a
  // neighbour outside the frame counts as the pixel itself.
  void Smooth(int64_t x, int64_t y) {
    if (!out_.Contains(x, y)) return;
    uint8_t* c = out_.Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
    auto neighbour = [&](int64_t nx, int64_t ny) {
      return out_.Contains(nx, ny) ? out_.Pixel(static_cast<int32_t>(nx), static_cast<int32_t>(ny)) : c;
    };
    const uint8_t* l = neighbour(x - 1, y);
    const uint8_t* u = neighbour(x, y - 1);
    const uint8_t* r = neighbour(x + 1, y);
    const uint8_t* d = neighbour(x, y + 1);
    for (int k = 0; k < 3; ++k)
      c[k] = static_cast<uint8_t>(((l[k] + u[k] + r[k] + d[k]) * 0.5 + c[k]) / 3.0);
  }

  // Every byte value of each channel shaded with one edge value, weight and level. Without
  // the border colour the three channels shade alike and share the first table.
  struct EdgeTable {
    bool built = false;
    bool shared = false;
    bool lit = false;
    bool ramp = false;  // the table is ByteRamp with c and k
    uint32_t c = 0, k = 0;
    double v = 0.0, w = 0.0;
    uint8_t channel[3][256];
  };

  void Build(EdgeTable& table, double v, double w, bool lit) const {
    table.shared = !f_.useBorderColour;
    for (int k = 0; k < (table.shared ? 1 : 3); ++k)
      for (int value = 0; value < 256; ++value) table.channel[k][value] = ShadeChannel(k, uint8_t(value), v, w, lit);
    table.built = true;
    table.v = v;
    table.w = w;
    table.lit = lit;
    // A solid bevel with a whole edge value lightens each byte to (v x byte + (255 - v) x
    // level) / 255, rounded down; where the table says so byte for byte, runs of whole
    // pixels are worked out in vector lanes.
    table.ramp = false;
    const bool bevel = f_.frameType == kBevelLitTopLeft || f_.frameType == kBevelLitBottomRight;
    if (!table.shared || !bevel || w != 1.0 || !(v >= 0.0 && v <= 255.0) || v != std::trunc(v)) return;
    table.c = static_cast<uint32_t>(v);
    table.k = static_cast<uint32_t>(255 - table.c) * static_cast<uint32_t>(lit ? f_.level1 : f_.level2);
    if (table.c * 255 + table.k > kByteRampLimit) return;
    for (uint32_t value = 0; value < 256; ++value)
      if (table.channel[0][value] != ByteRamp(value, table.c, table.k)) return;
    table.ramp = true;
  }

  // `count` pixels from p on, `step` bytes apart, through the table.
  void Apply(const EdgeTable& table, uint8_t* p, int64_t count, int64_t step) const {
    if (table.ramp && step == 4) {
      const int64_t done = ByteRampRun(p, count, table.c, table.k);
      p += done * 4;
      count -= done;
    }
    const uint8_t* blue = table.channel[0];
    const uint8_t* green = table.channel[table.shared ? 0 : 1];
    const uint8_t* red = table.channel[table.shared ? 0 : 2];
    if (out_.bytesPerPixel == 4) {
      for (int64_t i = 0; i < count; ++i, p += step) {
        uint32_t pixel;
        std::memcpy(&pixel, p, 4);
        pixel = (pixel & 0xFF000000u) | blue[pixel & 0xFF] | uint32_t{green[pixel >> 8 & 0xFF]} << 8 |
                uint32_t{red[pixel >> 16 & 0xFF]} << 16;
        std::memcpy(p, &pixel, 4);
      }
      return;
    }
    for (int64_t i = 0; i < count; ++i, p += step) {
      p[0] = blue[p[0]];
      p[1] = green[p[1]];
      p[2] = red[p[2]];
    }
  }

  const HostFrameView& out_;
  const Frame& f_;
  EdgeTable tables_[kEdges];
};

class FancyFrameEffect final : public BrellinEffect {
 public:
  FancyFrameEffect();
  Status Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context, ITiming*,
                IRenderHost*) override;

 private:
  // The input picture, scaled and moved by the host, centred on the output.
  static void DrawPicture(IFrame* input, const HostFrameView& out, double sizeX, double sizeY, double shiftX,
                          double shiftY);
};

BrellinEffect* Create();

const EffectInfo kInfo{u"Fancy Frame", MakeGuid("{4EDBD040-5EF4-11D9-ADF0-000AE69C1D0A}"), 12,
                       SourceInterface::kInputs, Guid{}, Create};

BrellinEffect* Create() { return new (std::nothrow) FancyFrameEffect(); }

FancyFrameEffect::FancyFrameEffect() : BrellinEffect(kInfo, kParameters) {}

void FancyFrameEffect::DrawPicture(IFrame* input, const HostFrameView& out, double sizeX, double sizeY,
                                   double shiftX, double shiftY) {
  input->CopyTo(out.frame, kCopyMode);
  input->Transform(sizeX, sizeY, shiftX, shiftY);
  HostFrameView in;
  const bool readable = HostFrameView::Open(input, in);
  const int64_t offsetX = readable ? in.width / 2 - out.width / 2 : 0;
  const int64_t offsetY = readable ? in.height / 2 - out.height / 2 : 0;
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      uint8_t* o = out.Pixel(x, y);
      const int64_t sx = x + offsetX;
      const int64_t sy = y + offsetY;
      if (readable && in.Contains(sx, sy)) {
        std::memcpy(o, in.Pixel(static_cast<int32_t>(sx), static_cast<int32_t>(sy)), 3);
      } else {
        std::memset(o, 0, 3);
      }
    }
  }
}

Status FancyFrameEffect::Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context, ITiming*,
                                IRenderHost*) {
  IFrame* input = InputFrame(inputs);
  HostFrameView out;
  if (input == nullptr || output == nullptr || !HostFrameView::Open(output->GetFrame(), out)) return kNoInputFrame;

  double value[std::size(kParameters)];
  for (const ParameterSpec& p : kParameters) value[p.id] = Read(context, p.id);

  try {
    const double sizeX = value[kPictureHorzSize], sizeY = value[kPictureVertSize];
    const double shiftX = value[kPictureHorzPosition], shiftY = value[kPictureVertPosition];
    if (sizeX == 1.0 && sizeY == 1.0 && shiftX == 0.0 && shiftY == 0.0) {
      input->CopyTo(out.frame, kCopyMode);
    } else {
      DrawPicture(input, out, sizeX, sizeY, shiftX * kPositionToShift, shiftY * kPositionToShift);
    }

    Frame f{};
    const double width = out.width, height = out.height;
    f.frameType = static_cast<int>(value[kFrameType]);
    f.profile = static_cast<int>(value[kType]);
    f.smooth = value[kSmoothEllipse] != 0.0;
    f.useBorderColour = value[kUseBorderColor] != 0.0;
    f.sw = width * value[kFrameHorzSize];
    f.sh = height * value[kFrameVertSize];
    f.thickness = std::trunc(std::min(f.sw, f.sh)) * value[kWidth] * 0.01;
    f.cx = value[kFrameHorzPosition] * 0.01 * width + width * 0.5;
    f.cy = -value[kFrameVertPosition] * 0.01 * height + height * 0.5;
    f.border = {{static_cast<uint8_t>(value[kBlue]), static_cast<uint8_t>(value[kGreen]),
                 static_cast<uint8_t>(value[kRed])}};
    if (f.frameType == kBevelLitTopLeft) {
      f.top = 255 - value[kTop];
      f.left = 255 - value[kLeft];
      f.right = value[kRight];
      f.bottom = value[kBottom];
    } else {
      f.top = value[kTop];
      f.left = value[kLeft];
      f.right = 255 - value[kRight];
      f.bottom = 255 - value[kBottom];
    }
    f.level1 = f.frameType == kBevelLitBottomRight ? 0.0 : 255.0;
    f.level2 = f.frameType == kBevelLitBottomRight ? 255.0 : 0.0;
    const double brightest = std::max({value[kRed], value[kGreen], value[kBlue]});
    f.scale = !f.useBorderColour ? 1.0 / 255.0 : brightest == 0.0 ? 1.0 : 1.0 / brightest;
    f.opacity = 1.0 - value[kTransparency] * 0.01;
    if (f.thickness == 0.0) return kOk;

    Drawing drawing(out, f);
    if (f.frameType == kEllipse) {
      drawing.Ellipse();
    } else {
      drawing.Rectangle();
    }
  } catch (...) {
    input->CopyTo(out.frame, kCopyMode);
  }
  return kOk;
}

}  // namespace

const EffectInfo& DeliverableEffect() { return kInfo; }

}  // namespace video::brellin
