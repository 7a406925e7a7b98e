// StrArray: an owning, sortable list of StrBufs; StrPtrArray: a growable
// array of StrPtr values that owns the values but not the bytes they name.
// No locks: an array is used by one thread at a time.

#ifndef QX_SUPPORT_STRARRAY_H
#define QX_SUPPORT_STRARRAY_H

#include "support/strbuf.h"
#include "support/vararray.h"

// Orders StrBufs by byte value (case flag set) or with ASCII case folding.
class StrVarArray : public VVarArray {
 public:
  int Compare(const void* a, const void* b) const override;
  // The owning StrArray frees the buffers.
  void Destroy(void*) const override {}

  int caseFlag = 0;
};

class StrArray {
 public:
  StrArray();
  ~StrArray();
  StrArray(const StrArray&) = delete;
  StrArray& operator=(const StrArray&) = delete;

  // A new empty buffer at the end, for the caller to fill.
  StrBuf* Put();
  StrBuf* Put(const StrPtr& s) { StrBuf* b = Put(); b->Set(s); return b; }

  const StrBuf* Get(int i) const { return static_cast<const StrBuf*>(array->Get(i)); }
  StrBuf* Edit(int i) { return static_cast<StrBuf*>(array->Get(i)); }
  int Count() const { return array->Count(); }

  void Remove(int i);
  void Clear();

  // caseFlag not zero: byte order; zero: ASCII case-folding order.
  void Sort(int caseFlag);

 private:
  StrVarArray* array;
};

class StrPtrArray {
 public:
  StrPtrArray() : tabVal(nullptr), tabSize(0), tabLength(0) {}
  ~StrPtrArray() { delete[] tabVal; }
  StrPtrArray(const StrPtrArray&) = delete;
  StrPtrArray& operator=(const StrPtrArray&) = delete;

  void Put(const StrPtr& s);
  const StrPtr* Get(int i) const { return i >= 0 && i < tabLength ? &tabVal[i] : nullptr; }
  int Count() const { return tabLength; }
  int Capacity() const { return tabSize; }
  void Clear() { tabLength = 0; }

 private:
  StrRef* tabVal;
  int tabSize;
  int tabLength;
};

#endif
