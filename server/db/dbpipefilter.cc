/*
 * Filters and reshapes rows as they are pulled: each Fetch draws from the input until a row passes
 * or the input ends. Restrict, uniq and probe compare through key lists built from a spec, select
 * asks its selector, and project copies columns into another layout. Position calls pass on to the
 * input, some after adjusting the key or the stage's own state, but project refuses them.
 */
#include "server/db/dbpipefilter.h"

#include "server/db/dbvtype.h"
#include "support/error.h"

// --- DbPipeRestrict ---

DbPipeRestrict::DbPipeRestrict(DbPipe* in, const char* p, const char* keySpec)
    : DbPipeThru(in), probe(p) {
  match.SetOrder(*in->layout, *in->layout, keySpec);
}

int DbPipeRestrict::Fetch(char* r, Error* e) {
  while (input->Fetch(r, e)) {
    // The row goes first and the probe second, as the flags are not symmetric: with "=g" and a
    // probe of 5, row 7 stays and row 4 is dropped.
    if (match.Compare(r, probe) == 0) {
      ++rows;
      return 1;
    }
  }
  return 0;
}

DbPipeRestrictPos::DbPipeRestrictPos(DbPipe* in, const char* keySpec)
    : DbPipeRestrict(in, nullptr, keySpec), ownProbe(in->layout->New()) {
  layout->Reset(ownProbe);
  probe = ownProbe;
}

DbPipeRestrictPos::~DbPipeRestrictPos() { layout->Free(ownProbe); }

void DbPipeRestrictPos::Position(const char* key) {
  layout->Copy(ownProbe, key);
  input->Position(key);
}

// --- DbPipeSelect ---

DbPipeSelect::DbPipeSelect(DbPipe* in, DbPipeSelector* s) : DbPipeThru(in), selector(s) {
  // Read once here; EmptyReason gives it when the source has no reason of its own.
  reason = s->Reason();
}

DbPipeSelect::~DbPipeSelect() { delete selector; }

int DbPipeSelect::Fetch(char* r, Error* e) {
  while (input->Fetch(r, e)) {
    if (selector->Select(r)) {
      ++rows;
      return 1;
    }
  }
  return 0;
}

// --- DbPipeUniq ---

DbPipeUniq::DbPipeUniq(DbPipe* in, const char* keySpec)
    : DbPipeThru(in), last(in->layout->New()) {
  layout->Reset(last);
  keys.SetOrder(*layout, keySpec);
}

DbPipeUniq::~DbPipeUniq() { layout->Free(last); }

int DbPipeUniq::Fetch(char* r, Error* e) {
  while (input->Fetch(r, e)) {
    if (keys.Compare(r, last, keys) != 0) {
      // Only a returned row becomes the new yardstick: keys 3, 3, 5 yield 3 and 5.
      layout->Copy(last, r);
      ++rows;
      return 1;
    }
  }
  return 0;
}

void DbPipeUniq::Position(const char* key) {
  // Otherwise the first row at the new position could be dropped as a duplicate of one returned
  // before the move.
  layout->Reset(last);
  input->Position(key);
}

// --- DbPipeProject ---

DbPipeProject::DbPipeProject(DbPipe* in, const char* sourceSpec, const DbRecord* out,
                             const char* targetSpec)
    : DbPipeThru(in), inputRow(in->layout->New()), ownLayout(nullptr) {
  source.SetOrder(*in->layout, sourceSpec);
  if (out) {
    target.SetOrder(*out, targetSpec);
    layout = out;
  } else {
    ownLayout = new DbRecord;
    for (int i = 0; i < source.Count(); ++i) {
      const DbField& f = source.GetField(i);
      ownLayout->AddField(f.name, f.type, f.direction);
    }
    // Taken from the finished own layout, because the target offsets must be those of the output
    // record.
    for (int i = 0; i < ownLayout->Count(); ++i) target.AppendField(ownLayout->GetField(i));
    layout = ownLayout;
  }
}

DbPipeProject::~DbPipeProject() {
  // The row has the input's layout, not `layout`, and is freed while the input still exists; the
  // base destructor deletes that afterwards.
  input->layout->Free(inputRow);
  delete ownLayout;
}

int DbPipeProject::Fetch(char* r, Error* e) {
  if (!input->Fetch(inputRow, e)) return 0;
  // Columns pair up by their place in the two specs. Output fields without a partner are not
  // written.
  for (int i = 0; i < source.Count() && i < target.Count(); ++i) {
    const DbField& s = source.GetField(i);
    const DbField& t = target.GetField(i);
    t.type->Copy(r + t.offset, inputRow + s.offset);
  }
  ++rows;
  return 1;
}

void DbPipeProject::Position(const char* key) { DbPipe::Position(key); }

// --- DbPipeProbe ---

DbPipeProbe::DbPipeProbe(const DbRecord* pl, DbPipe* in, const char* keySpec,
                         const char* initial)
    : DbPipeThru(in), probe(nullptr), keyRecord(in->layout->New()), probeLayout(new DbRecord) {
  probeLayout->CopyFields(*pl);
  probe = probeLayout->New();
  probeLayout->Reset(probe);
  input->layout->Reset(keyRecord);
  match.SetOrder(*probeLayout, *in->layout, keySpec);
  if (initial) Probe(initial);
}

DbPipeProbe::~DbPipeProbe() {
  probeLayout->Free(probe);
  input->layout->Free(keyRecord);
  delete probeLayout;
}

void DbPipeProbe::CopyProbeKey() {
  const DbRecord& right = match.Right();
  for (int i = 0; i < match.Pairs(); ++i) {
    const DbField& r = right.GetField(i);
    r.type->Copy(keyRecord + r.offset, probe + match.GetField(i).offset);
  }
}

void DbPipeProbe::Probe(const char* key) {
  probeLayout->Copy(probe, key);
  if (!match.CanPosition()) return;
  // Clears what an earlier Position left in input fields outside the pairs.
  input->layout->Reset(keyRecord);
  CopyProbeKey();
  input->Position(keyRecord);
}

void DbPipeProbe::Position(const char* key) {
  input->layout->Copy(keyRecord, key);
  // A position never goes below the probed key.
  if (match.CanPosition() && match.Compare(probe, keyRecord) > 0) CopyProbeKey();
  input->Position(keyRecord);
}

int DbPipeProbe::Fetch(char* r, Error* e) {
  while (input->Fetch(r, e)) {
    int c = match.Compare(probe, r);
    // Rows before the probed key are skipped, and the first one beyond it ends the scan, so the
    // input must be ordered by the key. Probing 5 in 4, 5, 5, 7 returns two rows and stops at 7.
    if (c > 0) continue;
    if (c < 0) return 0;
    ++rows;
    return 1;
  }
  return 0;
}
