/*
 * Allocates the items and the list that owns them, and copies values in and out of a union by each
 * item's type.
 */
#include "voice/model/ParamValueList.h"

#include <cstring>
#include <new>

ParamValueList* ParamValueList::New(int n) {
  if (n < 1) return nullptr;
  Item* storage = new (std::nothrow) Item[n];
  if (storage == nullptr) return nullptr;
  ParamValueList* list = new (std::nothrow) ParamValueList(n, storage);
  // The list owns the storage only once it exists; until then it has to be deleted here.
  if (list == nullptr) delete[] storage;
  return list;
}

ParamValueList::~ParamValueList() { delete[] items; }

// The destructor is private, so callers end a list here; null is accepted.
int ParamValueList::Free(ParamValueList* list) {
  delete list;
  return 0;
}

int ParamValueList::SetParam(int i, int parameter) {
  items[i].parameter = parameter;
  return 0;
}

int ParamValueList::SetValueType(int i, int type) {
  items[i].type = type;
  return 0;
}

int ParamValueList::SetValue(int i, const void* value) {
  Item& item = items[i];
  // The type must be set before the value, since it alone picks the union member and the number of
  // bytes copied. An unlisted type copies nothing.
  switch (item.type) {
    case kInteger: std::memcpy(&item.value.integer, value, sizeof(long)); break;
    case kDouble: std::memcpy(&item.value.real, value, sizeof(double)); break;
    case kPointer: std::memcpy(&item.value.pointer, value, sizeof(void*)); break;
  }
  return 0;
}

int ParamValueList::GetValue(int i, void* value) const {
  const Item& item = items[i];
  switch (item.type) {
    case kInteger: std::memcpy(value, &item.value.integer, sizeof(long)); break;
    case kDouble: std::memcpy(value, &item.value.real, sizeof(double)); break;
    case kPointer: std::memcpy(value, &item.value.pointer, sizeof(void*)); break;
  }
  return 0;
}
