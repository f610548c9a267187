// Swirl's filter objects, built with the COM-shaped identifier query: the chain and each of
// its blocks answer IUnknown and both filter identifiers with 0 and themselves (counted),
// anything else with E_NOINTERFACE and a null pointer.
#include <gtest/gtest.h>

#include "audio/effects/Swirl.h"
#include "audio/effects/ToneExpander.h"
#include "platform/win32/Guid.h"

namespace {

void ExpectComQuery(CFilterInterface* object, const char* what) {
  for (const GUID* iid : {&IID_IUnknown, &IID_CSharedObject, &IID_CFilterInterface}) {
    void* out = nullptr;
    EXPECT_EQ(object->QueryInterface(iid, &out), kQueryOk) << what;
    EXPECT_EQ(out, static_cast<CSharedObject*>(object)) << what;
    EXPECT_EQ(object->Release(), 1) << what << ": the query took one reference";
  }
  const GUID other = platform::MakeGuid("{6E2B0E4F-0F3B-4C43-9E0E-36F0C2A0B7D1}");
  int marker = 0;
  void* out = &marker;
  EXPECT_EQ(object->QueryInterface(&other, &out), kNoInterface) << what;
  EXPECT_EQ(out, nullptr) << what;
  EXPECT_EQ(object->QueryInterface(nullptr, &out), kNoInterface) << what;
  EXPECT_EQ(object->QueryInterface(&IID_IUnknown, nullptr), kNoInterface) << what;
}

TEST(SwirlFilters, AnswerTheIdentifierQueryInTheComShape) {
  EXPECT_EQ(kNoInterface, static_cast<int32_t>(0x80004002u));
  auto* swirl = new CSwirl();
  ExpectComQuery(swirl, "chain");
  ASSERT_EQ(swirl->GetBlockCount(), 4);
  for (int i = 0; i < swirl->GetBlockCount(); ++i) ExpectComQuery(swirl->GetBlock(i), "block");
  EXPECT_EQ(swirl->Release(), 0);
}

TEST(ToneExpanderFilters, AnswerTheIdentifierQueryInTheComShape) {
  auto* expander = new CToneExpander();
  ExpectComQuery(expander, "chain");
  ASSERT_EQ(expander->GetBlockCount(), 3);
  for (int i = 0; i < expander->GetBlockCount(); ++i) ExpectComQuery(expander->GetBlock(i), "block");
  EXPECT_EQ(expander->Release(), 0);
}

}  // namespace
