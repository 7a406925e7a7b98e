// DbTables::Replay and the replay of headers and librarian records.

#include "server/db/dbreplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/db/dbckpfile.h"
#include "server/db/dbjnlhook.h"
#include "server/db/dbjournal.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbjournalstr.h"
#include "server/db/dbquery.h"
#include "server/db/dbtables.h"
#include "server/db/dbvtype.h"
#include "support/datetime.h"
#include "support/errorlog.h"
#include "support/msgdb.h"

namespace {

// Header types replay acts on.
enum {
  HeaderCheckpoint = 0,
  HeaderCheckpointEnd = 1,
  HeaderJournal = 2,
  HeaderRestart = 7,
  HeaderChecksum = 12,
};

// For notes that belong in the log but must not stop the replay.
void LogAndClear(Error* e) {
  AssertLog.Report(e);
  e->Clear();
}

}  // namespace

// --- tracker and buffers ---

bool DbXactTracker::Mark(int writer, int end) {
  // The list holds each writer with an open transaction once. True comes back only for an end that
  // leaves none open: start 10, start 11, end 10 gives false, and end 11 then gives true. An end
  // without a start removes nothing.
  size_t i = 0;
  while (i < open.size() && open[i] != writer) ++i;
  if (!end) {
    if (i == open.size()) open.push_back(writer);
    return false;
  }
  if (i < open.size()) {
    // Order does not matter here, so the last entry fills the gap.
    open[i] = open.back();
    open.pop_back();
  }
  return open.empty();
}

DbReplayTable::DbReplayTable(DbTable* t, const DbRecord* newest, const DbRecord* key)
    : table(t), rows(new DbArray(newest)) {
  // Each buffered row carries three numbers behind the table's own fields: its sequence in the
  // batch, its journal line and its operation.
  const DbvType* i = DbvType::ForKind(DbvKindInt);
  rows->AddField("key", i);
  rows->AddField("line", i);
  rows->AddField("op", i);
  keyField = rows->Field("key");
  lineField = rows->Field("line");
  opField = rows->Field("op");
  for (int f = 0; f < key->Count(); ++f) {
    DbField k = key->GetField(f);
    k.direction = 1;
    sortKeys.AppendField(k);
    tableKey.AppendField(k);
  }
  // The sequence comes last, so rows with the same table key stand together in journal order.
  // tableKey leaves it out and can thus tell where a run of one key ends.
  sortKeys.AppendField(*keyField);
}

DbReplayTable::~DbReplayTable() { delete rows; }

DbReplayState::~DbReplayState() {
  for (DbReplayTable* b : buffers) delete b;
}

void DbTables::ClearReplay() {
  delete replay;
  // Replay builds new buffers when it finds null here.
  replay = nullptr;
}

// --- headers and librarian records ---

bool DbTables::ReplayHeader(DbJournalHeader* h, int flags, int phase, DbQuery* q, Error* e) {
  // Runs up to twice per header: phase 1 before the batch is locked, so that a checksum header can
  // name its table, and phase 0 after the rows ahead of the header are applied. When all tables
  // are locked up front only phase 0 runs. False means the case mode does not fit.
  const int serverVersion = std::atoi(kDbJnlVersion);
  const int version = std::atoi(h->version.Text());
  bool ok = true;
  switch (h->type) {
    case HeaderCheckpoint:
    case HeaderJournal: {
      if (phase) break;
      int mode = StrPtr::caseUse;
      // i1 is a set of bits, one per accepted case mode: mode 1 tests the value 2, so i1 of 6 is
      // accepted and 5 is refused.
      if (mode >= 0 && mode <= 2 && !(h->i1 & (1 << mode))) {
        DbSetCaseMismatch(mode, h->i1, e);
        ok = false;
        break;
      }
      if (version != serverVersion)
        e->Set(MsgDb::JnlVersionMismatch) << serverVersion << version;
      restoredStart = h->type == HeaderCheckpoint ? 1 : 2;
      if (h->type == HeaderCheckpoint) restoredMark = h->s3;
      else restoredMark.Clear();
      break;
    }
    case HeaderCheckpointEnd:
      if (!phase) restoredTime = h->time;
      break;
    case HeaderRestart:
      // Writers open at a restart will not end their transactions. Left in the tracker, they would
      // keep it from ever being empty, and no later end marker could close a batch.
      if (replay && replay->tracker.Open()) {
        Error note;
        note.Set(MsgDb::XactOutstandingRestart) << replay->tracker.Open();
        LogAndClear(&note);
        replay->tracker.Reset();
      }
      break;
    case HeaderChecksum: {
      // A table unknown here is passed over without an error.
      Error find;
      int i = Find(h->s1.Text(), &find);
      if (find.Test()) break;
      // In phase 1 this adds a read request to the locks about to be taken; in phase 0 the table
      // is already locked.
      DbTable* t = q->GetDb(i, 1);
      if (phase) break;
      unsigned expected = static_cast<unsigned>(h->i2);
      unsigned actual = t->Checksum();
      // Zero stands for no checksum on that side: an expected value of 5 against an actual 0 gives
      // "unknown (replica)". The result is only logged, and a difference does not stop the replay.
      const char* result = !expected && !actual ? "empty"
                           : !expected          ? "unknown (master)"
                           : !actual            ? "unknown (replica)"
                           : expected == actual ? "match"
                                                : "DIFFER";
      char when[64], hex1[16], hex2[16];
      DateTime now;
      now.SetNow();
      now.Fmt(when);
      std::snprintf(hex1, sizeof hex1, "%x", expected);
      std::snprintf(hex2, sizeof hex2, "%x", actual);
      Error note;
      note.Set(MsgDb::TableCheckSum) << h->s1 << result << when << h->i1 << hex1 << hex2;
      LogAndClear(&note);
      break;
    }
    default:
      break;
  }
  if ((flags & DbReplayContinue) && version > serverVersion)
    e->Set(MsgDb::JnlVersionError) << serverVersion << version;
  return ok;
}

bool DbTables::ReplayLbr(DbJournalLbr* lbr, int flags, DbQuery*, Error* e) {
  if (!lbrHook) return true;
  // The hook's error is kept apart from e, so that a forced replay can log it and go on. Without
  // force it is handed to the caller.
  Error he;
  bool ok = lbrHook->Dl(lbr, &he) && !he.Test();
  if (ok) return true;
  if (flags & DbReplayForce) {
    if (he.Test()) LogAndClear(&he);
    return true;
  }
  if (he.Test()) *e = he;
  return false;
}

// --- replay ---

namespace {

// One call of DbTables::Replay.
struct ReplayRun {
  DbTables* tables;
  DbReplayState* state;
  DbQuery* query;
  int flags;
  int* counter;
  // Result of the latest verification row; while it is true, puts and deletes are passed over.
  bool outOfSequence = false;
  // Journal line to name if the replay fails; set while reading, and again from each row being
  // applied.
  int failLine = 0;

  void Count() {
    // Counts rows applied, not rows read: three puts of one key in a batch count once.
    if (counter) ++*counter;
  }
  bool Apply(int table, Error* e);
};

// Expects the table to be locked for write. Sorts the buffered rows by key and sequence, reduces
// each run of one key to its last row, applies that and empties the buffer.
bool ReplayRun::Apply(int index, Error* e) {
  DbReplayTable* b = state->buffers[index];
  DbArray& rows = *b->rows;
  // The sequence number sets every row apart.
  rows.SortDistinct(b->sortKeys);
  DbJnlHook* hook = tables->JnlHook(index);
  const DbSchema* schema = b->table->Info()->schema;
  int n = rows.Count();
  for (int i = 0; i < n && !e->Test(); ++i) {
    // Tells that a put was dropped from this run. For put A, then delete A, only the delete is
    // applied; finding no row is then no failure, since the put never reached the table.
    bool earlierPut = false;
    // A run: rows of one key; only its last row is applied. A verification
    // row stands alone.
    if (b->opField->type->GetInt(rows.Get(i) + b->opField->offset) != DbJnlVv) {
      while (i + 1 < n) {
        const char* next = rows.Get(i + 1);
        if (b->opField->type->GetInt(next + b->opField->offset) == DbJnlVv ||
            b->tableKey.Compare(rows.Get(i), next, b->tableKey))
          break;
        if (DbJnlIsPut(b->opField->type->GetInt(rows.Get(i) + b->opField->offset))) earlierPut = true;
        ++i;
      }
    }
    char* row = rows.Get(i);
    int op = b->opField->type->GetInt(row + b->opField->offset);
    failLine = b->lineField->type->GetInt(row + b->lineField->offset);
    if (op == DbJnlVv) {
      char* stored = schema->New();
      // The copy gives Get the key to look up. The comparison below uses the table's schema, so
      // the three added fields take no part.
      schema->Copy(stored, row);
      bool found = b->table->Get(stored, e);
      if (e->Test()) {
        schema->Free(stored);
        return false;
      }
      outOfSequence = !found || schema->Compare(row, stored, *schema) != 0;
      schema->Free(stored);
      continue;
    }
    if (outOfSequence) continue;
    if (DbJnlIsPut(op)) {
      b->table->Put(row, e);
      if (e->Test()) return false;
      Count();
      // The 1 marks a row already applied; the same hook was called with 0 when the row was read.
      if (hook) hook->Put(index, op, 1, row, e);
    } else if (DbJnlIsDel(op)) {
      bool deleted = b->table->Del(row, e);
      if (e->Test()) return false;
      // A missing row is a failure unless the replay is forced or the batch itself held the put.
      if (deleted || (flags & DbReplayForce) || earlierPut) {
        Count();
        if (hook) hook->Del(index, 1, row, e);
      } else {
        StrBuf text;
        {
          DbJournalStrBuf j(&text);
          for (int f = 0; f < schema->Count(); ++f)
            j.PutField(&schema->GetField(f), row + schema->GetField(f).offset, e);
          text.Set(j.Pending());
        }
        // The row text goes into a message, so blanks and line ends behind it are cut.
        while (text.Length() && (text.End()[-1] == ' ' || text.End()[-1] == '\n'))
          text.SetLength(text.Length() - 1);
        text.Terminate();
        e->Set(MsgDb::JnlDeleteFailed) << b->table->Name() << text;
        e->Set(MsgDb::JnlReplay);
        return false;
      }
    }
  }
  rows.Clear();
  return !e->Test();
}

}  // namespace

// Reads records into one buffer per table and empties the buffers at each batch boundary: lock,
// apply, handle a pending header, unlock. A boundary is a header, the end of the input, a
// verification row, a full batch, or, when transactions are followed, an end marker with no writer
// open and the batch full.
void DbTables::Replay(DbJournal* r, int flags, int batchSize, int* counter, Error* e) {
  restoredTime = 0;
  SetReplayMode();
  // A replay's text is another journal's, which is there to be replayed
  // again after a failure (a restore's root stays marked for it, a
  // replica's next pull takes it again, an import is run again): past the
  // bound of held pages its text so far is appended, and its pages go on
  // to their tables, rather than all of it waiting in spill files.
  struct Staging {
    DbJournalFile* journal;
    int was;
    ~Staging() {
      if (journal) journal->AllowStaging(was);
    }
  } staging{journal, journal ? journal->StagingAllowed() : 0};
  if (journal) journal->AllowStaging(1);
  // Declared after the staging guard and so destroyed before it: locks still held go back while
  // staging is allowed.
  DbQuery q(this);
  const bool lockAll = flags & DbReplayLockAll;
  if (lockAll) {
    q.LockAllTables(2, e);
    if (jnlHooks)
      for (int i = 0; i < count; ++i)
        if (jnlHooks[i]) jnlHooks[i]->GetLock(&q);
  }
  // State left by an earlier continued call is taken up again, with its buffered rows and open
  // writers.
  if (!replay) {
    replay = new DbReplayState(count);
    for (int i = 0; i < count; ++i) {
      // Mode 0 fetches the table without asking for a lock.
      DbTable* t = q.GetDb(i, 0);
      replay->buffers[i] = new DbReplayTable(t, descriptors[i].schema, descriptors[i].key);
    }
  }
  // A continued batch keeps its numbering, so new rows sort after those already buffered.
  if (!(flags & DbReplayContinue)) replay->batch = 0;

  ReplayRun run{this, replay, &q, flags, counter};
  DbJournalHeader header;
  bool headerPending = false;
  bool got = true;
  // Records of one table mostly follow each other: its name is looked up
  // again only when it changes.
  StrBuf name, lastName;
  int last = -1;

  while (!e->Test() && got) {
    int op = 0;
    bool boundary = false;
    r->BeginGet(e);
    got = r->GetOp(&op, e);
    run.failLine = r->WordLine();
    if (!got) {
      boundary = true;
    } else if (op == DbJnlNx) {
      // A fresh header, so that no field of the one before shows through.
      header = DbJournalHeader();
      if (!r->GetHeader(&header, e)) {
        e->Set(MsgDb::JnlBadMarker);
        r->EndGet(e);
        break;
      }
      r->EndGet(e);
      headerPending = true;
      // The rows read before the header must be in their tables before it takes effect.
      boundary = true;
    } else if (op == DbJnlDl) {
      DbJournalLbr lbr;
      // Librarian records are replayed at once, not with the batch.
      if (!r->FetchLbr(op, &lbr, e) || !ReplayLbr(&lbr, flags, &q, e)) {
        e->Set(MsgDb::JnlBadMarker);
        r->EndGet(e);
        break;
      }
      r->EndGet(e);
      continue;
    } else if (op == DbJnlMx || op == DbJnlEx) {
      int writer = 0, time = 0;
      if (!r->GetMarker(&writer, &time, e) || !writer || !time) {
        e->Set(MsgDb::JnlBadMarker);
        r->EndGet(e);
        break;
      }
      r->EndGet(e);
      // The tracker must see each marker, so it is asked before the batch size. With a batch size
      // of 100, an end that leaves no writer open closes a batch of 120 rows but not one of 40.
      if ((flags & DbReplayXact) && replay->tracker.Mark(writer, op == DbJnlEx) &&
          replay->batch >= batchSize)
        boundary = true;
      if (!boundary) continue;
    } else {
      int version = 0;
      if (!r->GetTable(op, &name, &version, e)) {
        run.failLine = r->WordLine();
        r->EndGet(e);
        if (op == DbJnlVer && !e->Test()) continue;
        if (!e->Test()) e->Set(MsgDb::JnlNoName);
        break;
      }
      if (last < 0 || name != lastName) {
        last = Find(name.Text(), e);
        if (e->Test()) break;
        lastName.Set(name);
      }
      int i = last;
      // The record is read by the schema version it was written with; an unknown version ends the
      // replay.
      DbSchema* schema = descriptors[i].schema->FindVersion(version);
      if (!schema) {
        e->Set(MsgDb::JnlBadVers);
        break;
      }
      DbReplayTable* b = replay->buffers[i];
      char* row = b->rows->Add();
      // Fields that an older version does not have keep the values set here.
      descriptors[i].schema->Reset(row);
      schema->ReadJournal(row, r, e);
      if (e->Test()) {
        run.failLine = r->WordLine();
        break;
      }
      r->EndGet(e);
      if (e->Test()) break;
      b->opField->type->SetInt(row + b->opField->offset, op);
      b->keyField->type->SetInt(row + b->keyField->offset, replay->batch);
      b->lineField->type->SetInt(row + b->lineField->offset, run.failLine);
      if (DbJnlHook* hook = JnlHook(i)) {
        if (DbJnlIsPut(op)) hook->Put(i, op, 0, row, e);
        if (DbJnlIsDel(op)) hook->Del(i, 0, row, e);
        if (e->Test()) break;
      }
      ++replay->batch;
      // When transactions are followed, the row count alone ends no batch, so a transaction is not
      // cut in two. A verification row ends one at once: the rows behind it wait until its result
      // is known.
      if ((!(flags & DbReplayXact) && replay->batch >= batchSize) || op == DbJnlVv)
        boundary = true;
      if (!boundary) continue;
    }

    // Batch boundary.
    if (e->Test()) break;
    // The input ran out in a continued replay: the unfinished batch stays buffered for the next
    // call, so the state is not cleared.
    if ((flags & DbReplayContinue) && !lockAll && !got) return;
    bool locked = true;
    if (!lockAll) {
      if (headerPending && !ReplayHeader(&header, flags, 1, &q, e)) break;
      for (int i = 0; i < count; ++i) {
        if (!replay->buffers[i]->rows->Count()) continue;
        // Only tables with buffered rows are locked, for write; hooks add the locks they need
        // before LockAll takes them together.
        q.GetDb(i, 2);
        if (jnlHooks && jnlHooks[i]) jnlHooks[i]->GetLock(&q);
      }
      locked = q.LockAll(e);
    }
    if (locked) {
      for (int i = 0; i < count && !e->Test(); ++i)
        if (replay->buffers[i]->rows->Count()) run.Apply(i, e);
    }
    if (headerPending && !e->Test() && !ReplayHeader(&header, flags, 0, &q, e)) break;
    if (!lockAll) {
      // Locks go back after each batch, so other work can get in between two batches.
      q.UnlockAll();
      if (!e->Test()) Flush(e);
    }
    // The buffers are empty now, so the sequence can start at 0 again.
    replay->batch = 0;
    headerPending = false;
  }

  if (lockAll) {
    q.UnlockAll();
    if (!e->Test()) Flush(e);
  }
  // Rows read but not applied because of a failure are dropped here.
  ClearReplay();
  // Adds the journal's name and the line reached to the error that ended the replay.
  if (e->GetSeverity() > E_INFO) e->Set(MsgDb::JnlFileBad) << r->Name() << run.failLine;
  if (run.outOfSequence) e->Set(MsgDb::JnlSeqBad) << r->Name();
}
