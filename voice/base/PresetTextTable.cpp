/*
 * Reads preset texts, a fixed sequence of keys and numbers, into a ParameterSet in one of two
 * ways. Load finds a built-in text and hands it to Apply, which stores each setting as it is read
 * and carries on past lines it cannot use. ReadComplete instead gathers a text into Settings and
 * gives up at the first mistake, so a caller can run Store on success and otherwise leave the set
 * alone. Both ways share the key tables and a token stream that only moves forward, so table order
 * must match text order.
 */
#include "voice/base/PresetTextTable.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "voice/base/Envelope.h"
#include "voice/base/ParameterSet.h"

namespace {

struct KeyedId {
  const char* key;
  SetParam id;
};

// The settings in the order the texts hold them.
constexpr KeyedId kIntSettings[] = {
    {"ZVXLeadVoice", SetParam::LeadVoice},
    {"ZVXLeadVoice_MorphInstrument", SetParam::LeadVoice_MorphInstrument},
    {"ZVXChordMode", SetParam::ChordMode},
    {"ZVXChord", SetParam::Chord},
    {"ZVXVibratoRemove", SetParam::VibratoRemove},
    {"ZVXVibratoAdd", SetParam::VibratoAdd},
    {"ZVXLeadVoice_Note", SetParam::LeadVoice_Note},
    {"ZVXKey", SetParam::Key},
};

constexpr KeyedId kFloatSettings[] = {
    {"ZVXRobotizer", SetParam::Robotizer},
    {"ZVXAlien", SetParam::Alien},
    {"ZVXSynthUnvoiced", SetParam::SynthUnvoiced},
    {"ZVXPitchQuantize", SetParam::PitchQuantize},
    {"ZVXWhisper", SetParam::Whisper},
    {"ZVXVibratoDepth", SetParam::VibratoDepth},
    {"ZVXVibratoFreq", SetParam::VibratoFreq},
    {"ZVXVibratoTremolo", SetParam::VibratoTremolo},
    {"ZVXHoarseness", SetParam::Hoarseness},
    {"ZVXBreathiness", SetParam::Breathiness},
    {"ZVXMorph", SetParam::Morph},
    {"ZVXNasality", SetParam::Nasality},
    {"ZVXLeadVoice_Gain", SetParam::LeadVoice_Gain},
    {"ZVXLeadVoice_Panning", SetParam::LeadVoice_Panning},
    {"ZVXLeadVoice_PitchTransposition", SetParam::LeadVoice_PitchTransposition},
    {"ZVXLeadVoice_Delay", SetParam::LeadVoice_Delay},
};

// ReadComplete and Store index these tables by the sizes of the Settings arrays, so a table
// shorter than its array would be read past its end. A new key needs its array enlarged too.
static_assert(std::size(kIntSettings) == std::tuple_size_v<decltype(PresetTextTable::Settings::integers)>);
static_assert(std::size(kFloatSettings) == std::tuple_size_v<decltype(PresetTextTable::Settings::floats)>);

constexpr const char* kTimbreMappingSizeKey = "ZVXTimbreMapping_EnvSize";
constexpr const char* kDbSineShapeFilterSizeKey = "ZVXDbSineShapeFilter_EnvSize";
constexpr double kDbToAmplitudeExponent = 0.05;  // 20 dB per decade of amplitude

// The characters are fixed here because std::isspace follows the current C locale and is undefined
// for negative char values.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The separator is read only once the key has matched, so a wrong key uses up one token and a
// wrong separator two.
bool ReadKeyAndSeparator(const char* key, PresetTextTable::TokenStream& stream) {
  if (stream.Next() != std::string_view(key)) return false;
  return stream.Next() == ":";
}

// The lenient parse: a number at the start of the token is enough, so "12abc" gives 12, and "3.7"
// read as an integer gives 3. A token without a number, or with one out of the type's range,
// leaves `out` as it was.
template <typename T>
void ParseNumber(std::string_view token, T& out) {
  T value{};
  const char* begin = token.data();
  // A leading '+' is accepted as the C library's scanners accept it.
  if (!token.empty() && token.front() == '+') ++begin;
  auto [end, error] = std::from_chars(begin, token.data() + token.size(), value);
  if (error == std::errc() && end != begin) out = value;
}

// A number that is the whole token (a leading '+' accepted); floats must be finite.
template <typename T>
bool ParseWhole(std::string_view token, T& out) {
  const bool plus = !token.empty() && token.front() == '+';
  if (plus) token.remove_prefix(1);
  // from_chars takes a minus sign itself, so without the second test "+-5" would pass as -5.
  if (token.empty() || (plus && token.front() == '-')) return false;
  T value{};
  const char* end = token.data() + token.size();
  auto [stop, error] = std::from_chars(token.data(), end, value);
  if (error != std::errc() || stop != end) return false;
  if constexpr (std::is_floating_point_v<T>) {
    // from_chars also reads "inf" and "nan" as floats; they are turned away here.
    if (!std::isfinite(value)) return false;
  }
  out = value;
  return true;
}

template <typename T>
bool ReadWholeSetting(const char* key, PresetTextTable::TokenStream& stream, T& out) {
  return ReadKeyAndSeparator(key, stream) && ParseWhole(stream.Next(), out);
}

// A counted block with all its points; the points are kept only when there are more than two.
bool ReadWholeBlock(const char* sizeKey, PresetTextTable::TokenStream& stream,
                    std::vector<PresetTextTable::Point>& points) {
  int32_t n = 0;
  if (!ReadWholeSetting(sizeKey, stream, n) || n < 0) return false;
  points.clear();
  for (int32_t i = 0; i < n; ++i) {
    PresetTextTable::Point point{};
    // A count larger than the text holds ends here at the first missing key. Nothing is reserved
    // from n, so memory grows only with points really read.
    if (!ReadWholeSetting("x", stream, point.x) || !ReadWholeSetting("y", stream, point.y)) return false;
    // A short list must still be well formed: with n = 2 both points are read and checked, then
    // dropped.
    if (n > 2) points.push_back(point);
  }
  return true;
}

// Empties an envelope, resets it and sets its two end values.
void ResetEnvelope(ParameterSet& set, SetParam id, float atStart, float atEnd) {
  Envelope* envelope = nullptr;
  // The result is ignored, so `id` must be an envelope id below 233; any other would leave the
  // pointer null for the calls below.
  set.GetEnvelope(id, &envelope);
  envelope->Clear(true);
  envelope->Reset();
  envelope->SetValue(0.0, atStart);
  envelope->SetValue(1.0, atEnd);
}

// Reads a counted list of points; with more than two, stores each through `store`.
template <typename Store>
void ReadPoints(const char* sizeKey, PresetTextTable::TokenStream& stream, Store store) {
  int32_t n = 0;
  PresetTextTable::ReadIntLine(sizeKey, stream, n);
  if (n <= 2) return;
  float x = 0.0f;
  float y = 0.0f;
  // The AtEnd test keeps a count larger than the text from storing the last point over and over.
  for (int32_t i = 0; i < n && !stream.AtEnd(); ++i) {
    PresetTextTable::ReadFloatLine("x", stream, x);
    PresetTextTable::ReadFloatLine("y", stream, y);
    store(x, y);
  }
}

}  // namespace

std::string_view PresetTextTable::TokenStream::Next() {
  while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
  const size_t start = at_;
  while (at_ < text_.size() && !IsSpace(text_[at_])) ++at_;
  return text_.substr(start, at_ - start);
}

// Trailing whitespace has to be skipped first, or a final newline would count as more input for
// ReadPoints.
bool PresetTextTable::TokenStream::AtEnd() {
  while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
  return at_ >= text_.size();
}

void PresetTextTable::ReadIntLine(const char* key, TokenStream& stream, int32_t& out) {
  if (!ReadKeyAndSeparator(key, stream)) return;
  ParseNumber(stream.Next(), out);
}

void PresetTextTable::ReadFloatLine(const char* key, TokenStream& stream, float& out) {
  if (!ReadKeyAndSeparator(key, stream)) return;
  ParseNumber(stream.Next(), out);
}

ParameterResult PresetTextTable::Load(ParameterSet& set, const char* name) {
  if (name == nullptr) return ParameterResult::kNoPreset;
  const char* found = nullptr;
  // The loop does not stop at a match, so of two entries with the same name the later one wins.
  for (const Entry* entry = kEntries; entry->name != nullptr; ++entry)
    if (std::strcmp(entry->name, name) == 0) found = entry->text;
  if (found == nullptr) return ParameterResult::kNoPreset;
  Apply(set, found);
  return ParameterResult::kOk;
}

void PresetTextTable::Apply(ParameterSet& set, std::string_view text) {
  TokenStream stream(text);
  // Kept across the loop: a line that cannot be read stores the last value that could be, or 0
  // before there is one.
  int32_t intValue = 0;
  for (const KeyedId& setting : kIntSettings) {
    ReadIntLine(setting.key, stream, intValue);
    set.SetValue(setting.id, static_cast<float>(intValue), Envelope::kWholeEnvelope);
  }
  float floatValue = 0.0f;
  for (const KeyedId& setting : kFloatSettings) {
    ReadFloatLine(setting.key, stream, floatValue);
    set.SetValue(setting.id, floatValue, Envelope::kWholeEnvelope);
  }

  ResetEnvelope(set, SetParam::TimbreMapping, 0.0f, 1.0f);
  ReadPoints(kTimbreMappingSizeKey, stream, [&set](float x, float y) { set.SetValue(SetParam::TimbreMapping, y, x); });

  // This flat gain of 1, which is 0 dB, stays in force when the text lists two points or fewer.
  ResetEnvelope(set, SetParam::DbSineShapeFilter, 1.0f, 1.0f);
  ReadPoints(kDbSineShapeFilterSizeKey, stream, [&set](float x, float y) {
    // The level is given in dB and stored as a linear gain.
    set.SetValue(SetParam::DbSineShapeFilter, static_cast<float>(std::pow(10.0, y * kDbToAmplitudeExponent)), x);
  });
}

bool PresetTextTable::ReadComplete(std::string_view text, Settings& out) {
  TokenStream stream(text);
  for (size_t i = 0; i < out.integers.size(); ++i)
    if (!ReadWholeSetting(kIntSettings[i].key, stream, out.integers[i])) return false;
  for (size_t i = 0; i < out.floats.size(); ++i)
    if (!ReadWholeSetting(kFloatSettings[i].key, stream, out.floats[i])) return false;
  // The blocks must be read in this order, as the text holds them. Text after the second one is
  // not looked at.
  return ReadWholeBlock(kTimbreMappingSizeKey, stream, out.timbreMapping) &&
         ReadWholeBlock(kDbSineShapeFilterSizeKey, stream, out.dbSineShapeFilter);
}

void PresetTextTable::Store(ParameterSet& set, const Settings& settings) {
  for (size_t i = 0; i < settings.integers.size(); ++i)
    set.SetValue(kIntSettings[i].id, static_cast<float>(settings.integers[i]), Envelope::kWholeEnvelope);
  for (size_t i = 0; i < settings.floats.size(); ++i)
    set.SetValue(kFloatSettings[i].id, settings.floats[i], Envelope::kWholeEnvelope);
  ResetEnvelope(set, SetParam::TimbreMapping, 0.0f, 1.0f);
  for (const Point& point : settings.timbreMapping) set.SetValue(SetParam::TimbreMapping, point.y, point.x);
  ResetEnvelope(set, SetParam::DbSineShapeFilter, 1.0f, 1.0f);
  // The level is passed on unconverted: a y of -20 goes in as -20, where Apply would pass 0.1.
  for (const Point& point : settings.dbSineShapeFilter) set.SetValue(SetParam::DbSineShapeFilter, point.y, point.x);
}
