/*
 * Computes a closure generation by generation. Compute takes the seed rows, merges them into the
 * closure, hands them to the feeder and collects the unknown rows the input chain makes of them,
 * until a generation is empty. Fetch then walks the finished closure.
 */
#include "server/db/dbpipeback.h"

#include "server/db/dbarray.h"
#include "server/db/dbdebug.h"
#include "support/error.h"

// --- DbPipeBack1 ---

DbPipeBack1::DbPipeBack1(DbPipe* seed) : DbPipeThru(seed), array(nullptr), next(0) {}

DbPipeBack1::~DbPipeBack1() { delete array; }

// A null array makes Fetch return 0, so the loop ends by passing one.
void DbPipeBack1::SetArray(DbArray* a) {
  delete array;
  array = a;
  next = 0;
}

int DbPipeBack1::Fetch(char* r, Error*) {
  if (!array || !array->Fetch(next, r)) return 0;
  if (tag) {
    DbDebugPrintf("%s: back 1 returning %d: \n", tag, next);
    layout->Dump(r);
  }
  ++next;
  ++rows;
  return 1;
}

void DbPipeBack1::Position(const char* key) { DbPipe::Position(key); }

// --- DbPipeBack2 ---

DbPipeBack2::DbPipeBack2(DbPipe* in, DbPipeBack1* f, const char* keySpec)
    : DbPipeThru(in), feeder(f), closure(new DbArray(in->layout)), next(-1) {
  keys.SetOrder(*layout, keySpec);
}

DbPipeBack2::~DbPipeBack2() { delete closure; }

bool DbPipeBack2::Known(const char* row) {
  // The index found may equal Count, so it is tested before Get.
  int i = closure->Search(row, keys);
  return i < closure->Count() && keys.Compare(row, closure->Get(i), keys) == 0;
}

void DbPipeBack2::Compute(Error* e) {
  closure->Clear();
  DbArray* generation = feeder->Seed()->NewArray(e);
  while (generation->Count() && !e->Test()) {
    // Known looks only at the closure, so one generation can hold a key twice. Sorting brings such
    // rows together for Uniq.
    generation->Sort(keys);
    generation->Uniq(keys);
    DbArray* copy = new DbArray(layout);
    copy->PutAll(*generation, e);
    if (!e->Test()) closure->Merge(copy, keys, e);
    delete copy;
    if (e->Test()) break;
    // The feeder returns this generation through the loop.
    feeder->SetArray(generation);
    generation = new DbArray(layout);
    char* row = layout->New();
    while (input->Fetch(row, e)) {
      if (!Known(row) && !generation->Put(row, e)) break;
    }
    layout->Free(row);
  }
  delete generation;
  feeder->SetArray(nullptr);
  // A closure cut short would be mistaken for the whole one.
  if (e->Test()) closure->Clear();
}

int DbPipeBack2::Fetch(char* r, Error* e) {
  if (next < 0) {
    Compute(e);
    // Set also after an error, so later calls find an empty closure and do not compute again.
    next = 0;
    if (e->Test()) return 0;
  }
  if (!closure->Fetch(next, r)) return 0;
  ++next;
  ++rows;
  return 1;
}

void DbPipeBack2::Position(const char* key) { DbPipe::Position(key); }

void DbPipeBack2::Probe(const char* key) {
  feeder->Probe(key);
  closure->Clear();
  next = -1;
}
