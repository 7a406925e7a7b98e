/*
 * Merges two sorted inputs by holding one row of each in a buffer. Fetch refills a side only when
 * its last row was consumed, then returns the lower row and marks that side as wanting another.
 * Position makes both sides refill, while Release marks both ended, so Fetch returns 0 until the
 * next Position.
 */
#include "server/db/dbpipemerge.h"

#include "support/error.h"

DbPipeMerge::DbPipeMerge(DbPipe* f, DbPipe* s, const char* keySpec, int prefer)
    : state1(Wants),
      state2(Wants),
      inRecord(0),
      first(f),
      second(s),
      buf1(f->layout->New()),
      buf2(f->layout->New()),
      preferFirst(prefer) {
  layout = f->layout;
  keys.SetOrder(*layout, keySpec);
}

DbPipeMerge::~DbPipeMerge() {
  layout->Free(buf1);
  layout->Free(buf2);
  delete first;
  delete second;
}

int DbPipeMerge::Return(int side, char* r) {
  layout->Copy(r, side ? buf2 : buf1);
  inRecord = side;
  ++rows;
  return 1;
}

int DbPipeMerge::Fetch(char* r, Error* e) {
  if (state1 == Wants) state1 = first->Fetch(buf1, e) ? Holds : Ended;
  if (e->Test()) return 0;
  if (state2 == Wants) state2 = second->Fetch(buf2, e) ? Holds : Ended;
  if (e->Test()) return 0;
  int c = 0;
  if (state1 == Holds && state2 == Holds) c = keys.Compare(buf1, buf2, keys);
  if (state1 == Holds && (state2 == Ended || c < 0)) {
    state1 = Wants;
    return Return(0, r);
  }
  // The second side must hold a row here, as its end was handled above. Consuming both rows is
  // what drops the duplicate: 1, 3 and 1, 2 give 1, 2, 3.
  if (state1 == Holds && c == 0) {
    state1 = state2 = Wants;
    return Return(preferFirst ? 0 : inRecord, r);
  }
  if (state2 == Holds) {
    state2 = Wants;
    return Return(1, r);
  }
  return 0;
}

void DbPipeMerge::Position(const char* key) {
  first->Position(key);
  second->Position(key);
  state1 = state2 = Wants;
}

void DbPipeMerge::Release() {
  first->Release();
  second->Release();
  state1 = state2 = Ended;
}

const ErrorId* DbPipeMerge::EmptyReason(int wanted) { return first->EmptyReason(wanted); }
