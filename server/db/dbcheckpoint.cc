// DbTables::Checkpoint and DbTables::CopyJournal.

#include <cstring>

#include "server/db/dbjournal.h"
#include "server/db/dbquery.h"
#include "server/db/dbtables.h"
#include "support/datetime.h"
#include "support/msgdb.h"

namespace {

// Header type of a table's section in a checkpoint.
constexpr int kHeaderTable = 4;
// Levels up to this one knew no table headers.
constexpr int kLevelWithoutHeaders = 29;

}  // namespace

// Writes the tables one by one, each under its own query and lock, and stops at the first error.
// Level 0 means the current layouts; a null name means every journaled table.
void DbTables::Checkpoint(DbJournal* w, int scanKind, Error* e, int level, const char* name) {
  for (int i = 0; i < count && !e->Test(); ++i) {
    DbTableInfo* info = &descriptors[i];
    if (!DbTableAtLevel(info, level)) continue;
    DbQuery q(this);
    DbTable* t = q.GetDb(i, 1);
    if (!q.LockAll(e)) return;
    if ((info->flags & DbTableNoJournal) || (name && strcmp(name, info->name))) continue;
    // Only the output layout follows the level: rec is allocated and scanned in the newest layout,
    // and PutRecord gets the schema to write it by.
    DbSchema* schema = level ? info->schema->FindLevel(level) : info->schema;
    DbCursor cursor(t, scanKind);
    cursor.Pos(nullptr);
    char* rec = info->schema->New();
    // Level 29 gets rows alone; level 30 and level 0 get a header before each table's rows.
    if (!level || level > kLevelWithoutHeaders) {
      DbJournalHeader h;
      h.type = kHeaderTable;
      h.time = static_cast<int>(DateTime::Now());
      h.version = kDbJnlVersion;
      h.i1 = info->schema->Version();
      h.i2 = level;
      h.i3 = static_cast<int>(t->Checksum());
      h.i4 = t->UnlockCount();
      h.s1 = info->name;
      w->PutHeader(&h, e);
    }
    while (!e->Test() && cursor.Scan(rec, e)) w->PutRecord(info->name, schema, DbJnlPv, rec, e);
    w->Flush(e);
    info->schema->Free(rec);
  }
}

// Copies entry by entry, rewriting table records in the newest layout whatever version they were
// read in. A limit of 0 or less copies to the end.
void DbTables::CopyJournal(DbJournal* r, DbJournal* w, int limit, Error* e) {
  DbQuery q(this);
  int copied = 0;
  for (;;) {
    int op = 0;
    r->BeginGet(e);
    // False at the end of the input as well as on a failure; the test of e after the loop tells
    // them apart.
    if (!r->GetOp(&op, e)) break;
    if (op == DbJnlNx || op == DbJnlDl || op == DbJnlMx || op == DbJnlEx) {
      bool ok;
      if (op == DbJnlNx) {
        DbJournalHeader h;
        ok = r->GetHeader(&h, e);
        if (ok) r->EndGet(e);
        if (ok) w->PutHeader(&h, e);
      } else if (op == DbJnlDl) {
        DbJournalLbr l;
        ok = r->FetchLbr(op, &l, e);
        if (ok) r->EndGet(e);
        if (ok) w->PutLbr(&l, e);
      } else {
        int writer = 0, time = 0;
        // A marker whose writer or time is zero is refused, not copied.
        ok = r->GetMarker(&writer, &time, e) && writer && time;
        if (ok) r->EndGet(e);
        if (ok) w->PutMarker(op == DbJnlEx, e, writer, time);
      }
      if (!ok) {
        e->Set(MsgDb::JnlBadMarker);
        break;
      }
    } else {
      StrBuf table;
      int version = 0;
      if (!r->GetTable(op, &table, &version, e)) {
        r->EndGet(e);
        // A version entry that yields no table and no error is passed over, and does not count
        // towards the limit.
        if (op == DbJnlVer && !e->Test()) continue;
        if (!e->Test()) e->Set(MsgDb::JnlNoName);
        break;
      }
      int i = Find(table.Text(), e);
      if (e->Test()) break;
      DbTableInfo* info = &descriptors[i];
      q.GetDb(i, 1);
      // The version recorded with the entry picks the schema that can parse it; one the table
      // never had ends the copy.
      DbSchema* schema = info->schema->FindVersion(version);
      if (!schema) {
        e->Set(MsgDb::JnlBadVers);
        break;
      }
      char* rec = info->schema->New();
      info->schema->Reset(rec);
      if (schema->ReadJournal(rec, r, e)) w->PutRecord(info->name, info->schema, op, rec, e);
      info->schema->Free(rec);
      r->EndGet(e);
    }
    if (e->Test()) break;
    // Headers, markers and DbJnlDl entries count here too, not just table records.
    if (limit > 0 && ++copied >= limit) break;
  }
  // Adds the journal's name and position to the error already set.
  if (e->Test()) e->Set(MsgDb::JnlFileBad) << r->Name() << r->WordLine();
}
