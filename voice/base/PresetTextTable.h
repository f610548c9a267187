// The built-in preset texts and their reader. A preset text sets the keyed transformation
// parameters of a ParameterSet: 24 single values, then the TimbreMapping and the
// DbSineShapeFilter envelopes as counted lists of x/y points. Each setting is three
// whitespace-separated tokens: the key, ":" and the value; numbers are read in the C locale
// whatever locale the host set.
//
// Load reads only its own read-only texts and allocates nothing itself (the envelopes it
// fills may grow); ReadComplete, for texts from outside, keeps the points it reads. One
// thread at a time per ParameterSet.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "voice/base/ParameterResult.h"

class ParameterSet;

class PresetTextTable {
 public:
  struct Entry {
    const char* name;
    const char* text;
  };

  // Applies the text named `name` (exact, case-sensitive) to set: kOk when found, whatever
  // the text held; kNoPreset, the set unchanged, otherwise.
  static ParameterResult Load(ParameterSet& set, const char* name);
  // Applies a text; what Load does once it has found it.
  static void Apply(ParameterSet& set, std::string_view text);

  // Every setting of a preset text, read whole before any is stored.
  struct Point {
    float x, y;
  };
  struct Settings {
    std::array<int32_t, 8> integers{};
    std::array<float, 16> floats{};
    // The points of each block that lists more than two; a shorter list is not applied.
    std::vector<Point> timbreMapping;
    std::vector<Point> dbSineShapeFilter;
  };
  // Reads a complete text: every setting in its order with its key, ":" and a number that
  // is the whole token, each envelope block followed by the points it counts. False (what
  // `out` then holds is of no use) when anything is missing or malformed.
  static bool ReadComplete(std::string_view text, Settings& out);
  // Stores settings read whole: the single values, then each envelope reset and its points,
  // the DbSineShapeFilter levels as they stand.
  static void Store(ParameterSet& set, const Settings& settings);

  // The entries, ended by one whose name is null.
  static const Entry* Entries() { return kEntries; }

  // A reader of whitespace-separated tokens over a text.
  class TokenStream {
   public:
    explicit TokenStream(std::string_view text) : text_(text) {}
    // The next token, empty at the end of the text.
    std::string_view Next();
    bool AtEnd();

   private:
    std::string_view text_;
    size_t at_ = 0;
  };

  // One setting "key : value": when the key or the separator does not match (each token is
  // consumed all the same), or the value is not a number, `out` keeps its value.
  static void ReadIntLine(const char* key, TokenStream& stream, int32_t& out);
  static void ReadFloatLine(const char* key, TokenStream& stream, float& out);

 private:
  static const Entry kEntries[];
};
