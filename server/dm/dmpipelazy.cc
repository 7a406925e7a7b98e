#include "server/dm/dmpipelazy.h"

#include "server/db/dbarray.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbvtype.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "support/debug.h"
#include "support/error.h"

DmPipeLazy::DmPipeLazy(DbQuery* q, DmContext* dm, Error* e)
    // The scan map's right side holds the depot files that may use the
    // archive file.
    : DbPipeThru(new DbPipeMapScan(new DbPipeDb(q, kDmtTabRev), "REdfile", nullptr, RHS)),
      archMap(dm->GetArchMap(e)),
      cache(nullptr),
      scanMap(nullptr),
      scan(nullptr),
      check(nullptr),
      cacheIndex(-1),
      fileField(nullptr),
      revField(nullptr) {
  if (!archMap) archMap = new MapTable;
  // Files named in no archive map keep their archives to themselves.
  archMap->Insert(StrRef("..."), StrRef("..."), MapFlagMap);
  archMap->JoinOptimizer(LHS);
  scan = static_cast<DbPipeMapScan*>(input);
  check = new DbPipeMapCheck(scan, "REdfile", nullptr, RHS);
  input = check;
  cache = new DbArray(layout);
  fileField = layout->Field("REafile");
  revField = layout->Field("REarev");
}

DmPipeLazy::~DmPipeLazy() {
  delete cache;
  delete scanMap;
  delete archMap;
}

void DmPipeLazy::Position(const char* key) {
  cacheIndex = cacheIndex < 0 ? -1 : 0;
  probedRev.Set(*revField->type->GetStr(const_cast<char*>(key) + revField->offset));
  const StrBuf& file = *fileField->type->GetStr(const_cast<char*>(key) + fileField->offset);
  if (file != probedFile) {
    probedFile.Set(file);
    cacheIndex = -1;
  }
}

void DmPipeLazy::NewArchiveFile() {
  MapTable one;
  one.Insert(probedFile, StrRef::Null(), MapFlagMap);
  delete scanMap;
  scanMap = one.Join2(LHS, archMap, LHS);
  scan->SetMap(scanMap);
  check->SetMap(scanMap);
  cache->Clear();
  cacheIndex = 0;
  if (qxdebug.Level(DT_DMC) > 2) qxdebug.printf("%s counts %d\n", probedFile.Text(), scanMap->Count());
}

int DmPipeLazy::Fetch(char* r, Error* e) {
  if (!probedFile.Length()) return 0;
  if (cacheIndex < 0) NewArchiveFile();
  while (cacheIndex < cache->Count()) {
    const char* row = cache->Get(cacheIndex++);
    if (*revField->type->GetStr(const_cast<char*>(row) + revField->offset) == probedRev) {
      layout->Copy(r, row);
      ++rows;
      return 1;
    }
  }
  while (input->Fetch(r, e)) {
    if (*fileField->type->GetStr(r + fileField->offset) != probedFile) continue;
    // Every row of the file is kept, the returned ones too, so that a
    // later probe of the same archive revision finds them again.
    if (!cache->Put(r, e)) return 0;
    cacheIndex = cache->Count();
    if (*revField->type->GetStr(r + revField->offset) == probedRev) {
      ++rows;
      return 1;
    }
  }
  return 0;
}
