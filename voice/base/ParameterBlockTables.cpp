// Defaults of the analysis settings: the 64 envelope parameters and the scalar settings.
#include "voice/base/ParameterBlockTables.h"

#include <iterator>

#include "voice/base/Numbers.h"

namespace parameter_block_tables {
namespace {

using M = EnvelopeMode;
using T = EnvelopeValueType;
using I = EnvelopeInterpolation;
using K = ParameterBlock::SettingKind;

// Spacing of the thirteen breakpoints in rows 58 and 59, which run from 0 to 12 twelfths and so
// cover 0 to 1. Being a double, it keeps k * kTwelfth fractional, where the integer division 1 /
// 12 would give 0. In row 59, for example, k = 3 puts 12.7686 at position 0.25. Both rows repeat
// their first value at the last point, so a change to one end needs the same change at the other.
constexpr double kTwelfth = 1.0 / 12.0;

// After the interpolation come min, max, default and count, in the order Configure takes them.
// Rows 48 and 50 are skipped by SetDefaults. Content positions are fractions from 0 to 1 in point
// rows, but sample indices in the Sampled rows 30 to 32. Rows 11 and 29 belong to ids whose
// positions are never rescaled, so their points are met on this same scale in any timeMode. Row 63
// divides frequencies by kNyquist: 2000 Hz lands near 0.091 and 2500 Hz near 0.113, with the value
// falling from 0 to -40 between them.
const EnvelopeRow kEnvelopes[] = {
    {0, true, M::PointArray, T::Integer, I::Step, 0, 2, 1, 1, {}, false},
    {1, true, M::PointArray, T::Integer, I::Step, 0, 12, 10, 1, {}, false},
    {2, true, M::PointArray, T::Float, I::Linear, 0, 48000, 22050, 1, {}, false},
    {3, true, M::PointArray, T::Float, I::Linear, -300, 0, -300, 1, {}, false},
    {4, true, M::PointArray, T::Integer, I::Step, 0, 800, 200, 1, {}, false},
    {5, true, M::PointArray, T::Integer, I::Step, 0, 1, 1, 1, {}, false},
    {6, true, M::PointArray, T::Float, I::Linear, 0, 10, 0, 1, {}, false},
    {7, true, M::PointArray, T::Float, I::Linear, 0, 10, 0, 1, {}, false},
    {8, true, M::PointArray, T::Integer, I::Step, 0, 2, 1, 1, {}, false},
    {9, true, M::PointArray, T::Float, I::Linear, 0, 1, 0.3f, 1, {}, false},
    {10, true, M::PointArray, T::Integer, I::Step, 0, 1, 1, 1, {}, false},
    {11, true, M::PointArray, T::Float, I::Linear, 0.5f, 20, 2.5f, 1,
     {{0.0, 3.3f}, {0.15, 3.3f}, {0.5, 7.0f}, {1.0, 7.0f}}, true},
    {12, true, M::PointArray, T::Float, I::Linear, 0, 22050, 40, 1, {}, false},
    {13, true, M::PointArray, T::Float, I::Linear, 0, 22050, 75, 1, {}, false},
    {14, true, M::PointArray, T::Float, I::Linear, 0, 22050, 1000, 1, {}, false},
    {15, true, M::PointArray, T::Float, I::Linear, 0, 1000, 20, 1, {}, false},
    {16, true, M::PointArray, T::Float, I::Linear, 0, 1000, 3.3f, 1, {}, false},
    {17, true, M::PointArray, T::Float, I::Linear, 0, 1, 0.7f, 1, {}, false},
    {18, true, M::PointArray, T::Float, I::Linear, 0, 1, 0, 1, {}, false},
    {19, true, M::PointArray, T::Integer, I::Linear, 1, 20, 1, 1, {}, false},
    {20, true, M::PointArray, T::Integer, I::Step, 0, 1, 1, 1, {}, false},
    {21, true, M::PointArray, T::Integer, I::Linear, 0, 1, 1, 1, {}, false},
    {22, true, M::PointArray, T::Float, I::Linear, 0, 22050, 3000, 1, {}, false},
    {23, true, M::PointArray, T::Float, I::Linear, 0, 1, 0.25f, 1, {}, false},
    {24, true, M::PointArray, T::Float, I::Linear, 0, 1, 0.15f, 1, {}, false},
    {25, true, M::PointArray, T::Float, I::Linear, 0, 1, 0.000005f, 1, {}, false},
    {26, true, M::PointArray, T::Float, I::Linear, 0, 100, 25, 1, {}, false},
    {27, true, M::PointArray, T::Float, I::Linear, 0, 100, 40, 1, {}, false},
    {28, true, M::PointArray, T::Integer, I::Step, 0, 1, 1, 1, {}, false},
    {29, true, M::PointArray, T::Integer, I::Step, 0, 12, 4, 1,
     {{0.0, 2.0f}, {0.15, 3.0f}, {0.25, 4.0f}, {0.5, 5.0f}, {0.6, 6.0f}, {1.0, 6.0f}}, true},
    {30, true, M::Sampled, T::Float, I::Linear, -10, 10, 0.5f, 1,
     {{0, 0.5f}, {1, 1.4f}, {2, 0.5f}, {3, 0.5f}, {4, 1.4f}, {5, 0.5f}}, true},
    {31, true, M::Sampled, T::Float, I::Linear, -10, 10, 0.5f, 1, {{0, 1.0f}, {1, 3.0f}}, true},
    {32, true, M::Sampled, T::Float, I::Linear, 0, 100, 10, 1, {{0, 10.0f}, {1, 10.0f}}, true},
    {33, true, M::PointArray, T::Float, I::Linear, 0, 1000, 0.5f, 1, {}, false},
    {34, true, M::PointArray, T::Float, I::Linear, -1, 1, 0.01f, 1, {}, false},
    {35, true, M::PointArray, T::Float, I::Linear, -1000, 1000, 0, 1, {}, false},
    {36, true, M::PointArray, T::Float, I::Linear, 0, 1, 0, 1, {}, false},
    {37, true, M::PointArray, T::Integer, I::Step, 0, 1, 0, 1, {}, false},
    {38, true, M::PointArray, T::Integer, I::Linear, 64, 8191, 1025, 1, {}, false},
    {39, true, M::PointArray, T::Float, I::Linear, 0, 22050, 20, 1, {}, false},
    {40, true, M::PointArray, T::Float, I::Linear, 0, 100000, 50, 1, {}, false},
    {41, true, M::PointArray, T::Float, I::Linear, -1, 1, 0.01f, 1, {}, false},
    {42, true, M::PointArray, T::Integer, I::Step, 0, 5, 4, 1, {}, false},
    {43, true, M::PointArray, T::Integer, I::Step, 0, 129, 129, 1, {}, false},
    {44, true, M::PointArray, T::Float, I::Linear, 0, 100, 0, 1, {}, false},
    {45, true, M::PointArray, T::Integer, I::Step, 0, 2, 1, 1, {}, false},
    {46, true, M::PointArray, T::Integer, I::Step, 0, 1, 0, 1, {}, false},
    {47, true, M::Sampled, T::Integer, I::Step, 0, 30, 0, 30, {}, false},
    {48, false, M::Unconfigured, T::Float, I::Linear, 0, 0, 0, 0, {}, false},
    {49, true, M::PointArray, T::Integer, I::Step, 0, 50, 0, 1, {}, false},
    {50, false, M::Unconfigured, T::Float, I::Linear, 0, 0, 0, 0, {}, false},
    {51, true, M::PointArray, T::Integer, I::Step, 0, 1, 0, 1, {}, false},
    {52, true, M::PointArray, T::Integer, I::Step, 0, 1, 0, 1, {}, false},
    {53, true, M::PointArray, T::Integer, I::Step, 0, 1, 0, 1, {}, false},
    {54, true, M::PointArray, T::Float, I::Linear, -5, 5, 0, 1, {}, false},
    {55, true, M::PointArray, T::Float, I::Linear, -5, 5, 0, 1, {}, false},
    {56, true, M::PointArray, T::Integer, I::Step, 0, 1, 1, 1, {}, false},
    {57, true, M::PointArray, T::Integer, I::Step, 0, 1, 1, 1, {}, false},
    {58, true, M::PointArray, T::Float, I::Linear, -1000, 1000, 0, 1,
     {{0 * kTwelfth, 20.4301f}, {1 * kTwelfth, 0.00138815f}, {2 * kTwelfth, 13.5755f}, {3 * kTwelfth, 0.00391669f},
      {4 * kTwelfth, 13.0026f}, {5 * kTwelfth, 7.42883f}, {6 * kTwelfth, 1.86664f}, {7 * kTwelfth, 24.7133f},
      {8 * kTwelfth, 0.003543351f}, {9 * kTwelfth, 9.29408f}, {10 * kTwelfth, 0.00176149f}, {11 * kTwelfth, 11.711f},
      {12 * kTwelfth, 20.4301f}},
     false},
    {59, true, M::PointArray, T::Float, I::Linear, -1000, 1000, 0, 1,
     {{0 * kTwelfth, 19.1754f}, {1 * kTwelfth, 0.00119809f}, {2 * kTwelfth, 12.611f}, {3 * kTwelfth, 12.7686f},
      {4 * kTwelfth, 0.00119809f}, {5 * kTwelfth, 6.41048f}, {6 * kTwelfth, 1.70839f}, {7 * kTwelfth, 23.6691f},
      {8 * kTwelfth, 6.41383f}, {9 * kTwelfth, 1.70839f}, {10 * kTwelfth, 2.27826f}, {11 * kTwelfth, 8.62815f},
      {12 * kTwelfth, 19.1754f}},
     false},
    {60, true, M::PointArray, T::Integer, I::Step, 0, 10, 1, 1, {}, false},
    {61, true, M::PointArray, T::Integer, I::Step, 0, 100, 8, 1, {}, false},
    {62, true, M::PointArray, T::Float, I::Linear, 0, 1, 0, 1, {}, false},
    {63, true, M::PointArray, T::Float, I::Linear, -50, 50, 0, 1,
     {{0.0, 0.0f}, {2000.0 / kNyquist, 0.0f}, {2500.0 / kNyquist, -40.0f}, {1.0, -40.0f}}, false},
};

// The columns are id, kind, min, max and default. Rows must run from 64 to 113 in order:
// SetDefaults places a default by the row's id, but Set finds the bounds by index, so a misplaced
// row would lend its limits to another setting. Id 101 sits at index 37, and writing 600 there
// stores 500. Text rows and the U32 row 71 carry zero bounds that Set does not consult. Row 64
// holds 44100 / 512, already a whole hop, because SetDefaults does not apply the rounding that Set
// does.
const SettingRow kSettings[] = {
    {64, K::FrameRate, 0.1f, 12000, 86.1328125f},
    {65, K::F32, 0, 1, 0},
    {66, K::F32, 0, 1, 1},
    {67, K::Text, 0, 0, 0},
    {68, K::Text, 0, 0, 0},
    {69, K::Text, 0, 0, 0},
    {70, K::Text, 0, 0, 0},
    {71, K::U32, 0, 0, 0},
    {72, K::I32, 0, 1, 1},
    {73, K::I32, 0, 1, 1},
    {74, K::Text, 0, 0, 0},
    {75, K::I32, 0, 1, 2600},
    {76, K::I32, 0, 1, 3400},
    {77, K::I32, 0, 1, 0},
    {78, K::I32, 0, 1, 0},
    {79, K::I32, 0, 1, 0},
    {80, K::I32, 0, 1, 0},
    {81, K::I32, 0, 1, 1},
    {82, K::I32, 0, 1, 0},
    {83, K::I32, 2, 100, 10},
    {84, K::F32, 0, 1, 0.95f},
    {85, K::F32, 1, 1000, 1.05f},
    {86, K::I32, 0, 1, 0},
    {87, K::F32, 1, 64, 4},
    {88, K::I32, 0, 8, 0},
    {89, K::I8, 0, 12, 10},
    {90, K::I32, 0, 1, 1},
    {91, K::I32, 1, 20, 4},
    {92, K::I32, 0, 1, 1},
    {93, K::I8, 0, 2, 1},
    {94, K::I32, 0, 1, 1},
    {95, K::I32, 0, 1, 0},
    {96, K::I32, 0, 1, 1},
    {97, K::I32, 0, 1, 1},
    {98, K::I32, 0, 1, 0},
    {99, K::I32, 0, 1, 1},
    {100, K::I32, 12, 512, 36},
    {101, K::F32, 400, 500, 440},
    {102, K::F32, 0.1f, 4, 1.3333334f},
    {103, K::F32, 0, 22050, 100},
    {104, K::F32, 0, 22050, 5000},
    {105, K::I32, 0, 1, 0},
    {106, K::F32, 0, 1000, 15},
    {107, K::F32, 0, 1000, 5},
    {108, K::I32, 0, 1, 0},
    {109, K::I32, 0, 1, 0},
    {110, K::I32, 0, 1, 0},
    {111, K::I32, 0, 1, 0},
    {112, K::I32, 0, 1, 0},
    {113, K::I32, 0, 1, 0},
};

}  // namespace

// Sets count to the number of rows, 64, whatever it held before, so a caller may reuse one
// variable for both tables. The rows are static data that the caller must not free. Their content
// lists stay valid for the life of the program; copying a row copies only a list's reference to
// its elements, not the elements, so a row built with a local list must not outlive it.
const EnvelopeRow* EnvelopeRows(size_t& count) {
  count = std::size(kEnvelopes);
  return kEnvelopes;
}

// Set calls this on every scalar write, so it only hands out the finished table and builds
// nothing. Set also ignores count and relies on its check against kLastId; the table therefore has
// to hold exactly 113 + 1 - 64 = 50 rows, the size of the settings array in ParameterBlock. A new
// setting at the end needs its row and a higher kLastId together, or the lookup would read past
// the table.
const SettingRow* SettingRows(size_t& count) {
  count = std::size(kSettings);
  return kSettings;
}

}  // namespace parameter_block_tables
