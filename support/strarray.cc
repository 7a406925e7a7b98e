/*
 * Keeps StrBufs in an owning list and StrPtr values in a growable flat array. StrArray allocates
 * the buffers while its StrVarArray merely orders the pointers, so a buffer must be freed before
 * its slot is dropped. Sort stores caseFlag before sorting because Compare reads it.
 */
#include "support/strarray.h"

#include <cstring>

namespace {

// Values are added in steps of this many.
const int kStrPtrArrayStep = 10;

}  // namespace

int StrVarArray::Compare(const void* a, const void* b) const {
  const StrBuf* x = static_cast<const StrBuf*>(a);
  const StrBuf* y = static_cast<const StrBuf*>(b);
  return caseFlag ? std::strcmp(x->Text(), y->Text()) : StrPtr::CCompare(x->Text(), y->Text());
}

StrArray::StrArray() : array(new StrVarArray) {}

StrArray::~StrArray() {
  Clear();
  delete array;
}

StrBuf* StrArray::Put() {
  StrBuf* b = new StrBuf;
  array->Put(b);
  return b;
}

void StrArray::Remove(int i) {
  StrBuf* b = Edit(i);
  if (!b) return;
  delete b;
  array->Remove(i);
}

void StrArray::Clear() {
  for (int i = 0; i < array->Count(); ++i) delete static_cast<StrBuf*>(array->Get(i));
  array->Clear();
}

void StrArray::Sort(int caseFlag) {
  array->caseFlag = caseFlag;
  array->Sort();
}

void StrPtrArray::Put(const StrPtr& s) {
  // Growth copies the views and not the text: with 10 values in 10 slots, the next Put makes 20.
  if (tabLength == tabSize) {
    StrRef* grown = new StrRef[tabSize + kStrPtrArrayStep];
    for (int i = 0; i < tabLength; ++i) grown[i] = tabVal[i];
    delete[] tabVal;
    tabVal = grown;
    tabSize += kStrPtrArrayStep;
  }
  tabVal[tabLength++].Set(s);
}
