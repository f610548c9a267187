// The built-in programs and the transformation categories of the voice plug-in (data).
#pragma once

#include <cstdint>

namespace voice_program_table {

struct BuiltInProgram {
  const char* name;
  float category;
  float variation;
};

struct Category {
  const char* display;     // text of the "Transformation" parameter
  const char* presetBase;  // name of its preset text, before any variant number
  bool appendsVariant;
};

extern const BuiltInProgram kPrograms[17];
extern const Category kCategories[9];

}  // namespace voice_program_table
