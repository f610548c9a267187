// melkora_editor_art: draws the voice editor's bitmaps (our own art, the same bytes on every
// run) and writes them as 24-bit Windows bitmap files plus a C++ source that compiles them
// into the plug-in as its bitmap resources.
//
//   melkora_editor_art <bitmap folder> <resources.cpp>
//
// The art: a dark slate panel with the product's name; nine category buttons whose off state
// is a dim plate and whose on state is lit in the category's own colour with a glowing lamp;
// two slider grooves with a teal (variation) and an amber (gain) handle; an "About" badge in
// the splash area and the picture it opens. Lettering uses our own 5 x 7 pixel font.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "voice/plugin/VoiceEditorLayout.h"
#include "voice/plugin/art/PixelFont.h"

namespace {

namespace layout = voice_editor_layout;
using editor_art::FindGlyph;
using editor_art::TextWidth;

struct Rgb {
  int r, g, b;
};

Rgb Mix(Rgb a, Rgb b, int t, int of) {
  return Rgb{a.r + (b.r - a.r) * t / of, a.g + (b.g - a.g) * t / of, a.b + (b.b - a.b) * t / of};
}

class Canvas {
 public:
  Canvas(int width, int height, Rgb fill) : width_(width), height_(height), pixels_(width * height, fill) {}
  int width() const { return width_; }
  int height() const { return height_; }
  Rgb at(int x, int y) const { return pixels_[y * width_ + x]; }

  void Set(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[y * width_ + x] = c;
  }
  void Fill(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, c);
  }
  void VerticalGradient(int x0, int y0, int x1, int y1, Rgb top, Rgb bottom) {
    const int span = std::max(y1 - y0 - 1, 1);
    for (int y = y0; y < y1; ++y) Fill(x0, y, x1, y + 1, Mix(top, bottom, y - y0, span));
  }
  // A 1-pixel outline with its corners cut, for a rounded look.
  void Outline(int x0, int y0, int x1, int y1, Rgb c) {
    Fill(x0 + 1, y0, x1 - 1, y0 + 1, c);
    Fill(x0 + 1, y1 - 1, x1 - 1, y1, c);
    Fill(x0, y0 + 1, x0 + 1, y1 - 1, c);
    Fill(x1 - 1, y0 + 1, x1, y1 - 1, c);
  }
  // A plate: gradient body, outline, and the corner pixels left to the surroundings.
  void Plate(int x0, int y0, int x1, int y1, Rgb top, Rgb bottom, Rgb edge) {
    VerticalGradient(x0 + 1, y0 + 1, x1 - 1, y1 - 1, top, bottom);
    Outline(x0, y0, x1, y1, edge);
  }
  // A disc with a soft rim: ink inside radius r, blended over one more pixel.
  void Disc(int cx, int cy, int r, Rgb c) {
    for (int y = cy - r - 1; y <= cy + r + 1; ++y)
      for (int x = cx - r - 1; x <= cx + r + 1; ++x) {
        // Coverage by 4 x 4 subsamples.
        int inside = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) {
            const int dx = (x - cx) * 8 + sx * 2 - 3, dy = (y - cy) * 8 + sy * 2 - 3;
            if (dx * dx + dy * dy <= r * r * 64) ++inside;
          }
        if (inside > 0 && x >= 0 && y >= 0 && x < width_ && y < height_) Set(x, y, Mix(at(x, y), c, inside, 16));
      }
  }
  void Text(int x, int y, const char* text, Rgb c, int scale = 1) {
    for (const char* p = text; *p; ++p, x += editor_art::kGlyphAdvance * scale) {
      const editor_art::Glyph* glyph = FindGlyph(*p);
      if (glyph == nullptr) {
        std::fprintf(stderr, "melkora_editor_art: no glyph for '%c'\n", *p);
        std::exit(1);
      }
      for (int row = 0; row < editor_art::kGlyphHeight; ++row)
        for (int col = 0; col < editor_art::kGlyphWidth; ++col)
          if (glyph->rows[row][col] == '#') Fill(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, c);
    }
  }
  void CentredText(int centreX, int y, const char* text, Rgb c, int scale = 1) {
    Text(centreX - TextWidth(text, scale) / 2, y, text, c, scale);
  }
  // Copies another canvas in at (x, y).
  void Paste(const Canvas& other, int x, int y) {
    for (int sy = 0; sy < other.height(); ++sy)
      for (int sx = 0; sx < other.width(); ++sx) Set(x + sx, y + sy, other.at(sx, sy));
  }

  // The canvas as a bottom-up, 24-bit uncompressed Windows bitmap file.
  std::string BitmapFile() const {
    const int stride = (width_ * 3 + 3) & ~3;
    const uint32_t dataSize = static_cast<uint32_t>(stride * height_);
    std::string out;
    auto put16 = [&out](uint32_t v) {
      out += static_cast<char>(v & 0xFF);
      out += static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [&put16](uint32_t v) {
      put16(v & 0xFFFF);
      put16(v >> 16);
    };
    out += "BM";
    put32(14 + 40 + dataSize);
    put32(0);
    put32(14 + 40);
    put32(40);
    put32(static_cast<uint32_t>(width_));
    put32(static_cast<uint32_t>(height_));
    put16(1);
    put16(24);
    put32(0);
    put32(dataSize);
    put32(2835);  // 72 dpi
    put32(2835);
    put32(0);
    put32(0);
    for (int y = height_ - 1; y >= 0; --y) {
      for (int x = 0; x < width_; ++x) {
        const Rgb c = at(x, y);
        out += static_cast<char>(c.b);
        out += static_cast<char>(c.g);
        out += static_cast<char>(c.r);
      }
      for (int pad = width_ * 3; pad < stride; ++pad) out += '\0';
    }
    return out;
  }

 private:
  int width_, height_;
  std::vector<Rgb> pixels_;
};

// ---- palette ----
constexpr Rgb kPanelTop{38, 46, 60}, kPanelBottom{20, 24, 33};
constexpr Rgb kInset{27, 32, 43}, kInsetEdge{58, 68, 86};
constexpr Rgb kInk{214, 222, 234}, kDimInk{128, 140, 160}, kFaintInk{84, 94, 112};
constexpr Rgb kTeal{64, 200, 190}, kAmber{240, 176, 64};
constexpr Rgb kLampOff{52, 28, 30};
constexpr Rgb kPlateTop{56, 64, 80}, kPlateBottom{36, 42, 54}, kPlateEdge{88, 98, 118};

struct Category {
  const char* lines[3];
  Rgb accent;
};
// Tags 1..8; tag 0 ("Bypass") has its own small button.
constexpr Category kCategories[layout::kCategoryCount] = {
    {{"BYPASS", nullptr, nullptr}, {200, 200, 200}},
    {{"FEMALE", "2", "MALE"}, {88, 148, 236}},
    {{"MALE", "2", "FEMALE"}, {236, 104, 170}},
    {{"HUMAN", "2", "OLD"}, {196, 160, 112}},
    {{"HUMAN", "2", "CHILD"}, {132, 216, 104}},
    {{"OGRE", nullptr, nullptr}, {120, 176, 72}},
    {{"ROBOT", nullptr, nullptr}, {150, 170, 196}},
    {{"ALIEN", nullptr, nullptr}, {172, 120, 236}},
    {{"COMIC", nullptr, nullptr}, {248, 208, 72}},
};

// One state of a category button, 40 x 70.
Canvas CategoryState(const Category& category, bool on) {
  Canvas c(layout::kCategoryWidth, layout::kCategoryHeight, kInset);
  const Rgb top = on ? Mix(kPlateTop, category.accent, 3, 5) : kPlateTop;
  const Rgb bottom = on ? Mix(kPlateBottom, category.accent, 2, 5) : kPlateBottom;
  c.Plate(0, 0, c.width(), c.height(), top, bottom, on ? category.accent : kPlateEdge);
  // The lamp.
  if (on) c.Disc(20, 11, 6, Mix(top, category.accent, 1, 2));
  c.Disc(20, 11, 4, on ? Mix(category.accent, Rgb{255, 255, 255}, 1, 3) : kLampOff);
  // The name, one to three lines, centred below the lamp.
  int lines = 0;
  while (lines < 3 && category.lines[lines]) ++lines;
  const int lineHeight = 10, y0 = 42 - (lines * lineHeight) / 2;
  for (int i = 0; i < lines; ++i)
    c.CentredText(20, y0 + i * lineHeight, category.lines[i], on ? Rgb{255, 255, 255} : kDimInk);
  // The colour bar.
  c.Fill(6, 62, 34, 65, on ? category.accent : Mix(kPlateBottom, category.accent, 1, 4));
  return c;
}

// One state of the small "Bypass" button, 64 x 13, lit in `lit`.
Canvas BypassState(bool on, Rgb lit) {
  Canvas c(layout::kBypassWidth, layout::kBypassHeight, kInset);
  c.Plate(0, 0, c.width(), c.height(), on ? Mix(kPlateTop, lit, 2, 5) : kPlateTop,
          on ? Mix(kPlateBottom, lit, 1, 5) : kPlateBottom, on ? lit : kPlateEdge);
  c.Disc(8, 6, 3, on ? Mix(lit, Rgb{255, 255, 255}, 1, 3) : kLampOff);
  c.Text(17, 3, "BYPASS", on ? Rgb{255, 255, 255} : kDimInk);
  return c;
}

// Off state above on state.
Canvas Stacked(const Canvas& off, const Canvas& on) {
  Canvas c(off.width(), off.height() * 2, kInset);
  c.Paste(off, 0, 0);
  c.Paste(on, 0, off.height());
  return c;
}

Canvas SliderGroove(Rgb accent) {
  Canvas c(layout::kSliderWidth, layout::kSliderHeight, kInset);
  c.Plate(0, 0, c.width(), c.height(), Rgb{22, 26, 35}, Rgb{30, 35, 46}, kInsetEdge);
  c.Fill(5, 6, 8, c.height() - 6, Rgb{12, 14, 19});
  c.Fill(6, 6, 7, c.height() - 6, Mix(Rgb{12, 14, 19}, accent, 1, 3));
  return c;
}

Canvas SliderHandle(Rgb accent) {
  Canvas c(layout::kHandleSize, layout::kHandleSize, kInset);
  c.Plate(0, 0, c.width(), c.height(), Mix(accent, Rgb{255, 255, 255}, 1, 3), Mix(accent, Rgb{0, 0, 0}, 1, 3),
          Mix(accent, Rgb{0, 0, 0}, 1, 2));
  c.Fill(3, 6, 10, 7, Rgb{20, 24, 33});
  return c;
}

void Title(Canvas& c) {
  c.Text(20, 14, "MELKORA", kInk, 3);
  c.Text(20, 42, "VOICE TRANSFORMATION", kDimInk);
}

// The editor's background, 380 x 260.
Canvas Background(bool labels, Rgb top, Rgb bottom) {
  Canvas c(layout::kEditorWidth, layout::kEditorHeight, bottom);
  c.VerticalGradient(0, 0, c.width(), c.height(), top, bottom);
  c.Outline(0, 0, c.width(), c.height(), kInsetEdge);
  if (!labels) return c;
  Title(c);
  // Insets behind the two rows of category buttons and the sliders.
  c.Plate(12, 58, 263, 142, kInset, kInset, kInsetEdge);
  c.Plate(12, 158, 263, 242, kInset, kInset, kInsetEdge);
  c.Plate(270, 56, 353, 150, kInset, kInset, kInsetEdge);
  c.Text(22, 147, "TRANSFORMATION", kFaintInk);
  // Slider names and the variation's three stops (the value grows upward).
  c.CentredText(286, 141, "PRESET", kDimInk);
  c.CentredText(336, 141, "GAIN", kDimInk);
  const int half = layout::kHandleSize / 2;
  const char* stops[] = {"1", "2", "3"};
  for (int i = 0; i < 3; ++i) {
    const int y = layout::kHandleMaxPos + half - i * (layout::kHandleMaxPos - layout::kHandleMinPos) / 2;
    c.Fill(295, y, 298, y + 1, kDimInk);
    c.Text(300, y - 3, stops[i], kDimInk);
  }
  for (int i = 0; i <= 4; ++i) {
    const int y = layout::kHandleMaxPos + half - i * (layout::kHandleMaxPos - layout::kHandleMinPos) / 4;
    c.Fill(345, y, 348, y + 1, kDimInk);
  }
  // The about badge in the splash area.
  c.Disc(325, 195, 14, kInsetEdge);
  c.Disc(325, 195, 12, kInset);
  c.CentredText(326, 192, "I", kInk);
  c.CentredText(325, 216, "ABOUT", kDimInk);
  return c;
}

Canvas Splash() {
  Canvas c(layout::kSplashWidth, layout::kSplashHeight, kPanelBottom);
  c.Plate(0, 0, c.width(), c.height(), Rgb{46, 56, 72}, Rgb{24, 28, 38}, kTeal);
  c.CentredText(c.width() / 2, 22, "MELKORA", kInk, 3);
  c.CentredText(c.width() / 2, 54, "VOICE TRANSFORMATION", kTeal);
  c.Fill(40, 70, c.width() - 40, 71, kInsetEdge);
  const char* lines[] = {"17 PROGRAMS, 3 PARAMETERS", "PITCH, TIMBRE, VIBRATO,", "ROBOT AND ALIEN VOICES",
                         "VERSION 1", "DRAVENEL, QUENMOOR"};
  for (int i = 0; i < 5; ++i) c.CentredText(c.width() / 2, 84 + i * 16, lines[i], i < 3 ? kInk : kDimInk);
  c.CentredText(c.width() / 2, 186, "CLICK TO CLOSE", kFaintInk);
  return c;
}

struct Output {
  int32_t id;
  Canvas canvas;
};

std::vector<Output> DrawAll() {
  std::vector<Output> all;
  all.push_back({layout::kBackgroundBitmap, Background(true, kPanelTop, kPanelBottom)});
  all.push_back({layout::kPlainBackgroundBitmap, Background(false, kPanelTop, kPanelBottom)});
  all.push_back({layout::kDarkBackgroundBitmap, Background(true, Rgb{24, 26, 30}, Rgb{8, 9, 11})});
  all.push_back({layout::kBypassBitmap, Stacked(BypassState(false, kTeal), BypassState(true, kTeal))});
  all.push_back({layout::kBypassAmberBitmap, Stacked(BypassState(false, kAmber), BypassState(true, kAmber))});
  all.push_back({layout::kBypassRedBitmap, Stacked(BypassState(false, Rgb{230, 80, 72}), BypassState(true, Rgb{230, 80, 72}))});
  for (int tag = 1; tag < layout::kCategoryCount; ++tag)
    all.push_back({layout::kButtonBitmaps[tag],
                   Stacked(CategoryState(kCategories[tag], false), CategoryState(kCategories[tag], true))});
  all.push_back({layout::kVariationSliderBitmap, SliderGroove(kTeal)});
  all.push_back({layout::kVariationHandleBitmap, SliderHandle(kTeal)});
  all.push_back({layout::kGainSliderBitmap, SliderGroove(kAmber)});
  all.push_back({layout::kGainHandleBitmap, SliderHandle(kAmber)});
  all.push_back({layout::kSplashBitmap, Splash()});
  return all;
}

// The bytes as a string literal: octal escapes for all but plain characters.
void WriteLiteral(std::ofstream& out, const std::string& bytes) {
  out << "    \"";
  int column = 0;
  for (unsigned char b : bytes) {
    if (column > 110) {
      out << "\"\n    \"";
      column = 0;
    }
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?') {
      out << static_cast<char>(b);
      ++column;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", b);
      out << escape;
      column += 4;
    }
  }
  out << "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: melkora_editor_art <bitmap folder> <resources.cpp>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<Output> all = DrawAll();
  std::ofstream source(argv[2], std::ios::binary);
  source << "// Written by melkora_editor_art: the voice editor's bitmaps as the module's resources.\n"
            "#include \"voice/plugin/MelkoraBitmaps.h\"\n\nnamespace {\n\n";
  for (const Output& o : all) {
    const std::string bytes = o.canvas.BitmapFile();
    std::ofstream file(folder + "/" + std::to_string(o.id) + ".bmp", std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
      std::fprintf(stderr, "melkora_editor_art: cannot write %s/%d.bmp\n", folder.c_str(), o.id);
      return 1;
    }
    source << "const char kBitmap" << o.id << "[] =\n";
    WriteLiteral(source, bytes);
    source << ";\n\n";
  }
  source << "const BitmapResource kResources[] = {\n";
  for (const Output& o : all)
    source << "    {" << o.id << ", reinterpret_cast<const unsigned char*>(kBitmap" << o.id << "), sizeof kBitmap" << o.id
           << " - 1},\n";
  source << "};\n\n}  // namespace\n\nconst BitmapResources& MelkoraBitmaps() {\n"
            "  static const BitmapResourceTable table(kResources, sizeof kResources / sizeof kResources[0]);\n"
            "  return table;\n}\n";
  if (!source) {
    std::fprintf(stderr, "melkora_editor_art: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
