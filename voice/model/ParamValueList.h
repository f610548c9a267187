// A list of (parameter, typed value) items, passed to and filled by the instrument
// parameter operations of the sound-file library. Callers pass indices below the count.
#pragma once

#include <cstdint>

class ParamValueList {
 public:
  enum ValueType : int32_t { kInteger = 1, kDouble = 2, kPointer = 3 };

  struct Item {
    int32_t type = kInteger;
    int32_t parameter = 0;
    union {
      long integer;
      double real;
      void* pointer;
    } value{0};
  };

  // A list of n items of type kInteger, parameter 0 and value 0; null for n < 1 or when
  // allocation fails.
  static ParamValueList* New(int n);
  static int Free(ParamValueList* list);

  int Count() const { return count; }
  int SetParam(int i, int parameter);
  int SetValueType(int i, int type);
  // Copies a long, a double or a pointer from value, by the item's type.
  int SetValue(int i, const void* value);
  int GetParam(int i) const { return items[i].parameter; }
  int GetValueType(int i) const { return items[i].type; }
  // Copies the item's value out to value, by its type.
  int GetValue(int i, void* value) const;

 private:
  explicit ParamValueList(int n, Item* storage) : count(n), items(storage) {}
  ~ParamValueList();

  int count;
  Item* items;
};
