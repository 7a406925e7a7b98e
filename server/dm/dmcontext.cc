/*
 * Sets up and tears down the data manager's table set and optional journal, and turns logged jobs
 * and changes into numbered logger rows. The Log methods only queue rows in memory, with number 0;
 * WriteLogger later numbers and stores them, continuing from a stored counter. ClearLogger empties
 * the stored table but leaves both the queue and the counter alone.
 */
#include "server/dm/dmcontext.h"

#include "server/db/dbarray.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/dm/dmrowconvert.h"
#include "server/dm/dmtables.h"
#include "support/error.h"

namespace {

// Name of the counter that numbers logger rows.
const char kLoggerCounter[] = "logger";

}  // namespace

DmContext::DmContext(DbTableInfo* descriptors)
    : tables(new DbTables(descriptors)),
      logger(nullptr),
      journal(nullptr),
      options(0),
      haveTable(kDmtTabHave),
      viewTable(kDmtTabView) {
  DmtInstallConverters();
  logger = new DbArray(tables->Info(kDmtTabLogger)->schema);
}

DmContext::~DmContext() {
  // The table set outlives the journal here, so it is detached before the journal is deleted.
  // Errors from this last flush and close are dropped.
  if (journal) {
    Error e;
    journal->Flush(&e);
    journal->Close(&e);
    tables->SetJournal(nullptr);
    delete journal;
  }
  delete logger;
  delete tables;
}

DmContext& DmContext::SetReplicaMode(int flags) {
  // Zero does not clear the bit: once on, replica mode stays on.
  if (flags) options |= OptReplica;
  return *this;
}

void DmContext::OpenJournal(const StrPtr* path, Error* e) {
  if (!path) return;
  tables->SetJournalPath(*path);
  if (journal) {
    Error ignored;
    journal->Flush(e);
    journal->Close(&ignored);
    delete journal;
  }
  // It carries user rows: the owner's alone from its creation on.
  journal = new DbJournalFile(*path, FileAppend | FileModPrivate);
  journal->File()->perms = PermReadWrite;
  journal->Open(OpenWrite, e);
  tables->SetJournal(journal);
}

void DmContext::Flush(Error* e) { tables->Flush(e); }

void DmContext::LogKey(const StrPtr& kind, const StrPtr& name) {
  DmrLogger row;
  row.LGseq = 0;
  row.LGkey = kind;
  row.LGattr = name;
  logger->Add(Rec(&row));
}

void DmContext::LogJob(const DmrJob& job) { LogKey(StrRef("job"), job.JOjob); }

void DmContext::LogChange(int change) {
  if (!change) return;
  StrBuf n;
  n << change;
  LogKey(StrRef("change"), n);
}

int DmContext::QueuedLogEntries() const { return logger->Count(); }

// With the counter at 41 and job a, job a, change 7 queued, rows 42 and 43 are written and the
// counter becomes 43.
void DmContext::WriteLogger(Error* e) {
  if (!logger->Count()) return;
  DbQuery q(tables);
  DbTable* counters = q.GetDb(kDmtTabCounters, 2);
  DbTable* log = q.GetDb(kDmtTabLogger, 2);
  if (!q.LockAll(e)) return;

  DmrCounters counter;
  counter.COname = kLoggerCounter;
  // Without the counter the entries wait for a later command.
  if (!counters->Get(Rec(&counter), e) || e->Test()) return;

  int value = counter.COvalue.Atoi();
  const DmrLogger* last = nullptr;
  for (int i = 0; i < logger->Count(); ++i) {
    DmrLogger* row = reinterpret_cast<DmrLogger*>(logger->Get(i));
    // Only neighbours are merged: a, b, a gives three rows.
    if (last && !last->LGkey.SCompare(row->LGkey) && !last->LGattr.SCompare(row->LGattr))
      continue;
    // Adding as unsigned avoids signed overflow at the largest int.
    value = static_cast<int>(static_cast<unsigned>(value) + 1u);
    row->LGseq = value;
    log->Put(Rec(row), e);
    if (e->Test()) return;
    last = row;
  }
  // Reached only when every row went in; an earlier return keeps the queue and the stored counter,
  // so the next call reuses the same numbers.
  logger->Clear();
  counter.COvalue.Clear();
  counter.COvalue << value;
  counters->Put(Rec(&counter), e);
}

void DmContext::ClearLogger(Error* e) {
  DbQuery q(tables);
  DbTable* log = q.GetDb(kDmtTabLogger, 2);
  if (!q.LockAll(e)) return;
  DbPipeDb rows(&q, kDmtTabLogger);
  DmrLogger row;
  while (rows.Fetch(Rec(&row), e)) {
    log->Del(Rec(&row), e);
    if (e->Test()) return;
  }
}
