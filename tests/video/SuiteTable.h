// The table of every video deliverable of the suite: what each one registers (family,
// effect names, category, class ids, the descriptor calls in order) and the parameters it
// declares, written from the suite's own tables. The registration test checks the
// deliverables against it, and the render sweep takes its rows.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "video/host/EffectInterfaces.h"

namespace videotest {

enum class Family { kTqv, kBrellin, kStrobe, kArt, kAdapter };

struct ParameterRow {
  video::ParameterType type;
  int32_t id;
  std::string name;
  double defaultValue;
  double step;  // number and integer parameters
  double min;
  double max;
  int32_t items;  // choice parameters
};

struct EffectRow {
  std::string name;
  std::string classId;
  int32_t pairFirst;
  int32_t pairSecond;
};

struct DeliverableRow {
  std::string deliverable;
  Family family;
  std::string category;
  std::vector<EffectRow> effects;  // in registration order
  // Every call on the descriptor, in order, when the host answers the descriptor
  // extension (recorded as "QueryInterface {id}").
  std::vector<std::string> calls;
  int32_t kind;  // the first value of SetKind; 0 when the family sets none
  std::vector<ParameterRow> parameters;
  // TQV family: KeepsAlpha and MemoryNeeded(720, 480).
  bool keepsAlpha = false;
  int32_t memoryNeeded720x480 = 0;
};

// The 44 rows, family by family.
const std::vector<DeliverableRow>& SuiteRows();

// The rows of one family.
std::vector<DeliverableRow> FamilyRows(Family family);

// The deliverables whose effects take 32-bit frames only and refuse 24-bit ones with a
// status (the adapter: its library takes 32-bit frames only). False for a name not in
// the table.
bool Refuses24BitFrames(const std::string& deliverable);

// The identifier of the descriptor extension, as the test host records its query.
extern const char kExtensionQuery[];

std::string FamilyName(Family family);

// Test names and messages show a row by its deliverable.
void PrintTo(const DeliverableRow& row, std::ostream* os);

}  // namespace videotest
