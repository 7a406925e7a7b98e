/*
 * Hands out static slots in rotation, each pool advancing its own index before use. Only numbers
 * are stored with their reference; DmtStrRef merely points at the caller's bytes. A text built in
 * a DmtCharBuf slot therefore depends on two pools at once.
 */
#include "server/dm/dmtpool.h"

namespace {

char charBufs[kDmtCharBufSlots][kDmtCharBufSize];
int charBufIndex;

StrRef strRefs[kDmtStrRefSlots];
int strRefIndex;

// Digits are written right-aligned so the text ends at the slot's last byte.
struct NumSlot {
  StrRef ref;
  char digits[24];
};
NumSlot numSlots[kDmtStrNumSlots];
int numIndex;

}  // namespace

char* DmtCharBuf() {
  charBufIndex = (charBufIndex + 1) % kDmtCharBufSlots;
  return charBufs[charBufIndex];
}

const StrPtr& DmtStrRef(const char* s) {
  strRefIndex = (strRefIndex + 1) % kDmtStrRefSlots;
  strRefs[strRefIndex].Set(s);
  return strRefs[strRefIndex];
}

const StrPtr& DmtStrRef(const char* s, int len) {
  strRefIndex = (strRefIndex + 1) % kDmtStrRefSlots;
  strRefs[strRefIndex].Set(s, len);
  return strRefs[strRefIndex];
}

const StrPtr& DmtStrNum(long long n) {
  numIndex = (numIndex + 1) % kDmtStrNumSlots;
  NumSlot& slot = numSlots[numIndex];
  char* end = slot.digits + sizeof slot.digits;
  char* start = StrPtr::Itoa64(n, end);
  // The last byte holds the terminator, so 42 starts at end - 3 and has length 2.
  slot.ref.Set(start, static_cast<int>(end - 1 - start));
  return slot.ref;
}
