/*
 * Moves rows through chains of pipes, one row for each Fetch, and gathers them into arrays on
 * request. DbPipeThru forwards calls to its input, and its subclasses override the ones they
 * change. DbPipeDb reads a table under the query's locks, DbPipeArray reads memory, and
 * DbPipeQuickDb answers from a cached prefix before it turns to its input. A Fetch of 0 can mean
 * the end or an error, so callers must test the error afterwards.
 */
#include "server/db/dbpipe.h"

#include "server/db/dbarray.h"
#include "server/db/dbdebug.h"
#include "server/db/dbfatal.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "support/error.h"

void DbPipe::Position(const char*) { DbFatal(StrRef("Position against non-positionable pipe!")); }

void DbPipe::Probe(const char*) { DbFatal(StrRef("Probe against non-probing pipe!")); }

// Uses up the pipe's remaining rows. An error ends the loop like the end of the rows does, so the
// count holds only if e is clear.
int DbPipe::Count(Error* e) {
  char* r = layout->New();
  layout->Reset(r);
  int n = 0;
  while (Fetch(r, e)) ++n;
  layout->Free(r);
  return n;
}

// Rows are fetched straight into a new slot of the array. The slot of the Fetch that returned 0
// must go again, or the array would end in a row that was never delivered.
DbArray* DbPipe::Collect(DbArray* a, Error* e) {
  for (;;) {
    char* r = a->New(e);
    if (!r) break;
    if (!Fetch(r, e)) {
      a->RemoveLast();
      break;
    }
  }
  return a;
}

DbArray* DbPipe::NewArray(Error* e) { return Collect(new DbArray(layout), e); }

DbArray* DbPipe::NewArrayKeepAlive(DbKeepAlive* k, Error* e) {
  return Collect(new DbArray(layout, k), e);
}

// The limit is tested before the Fetch, so the row after the last one taken stays in the input:
// with max 3 and five rows, the fourth is still to come. DbPipeQuickDb relies on this.
DbArray* DbPipe::NewArrayMax(DbKeepAlive* k, int max, Error* e) {
  DbArray* a = new DbArray(layout, k);
  while (max > 0) {
    char* r = a->New(e);
    if (!r) break;
    if (!Fetch(r, e)) {
      a->RemoveLast();
      break;
    }
    --max;
  }
  return a;
}

// --- DbPipeThru ---

DbPipeThru::DbPipeThru(DbPipe* in) : input(in) { layout = in->layout; }
DbPipeThru::~DbPipeThru() { delete input; }
int DbPipeThru::Fetch(char* r, Error* e) { return input->Fetch(r, e); }
void DbPipeThru::Position(const char* k) { input->Position(k); }
void DbPipeThru::Probe(const char* k) { input->Probe(k); }
void DbPipeThru::Release() { input->Release(); }
int DbPipeThru::PreFill(Error* e) { return input->PreFill(e); }

// Only a stage that returned no more than the wanted number of rows has something to explain, and
// a reason from the source goes before its own. With wanted 0, three returned rows give null. The
// plain Fetch below this class does not count rows; stages that filter do.
const ErrorId* DbPipeThru::EmptyReason(int wanted) {
  const ErrorId* r = nullptr;
  const char* label;
  if (wanted >= rows) {
    r = input->EmptyReason(wanted);
    if (r) {
      label = "source";
    } else {
      r = reason;
      label = "empty";
    }
  } else {
    label = "returned";
  }
  if (tag) {
    DbDebugPrintf("%s %s %d rows", tag, label, rows);
    if (wanted) DbDebugPrintf(" (wanted %d)", wanted);
    DbDebugPrintf(" %s\n", r ? r->fmt : wanted >= rows ? "(no reason)" : "allrows");
  }
  return r;
}

// --- DbPipeDebug ---

DbPipeDebug::DbPipeDebug(DbPipe* in, const char* t) : DbPipeThru(in) {
  tag = t;
  DbDebugPrintf("%s new\n", tag);
  layout->DumpLayout(tag);
}

int DbPipeDebug::Fetch(char* r, Error* e) {
  int got = input->Fetch(r, e);
  if (e->Test()) {
    DbDebugPrintf("%s get:\terror\n", tag);
  } else if (got) {
    DbDebugPrintf("%s get:\t", tag);
    layout->Dump(r);
  } else {
    DbDebugPrintf("%s end\n", tag);
  }
  return got;
}

void DbPipeDebug::Position(const char* k) {
  DbDebugPrintf("%s pos:\t", tag);
  layout->Dump(k);
  input->Position(k);
}

void DbPipeDebug::Probe(const char* k) {
  DbDebugPrintf("%s probe:\n", tag);
  input->Probe(k);
}

// --- DbPipeDb ---

DbPipeDb::DbPipeDb(DbQuery* q, int t, int count, int perRow)
    : table(q->GetDb(t, 1)),
      cursor(nullptr),
      positioned(0),
      keepAlive(q->KeepAlive()),
      query(q),
      lockSlot(t),
      countRows(count),
      releasePerRow(perRow),
      tableIndex(t) {
  layout = table->Schema();
  cursor = new DbCursor(table);
}

DbPipeDb::~DbPipeDb() { delete cursor; }

int DbPipeDb::Fetch(char* r, Error* e) {
  if (!positioned) {
    // Without an earlier Position the first Fetch places the cursor itself, once.
    cursor->Pos(nullptr);
    positioned = 1;
  }
  bool got = cursor->Scan(r, e);
  // Asked at rows 0, 10, 20 and so on, before the row is counted. An error it sets at E_WARN or
  // above makes the test below withhold the row and end the scan.
  if (got && keepAlive && rows % 10 == 0)
    keepAlive->IsAlive(countRows ? DbKeepAlive::Scanned : DbKeepAlive::Progress, rows, e);
  if (got && e->GetSeverity() < E_WARN) {
    ++rows;
    // Release leaves no lock slot behind, so in this mode a Position has to come between two Fetch
    // calls; a second Release would end the process.
    if (releasePerRow) Release();
    return 1;
  }
  if (releasePerRow) Release();
  return 0;
}

void DbPipeDb::Position(const char* key) {
  if (releasePerRow) releasePerRow = lockSlot < 0;
  if (releasePerRow) {
    // The last Fetch gave its lock back, so table and cursor are obtained anew and the locks taken
    // again before the key is applied.
    delete cursor;
    table = query->GetDb(tableIndex, 1);
    cursor = new DbCursor(table);
    positioned = 0;
    lockSlot = tableIndex;
    // Position has no error to hand back, so a failed relock ends the process. The lock time check
    // is off just for this one call.
    Error e;
    query->SetLockTimeCheck(0);
    bool ok = query->LockAll(&e);
    query->SetLockTimeCheck(1);
    if (!ok) DbFatal(StrRef("Relock failed in Position()!"));
  }
  cursor->Pos(key);
  positioned = 1;
}

void DbPipeDb::Release() {
  if (lockSlot < 0) DbFatal(StrRef("Double DbPipeDb::Release()!"));
  query->Release(lockSlot);
  lockSlot = -1;
}

const ErrorId* DbPipeDb::EmptyReason(int wanted) {
  const ErrorId* r = wanted < rows ? nullptr : reason;
  if (tag)
    DbDebugPrintf("%s DbPipeDb %d/%d: %s\n", tag, rows, wanted, r ? r->fmt : "(no reason)");
  return r;
}

// --- DbPipeArray ---

DbPipeArray::DbPipeArray(DbArray* a, int o) : array(a), next(0), owns(o) { layout = a; }

DbPipeArray::~DbPipeArray() {
  if (owns) delete array;
}

int DbPipeArray::Fetch(char* r, Error*) {
  if (!array->Fetch(next, r)) return 0;
  ++next;
  ++rows;
  return 1;
}

void DbPipeArray::Position(const char* key) { next = array->Search(key, *array); }

// A borrowed array stays untouched, for its owner may still read it.
void DbPipeArray::Release() {
  if (!owns) return;
  array->Clear();
  next = 0;
}

// --- DbPipeQuickDb ---

DbPipeQuickDb::DbPipeQuickDb(DbPipe* in, const char* keySpec, int n)
    : DbPipeThru(in), array(nullptr), next(0), prefill(n) {
  keys.SetOrder(*in->layout, keySpec);
}

DbPipeQuickDb::~DbPipeQuickDb() { delete array; }

// Returns 1 when the whole input fitted into the cache: with prefill 10 and four rows, the input
// is released at once. A full cache returns 0, as more rows may follow.
int DbPipeQuickDb::PreFill(Error* e) {
  if (!array) {
    array = input->NewArrayMax(nullptr, prefill, e);
    if (e->Test()) return 0;
    if (array->Count() < prefill) {
      input->Release();
      return 1;
    }
  }
  return array->Count() < prefill;
}

int DbPipeQuickDb::Fetch(char* r, Error* e) {
  if (!array) {
    PreFill(e);
    if (e->Test()) return 0;
  }
  if (next < array->Count()) {
    array->Fetch(next++, r);
    return 1;
  }
  // A cache that is not full holds the entire input, which PreFill has already released, so it
  // must not be asked again.
  if (array->Count() < prefill) return 0;
  if (input->Fetch(r, e)) return 1;
  if (!e->Test() && array->Count()) {
    // Leave the input just behind the cached prefix again.
    array->Fetch(array->Count() - 1, r);
    // Positioning at the last cached row and fetching it once puts the input behind it. The row
    // lands in r although this call returns 0.
    input->Position(r);
    input->Fetch(r, e);
  }
  return 0;
}

void DbPipeQuickDb::Position(const char* key) {
  if (!array) {
    input->Position(key);
    return;
  }
  next = array->Search(key, keys);
  if (next < prefill || array->Count() < prefill) return;
  // The key lies past a full cache: the cached rows are skipped and the input goes to the key
  // itself.
  next = prefill;
  input->Position(key);
}

void DbPipeQuickDb::Probe(const char*) { DbFatal(StrRef("Probe against non-probing pipe!")); }
