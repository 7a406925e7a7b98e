/*
 * Reads the asked rows into memory, then hands them out packed. Open picks the pipes for the
 * table, takes the locks, settles the wire layout, filters what the pipe yields and deletes the
 * pipe before it returns. Next walks the collected array, so Open has to come first; before that,
 * or when Open failed early, Next returns false.
 */
#include "server/lbr/dmremoterows.h"

#include <cstring>

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbpipemerge.h"
#include "server/db/dbquery.h"
#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdb.h"

namespace {

// "/..." ends the one map line of a directory query; its directory rows
// are cut at "///", which sorts before any other name under the folder.
const char kDots[] = "/...";
const char kDirMark[] = "///";

// The text before "/..." with each positional wildcard ("%%" and its
// digit) made "*"; empty when the line has no "/...".
StrBuf DirsPrefix(const StrPtr& line) {
  StrBuf prefix;
  const char* t = line.Text();
  const char* dots = std::strstr(t, kDots);
  if (!dots) return prefix;
  for (const char* p = t; p < dots; ++p) {
    if (p[0] == '%' && p + 2 <= dots && p[1] == '%') {
      prefix << "*";
      p += 2;
      continue;
    }
    prefix.Append(p, 1);
  }
  return prefix;
}

}  // namespace

DmRemoteRows::DmRemoteRows()
    : next(0), rows(nullptr), pipe(nullptr), dirsMap(nullptr), scanMap(nullptr), version(0),
      wire(nullptr), refused(false) {}

DmRemoteRows::~DmRemoteRows() {
  delete pipe;
  delete rows;
  delete dirsMap;
  delete scanMap;
}

void DmRemoteRows::Open(DmFileMapper* mapper, const StrPtr& tableName, const StrPtr& startKey,
                        const StrPtr* wanted, int range, MapTable* map, const StrPtr* func,
                        Error* e) {
  int t = DbTableIndex(tableName.Text());
  if (t < 0) {
    e->Set(MsgDb::TableUnknown) << tableName;
    return;
  }
  DbTableInfo* info = &DmtTableList()[t];
  DmContext* dm = mapper->Context();
  DbQuery q(dm->Tables());
  if (t != kDmtTabRev) pipe = new DbPipeDb(&q, t);
  else if (range == 1)
    pipe = new DbPipeMerge(new DbPipeDb(&q, kDmtTabRevhx), new DbPipeDb(&q, kDmtTabRevdx),
                           "REdfile", 0);
  else if (range == 2) pipe = new DbPipeDb(&q, kDmtTabRevhx);
  else pipe = new DbPipeDb(&q, kDmtTabRev);
  if (!q.LockAll(e)) {
    delete pipe;
    // With pipe null the destructor deletes nothing twice; rows is still null, so Next returns
    // false.
    pipe = nullptr;
    return;
  }

  DbSchema* schema = info->schema;
  version = 0;
  // The lower version wins: 9 wanted against a schema of 7 gives 7. If no layout has that version,
  // the current schema is used and version is set from it, so Version() agrees with what Next
  // packs.
  if (wanted) version = wanted->Atoi() < schema->Version() ? wanted->Atoi() : schema->Version();
  wire = schema->FindVersion(version);
  if (!wire) wire = schema;
  version = wire->Version();

  bool revs = t == kDmtTabRev;
  bool dirs = revs && func && *func == "dirs" && map && map->Count() == 1;
  if (dirs) {
    StrBuf prefix = DirsPrefix(MapTable::GetStr(map->Get(0), LHS)->Text());
    dirs = prefix.Length() > 0;
    if (dirs) {
      StrBuf below(prefix), marked(prefix);
      below << kDots;
      marked << "//" << kDots;
      dirsMap = new MapTable;
      dirsMap->Insert(below, marked);
      // The folder's own files as well as its subfolders: the query's one
      // line names only what lies below a subfolder.
      scanMap = new MapTable;
      scanMap->Insert(prefix, prefix);
      scanMap->Insert(below, below);
    }
  }
  // Revision rows go only where the requester's access reaches; the check
  // is the loop's, which tells rows it may list from those it may not.
  MapTable* access = revs ? mapper->AccessMap() : nullptr;
  MapTable* listed = revs ? mapper->ListMap() : nullptr;
  if (revs) {
    MapTable* limit = scanMap ? scanMap : map;
    if (limit && limit->Count()) {
      pipe = new DbPipeMapScan(pipe, "REdfile", limit, LHS);
      pipe = new DbPipeMapCheck(pipe, "REdfile", limit, LHS);
    }
  }

  rows = new DbArray(schema);
  char* start = schema->New();
  char* row = schema->New();
  char* dir = schema->New();
  // The start key is read in the version 0 layout, whatever version was asked for the rows.
  DbSchema* keyLayout = schema->FindVersion(0);
  if (!keyLayout) keyLayout = schema;
  StrRef in(startKey.Text(), startKey.Length());
  keyLayout->Get(in, start);
  DbRecord first;
  first.SetOrder(*schema, info->key->GetField(0).name);

  pipe->Position(start);
  while (!e->Test()) {
    if (!pipe->Fetch(row, e) || e->Test()) break;
    // This relies on rows coming in key order: the first one outside the prefix ends the scan.
    if (first.LeftCompare(start, row)) break;
    if (access) {
      const StrBuf& file = reinterpret_cast<DmrRev*>(row)->REdfile;
      if (!access->Check(LHS, file)) {
        if (listed && listed->Check(LHS, file)) refused = true;
        // Going on before Put also passes by the jump below, so a folder whose first files are
        // hidden is still listed by its first readable file.
        continue;
      }
    }
    if (t == kDmtTabUser) {
      DmrUser* u = reinterpret_cast<DmrUser*>(row);
      u->USpassword.Clear();
      u->USticket.Clear();
    }
    if (!rows->Put(row, e)) break;
    if (!dirsMap) continue;
    StrBuf to;
    const StrBuf& path = reinterpret_cast<DmrRev*>(row)->REdfile;
    // A file directly in the folder has no translation: its row is kept and the scan moves on
    // without a jump.
    if (!dirsMap->Translate(LHS, path, to)) continue;
    const char* cut = std::strstr(to.Text(), kDirMark);
    if (!cut) continue;
    DmrRev* d = reinterpret_cast<DmrRev*>(dir);
    d->REdfile.Set(to.Text(), static_cast<int>(cut - to.Text()));
    // '0' is the character right after '/', so //depot/main0 sorts past everything under
    // //depot/main/. The jump leaves one collected row for that subfolder.
    d->REdfile << "0";
    pipe->Position(dir);
  }
  schema->Free(start);
  schema->Free(row);
  schema->Free(dir);
  // The pipe was built on the local q, so it must go before q does.
  delete pipe;
  pipe = nullptr;
}

bool DmRemoteRows::Refused() const { return refused && rows && !rows->Count(); }

bool DmRemoteRows::Next(StrBuf& out) {
  if (!rows || next >= rows->Count()) return false;
  out.Clear();
  wire->Put(rows->Get(next++), out);
  return true;
}
