// Default configuration of the transformation parameters: classes of like envelopes, single
// envelopes, and the scalar and string settings.
#include "voice/base/ParameterSetTables.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

#include "voice/base/Numbers.h"

namespace parameter_set_tables {
namespace {

using M = EnvelopeMode;
using T = EnvelopeValueType;
using I = EnvelopeInterpolation;

// Configuration shared by a group of like ids. A class row has no count or sample list, so its ids
// keep the EnvelopeSpec count of 1 and no samples; an envelope that needs either belongs in
// kSingles.
struct ClassRow {
  M mode;
  T type;
  I interpolation;
  float min;
  float max;
  float defaultValue;
  Fill fill;
  // The numbers last as long as the row because the rows are brace-initialised in place in a
  // static table. A row assigned a temporary list later would point at numbers that are gone.
  std::initializer_list<int> ids;
};

// Configuration of one id, with the two fields a class row lacks. It has no fill field:
// BuildEnvelopeSpecs gives a row with samples Fill::Samples and leaves the others at Fill::None.
struct SingleRow {
  int id;
  M mode;
  T type;
  // Given apart from the type because neither decides the other: id 114 is Integer with Linear, id
  // 121 Float with Step.
  I interpolation;
  float min;
  float max;
  float defaultValue;
  // Set by hand, not taken from the samples. Ids 14 and 21 have 400 and list none; ids 132 to 134
  // have 4 and list exactly 4.
  int32_t count;
  std::initializer_list<float> samples;
};

// An id may stand once across this table and kSingles, or building the specs throws. Ids that
// differ only in their default need separate rows, as 58 and 60 (2500) and 59 and 61 (5000) do.
// Voice-group fields lie 10 ids apart and often share a row, as 185, 195, 205, 215 and 225 do.
const ClassRow kClasses[] = {
    {M::PointArray, T::Integer, I::Step, 0, 1, 1, Fill::None,
     {3, 10, 28, 29, 72, 75, 80, 82, 85, 86, 90, 91, 95, 96, 100, 101, 109, 112, 116, 117, 119, 123, 124, 125,
      145, 154, 170}},
    {M::PointArray, T::Integer, I::Step, 0, 1, 0, Fill::None,
     {44, 49, 52, 63, 64, 65, 69, 71, 87, 92, 97, 102, 118, 120, 122, 126, 146, 147, 169, 183, 193, 203, 213,
      223}},
    {M::PointArray, T::Float, I::Linear, 0, 1, 0, Fill::None,
     {31, 33, 37, 39, 42, 48, 78, 153, 155, 156, 157, 163, 164, 165, 175, 176, 177, 178, 179, 180, 181, 182,
      189, 199, 209, 219, 229}},
    {M::PointArray, T::Float, I::Linear, 0, 1, 1, Fill::None,
     {32, 34, 35, 36, 38, 40, 41, 43, 166, 192, 202, 212, 222, 232}},
    {M::PointArray, T::Float, I::Linear, 0, 1, 0.5f, Fill::None, {70, 188, 198, 208, 218, 228}},
    {M::PointArray, T::Float, I::Linear, 0, 1, 0, Fill::RisingLineUntouched, {30, 62, 143}},
    {M::PointArray, T::Float, I::Linear, 0, 1, 0, Fill::RisingLine, {187, 197, 207, 217, 227}},
    {M::PointArray, T::Float, I::Linear, 0, 100, 1, Fill::None,
     {47, 88, 89, 93, 94, 98, 99, 106, 107, 137, 138, 139, 141, 142}},
    {M::PointArray, T::Float, I::Linear, 0, 100, 0, Fill::None, {22, 23, 24, 25, 26, 27}},
    {M::PointArray, T::Float, I::Linear, 0, 5, 1, Fill::None, {1, 2, 5, 7, 8, 9, 12, 15, 16, 17, 18, 55}},
    {M::PointArray, T::Float, I::Linear, 0, 5, 0, Fill::None, {6, 13}},
    {M::PointArray, T::Float, I::Linear, 0, 10, 1, Fill::None, {105, 185, 195, 205, 215, 225}},
    {M::PointArray, T::Float, I::Linear, 0, 0.5f, 1, Fill::None, {186, 196, 206, 216, 226}},
    {M::PointArray, T::Float, I::Linear, 0.1f, 10, 1, Fill::None, {194, 204, 214, 224}},
    {M::PointArray, T::Integer, I::Step, 0, 2, 0, Fill::None, {73, 190, 200, 210, 220, 230}},
    {M::PointArray, T::Integer, I::Step, -1, 127, 0, Fill::None, {201, 211, 221, 231}},
    {M::PointArray, T::Float, I::Linear, -200, 200, 0, Fill::None, {51, 54, 68, 135}},
    {M::PointArray, T::Float, I::Linear, -20000, 20000, 0, Fill::None, {46, 56, 57}},
    {M::PointArray, T::Float, I::Linear, 0, 22050, 2500, Fill::None, {58, 60}},
    {M::PointArray, T::Float, I::Linear, 0, 22050, 5000, Fill::None, {59, 61}},
    {M::PointArray, T::Float, I::Linear, 0, 22050, 2000, Fill::None, {79}},
    {M::PointArray, T::Float, I::Linear, 0, 22050, 22050, Fill::None, {111}},
    {M::PointArray, T::Float, I::Linear, 0, 22050, 20, Fill::None, {130}},
    {M::PointArray, T::Float, I::Linear, 0, 22050, 0, Fill::None, {131, 173}},
    {M::PointArray, T::Float, I::Linear, 0, 22050, 6850, Fill::None, {174}},
    {M::PointArray, T::Float, I::Linear, -100, 50, 0, Fill::EndZeroUntouched, {103, 104}},
    {M::PointArray, T::Float, I::Linear, -10, 10, 0, Fill::None, {4, 11}},
    {M::PointArray, T::Float, I::Linear, -200, 0, -30, Fill::None, {50, 53}},
    {M::PointArray, T::Float, I::Linear, -1, 1, 0, Fill::None, {136, 172}},
    {M::PointArray, T::Float, I::Linear, 0, 20, 1, Fill::None, {151, 152}},
};

// Two lead-voice fields stand here because their ranges differ from those of the harmony voices:
// id 184 goes up to 128 where 194, 204, 214 and 224 stop at 10, and id 191 starts at 0 where 201,
// 211, 221 and 231 start at -1.
const SingleRow kSingles[] = {
    {0, M::PointArray, T::Integer, I::Step, 0, 7, 7, 1, {}},
    {14, M::Sampled, T::Float, I::Linear, 0, 1000, 1, 400, {}},
    {19, M::PointArray, T::Float, I::Linear, -0.99f, 5, 0, 1, {}},
    {20, M::PointArray, T::Float, I::Linear, -10000, 10000, 0, 1, {}},
    {21, M::Sampled, T::Float, I::Linear, -1000, 1000, 1, 400, {}},
    {45, M::PointArray, T::Float, I::Linear, 0, 20000, 0, 1, {}},
    {66, M::PointArray, T::Integer, I::Step, 0, 2000, 0, 1, {}},
    {67, M::PointArray, T::Float, I::Linear, -2000, 2000, 0, 1, {}},
    {74, M::PointArray, T::Float, I::Linear, -50, 0, 0, 1, {}},
    {76, M::PointArray, T::Integer, I::Step, 0, 2, 1, 1, {}},
    {77, M::PointArray, T::Float, I::Linear, 0, kTwoPiFloat, 0.7853982f, 1, {}},
    {81, M::PointArray, T::Float, I::Linear, 0, kTwoPiFloat, kPiFloat, 1, {}},
    {83, M::PointArray, T::Float, I::Linear, 0, kTwoPiFloat, 0, 1, {}},
    {84, M::PointArray, T::Float, I::Linear, 0, 10, 0.5f, 1, {}},
    {108, M::PointArray, T::Float, I::Linear, 0.0001f, 1000, 1, 1, {}},
    {110, M::PointArray, T::Float, I::Linear, -200, 0, -100, 1, {}},
    {113, M::PointArray, T::Float, I::Linear, 0, 10000, 0, 1, {}},
    {114, M::PointArray, T::Integer, I::Linear, 0, 1000, 2, 1, {}},
    {115, M::PointArray, T::Float, I::Linear, 0, 100, 40, 1, {}},
    {121, M::PointArray, T::Float, I::Step, 0, 22050, 2500, 1, {}},
    {127, M::PointArray, T::Float, I::Linear, 0, kPiFloat, 1.0471976f, 1, {}},
    {128, M::PointArray, T::Float, I::Linear, 0, 100, 4, 1, {}},
    {129, M::PointArray, T::Float, I::Linear, -100, 0, -5, 1, {}},
    {132, M::Sampled, T::Float, I::Linear, 0, 22050, 0, 4, {250, 600, 1500, 22050}},
    {133, M::Sampled, T::Float, I::Linear, 0, 22050, 1, 4, {1, 1, 1, 1}},
    {134, M::Sampled, T::Float, I::Linear, 0, 22050, 4, 4, {4, 4, 4, 4}},
    {140, M::PointArray, T::Float, I::Linear, 0, 100, 0.14f, 1, {}},
    {144, M::PointArray, T::Float, I::Linear, -100, 100, 0, 1, {}},
    {148, M::PointArray, T::Float, I::Linear, 0, 1, 0.04f, 1, {}},
    {149, M::PointArray, T::Float, I::Linear, 0, 20, 0.49f, 1, {}},
    {150, M::PointArray, T::Float, I::Linear, 0, 9, 1.6f, 1, {}},
    {167, M::PointArray, T::Integer, I::Step, 0, 11, 0, 1, {}},
    {168, M::PointArray, T::Integer, I::Step, 0, 20, 0, 1, {}},
    {171, M::PointArray, T::Float, I::Linear, -100, 0, 0, 1, {}},
    {184, M::PointArray, T::Float, I::Linear, 0.1f, 128, 1, 1, {}},
    {191, M::PointArray, T::Integer, I::Step, 0, 127, 0, 1, {}},
};

// Goes through both tables and reaches each entry through claim, so that no id is set twice. An id
// in neither table, such as 160, keeps the EnvelopeSpec defaults with `configured` false, and
// nothing here reports the gap.
std::array<EnvelopeSpec, ParameterSet::kEnvelopeCount> BuildEnvelopeSpecs() {
  std::array<EnvelopeSpec, ParameterSet::kEnvelopeCount> specs{};
  auto claim = [&specs](int id) -> EnvelopeSpec& {
    // at() checks the index: an id of 233 or more throws std::out_of_range, and so does a negative
    // one, which the cast turns into a huge number.
    EnvelopeSpec& spec = specs.at(static_cast<size_t>(id));
    // Without this test a second row for an id would silently replace the first.
    if (spec.configured) throw std::logic_error("parameter configured twice");
    spec.configured = true;
    return spec;
  };
  for (const ClassRow& row : kClasses) {
    for (int id : row.ids) {
      EnvelopeSpec& spec = claim(id);
      spec.mode = row.mode;
      spec.type = row.type;
      spec.interpolation = row.interpolation;
      spec.min = row.min;
      spec.max = row.max;
      spec.defaultValue = row.defaultValue;
      spec.fill = row.fill;
    }
  }
  for (const SingleRow& row : kSingles) {
    EnvelopeSpec& spec = claim(row.id);
    spec.mode = row.mode;
    spec.type = row.type;
    spec.interpolation = row.interpolation;
    spec.min = row.min;
    spec.max = row.max;
    spec.defaultValue = row.defaultValue;
    spec.count = row.count;
    spec.samples.assign(row.samples.begin(), row.samples.end());
    // Id 132, for example, ends up with 250, 600, 1500 and 22050 for positions 0 to 3, while id 14
    // has no samples and stays at Fill::None.
    if (!spec.samples.empty()) spec.fill = Fill::Samples;
  }
  return specs;
}

using K = ParameterSet::SettingKind;

}  // namespace

// The table is built on the first call, once even when several threads arrive together. If the
// build throws, the exception reaches the caller and the next call tries again.
const std::array<EnvelopeSpec, ParameterSet::kEnvelopeCount>& EnvelopeSpecs() {
  static const std::array<EnvelopeSpec, ParameterSet::kEnvelopeCount> specs = BuildEnvelopeSpecs();
  return specs;
}

const std::array<SettingSpec, ParameterSet::kLastId + 1 - ParameterSet::kEnvelopeCount>& SettingSpecs() {
  // An entry's place is its id less 233: the frame size, id 247, is entry 14. Adding or dropping a
  // row in the middle therefore moves each later setting to another id. The compiler refuses a
  // 36th row but accepts a missing one, which leaves the last entry as Text with default 0.
  static const std::array<SettingSpec, ParameterSet::kLastId + 1 - ParameterSet::kEnvelopeCount> specs = {{
      {K::Text, 0},      // 233
      {K::F32, 44100},   // 234 sample rate
      {K::F32, 0},       // 235
      {K::F32, 0},       // 236
      {K::F32, 1000},    // 237
      {K::F32, 0},       // 238
      {K::F32, 1000},    // 239
      {K::I32, 0},       // 240
      {K::Text, 0},      // 241
      {K::Text, 0},      // 242
      {K::I32, 0},       // 243
      {K::I32, 0},       // 244
      {K::I8, 11},       // 245 window type
      {K::F32, 2},       // 246 zero-padding factor
      {K::I32, 256},     // 247 frame size and hop
      {K::F32, 50},      // 248
      {K::I32, 1},       // 249
      {K::I8, 1},        // 250
      {K::U32, 193},     // 251
      {K::I32, 0},       // 252
      {K::Text, 0},      // 253
      {K::I32, 0},       // 254
      {K::Text, 0},      // 255
      {K::I32, 1},       // 256
      {K::I32, 1},       // 257
      {K::I32, 1},       // 258
      {K::Text, 0},      // 259
      {K::F64, 0},       // 260
      {K::F64, 0},       // 261
      {K::Text, 0},      // 262
      {K::I32, 0},       // 263
      {K::I32, 0},       // 264 stored window table
      {K::I32, 0},       // 265
      {K::I32, 0},       // 266 second output channel
      {K::I32, 0},       // 267
  }};
  return specs;
}

bool IsInReadList(uint32_t id) {
  static constexpr uint32_t kIds[] = {5, 6, 12, 13, 14, 16, 21, 30, 33, 34, 39, 40, 62};
  return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

// Differs from the read list in three ids: 30 is only there, 103 and 187 only here. Listing 103
// and 187 lets the preset reader write their points at their own x under time mode 1, which would
// otherwise put them all at 0.
bool IsInWriteList(uint32_t id) {
  static constexpr uint32_t kIds[] = {5, 6, 12, 13, 14, 16, 21, 33, 34, 39, 40, 62, 103, 187};
  return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

}  // namespace parameter_set_tables
