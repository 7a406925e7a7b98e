/*
 * Finds the revisions that share an archive revision by reading the files that may use the archive
 * file. Position just records what is sought; the first Fetch after a change of file builds the
 * scan map, aims the source chains at it and empties the cache. Fetch replays cached rows before
 * it reads on through the sources. Probing another revision of the same file therefore goes over
 * the cache again and resumes the sources where they stopped.
 */
#include "server/dm/dmpipelazy.h"

#include "server/db/dbarray.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbvtype.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "support/debug.h"
#include "support/error.h"

namespace {

// The two arrays run in parallel with kSources entries each; db.rev must stay first, because
// sources[0] becomes the stage's input.
const int kSourceTables[] = {kDmtTabRev, kDmtTabRevsh, kDmtTabRevsx, kDmtTabRevbx};
const int kSourceBits[] = {kDmLazyRev, kDmLazyShelved, kDmLazySpec, kDmLazyArchived};

// The scan map's right side holds the depot files that may use the
// archive file.
DbPipeMapScan* NewScan(DbQuery* q, int table) {
  return new DbPipeMapScan(new DbPipeDb(q, table), "REdfile", nullptr, RHS);
}

}  // namespace

DmPipeLazy::DmPipeLazy(DbQuery* q, DmContext* dm, Error* e, int tables)
    : DbPipeThru(NewScan(q, kDmtTabRev)),
      archMap(dm->GetArchMap(e)),
      cache(nullptr),
      scanMap(nullptr),
      sourceCount(0),
      current(0),
      cacheIndex(-1),
      fileField(nullptr),
      revField(nullptr),
      depotField(nullptr),
      shelvedScan(nullptr),
      shelvedCopies(nullptr) {
  if (!archMap) archMap = new MapTable;
  // Files named in no archive map keep their archives to themselves.
  archMap->Insert(StrRef("..."), StrRef("..."), MapFlagMap);
  archMap->JoinOptimizer(LHS);

  // db.rev is always read: the stage's input is its chain.
  for (int k = 0; k < kSources; ++k) {
    if (k && !(tables & kSourceBits[k])) continue;
    Source& s = sources[sourceCount++];
    s.table = kSourceTables[k];
    s.scan = k ? NewScan(q, s.table) : static_cast<DbPipeMapScan*>(input);
    s.check = new DbPipeMapCheck(s.scan, "REdfile", nullptr, RHS);
  }
  input = sources[0].check;
  if (tables & kDmLazyShelved) shelvedScan = new DbPipeDb(q, kDmtTabRevsh);

  // Rows of each source table are cached and read through db.rev's layout, so the tables have to
  // share it.
  cache = new DbArray(layout);
  fileField = layout->Field("REafile");
  revField = layout->Field("REarev");
  depotField = layout->Field("REdfile");
}

DmPipeLazy::~DmPipeLazy() {
  // sources[0] is the input, which the base deletes.
  for (int k = 1; k < sourceCount; ++k) delete sources[k].check;
  delete shelvedScan;
  delete shelvedCopies;
  delete cache;
  delete scanMap;
  delete archMap;
}

void DmPipeLazy::Release() {
  for (int k = 0; k < sourceCount; ++k) sources[k].check->Release();
  if (shelvedScan) shelvedScan->Release();
}

void DmPipeLazy::Position(const char* key) {
  // A pending rebuild (-1) must survive a second Position; otherwise the replay restarts at the
  // first cached row.
  cacheIndex = cacheIndex < 0 ? -1 : 0;
  probedRev.Set(*revField->type->GetStr(const_cast<char*>(key) + revField->offset));
  const StrBuf& file = *fileField->type->GetStr(const_cast<char*>(key) + fileField->offset);
  if (file != probedFile) {
    probedFile.Set(file);
    cacheIndex = -1;
  }
}

void DmPipeLazy::LoadShelvedCopies(Error* e) {
  shelvedCopies = new DbArray(layout);
  char* r = layout->New();
  while (shelvedScan->Fetch(r, e)) {
    const StrBuf& dfile = *depotField->type->GetStr(r + depotField->offset);
    const StrBuf& afile = *fileField->type->GetStr(r + fileField->offset);
    // A shelved row stored under its own path is found by the map-driven shelf source instead.
    if (afile == dfile) continue;
    if (!shelvedCopies->Put(r, e)) break;
    // The index holds positions in shelvedCopies, so rows there must not be removed or reordered.
    shelvedIndex.emplace(std::string(afile.Text(), static_cast<size_t>(afile.Length())),
                         shelvedCopies->Count() - 1);
  }
  layout->Free(r);
  delete shelvedScan;
  shelvedScan = nullptr;
}

void DmPipeLazy::NewArchiveFile(Error* e) {
  MapTable one;
  // A map of the probed path alone; the join keeps just the archive map lines that concern it.
  one.Insert(probedFile, StrRef::Null(), MapFlagMap);
  delete scanMap;
  scanMap = one.Join2(LHS, archMap, LHS);
  for (int k = 0; k < sourceCount; ++k) {
    sources[k].scan->SetMap(scanMap);
    sources[k].check->SetMap(scanMap);
  }
  current = 0;
  cache->Clear();
  cacheIndex = 0;
  if (qxdebug.Level(DT_DMC) > 2) qxdebug.printf("%s counts %d\n", probedFile.Text(), scanMap->Count());

  if (shelvedScan) LoadShelvedCopies(e);
  if (!shelvedCopies) return;
  auto range = shelvedIndex.equal_range(
      std::string(probedFile.Text(), static_cast<size_t>(probedFile.Length())));
  // Copies go in whatever their revision; the replay in Fetch picks out the matching ones.
  for (auto i = range.first; i != range.second; ++i)
    if (!cache->Put(shelvedCopies->Get(i->second), e)) return;
}

bool DmPipeLazy::Matches(const char* row) const {
  return *revField->type->GetStr(const_cast<char*>(row) + revField->offset) == probedRev;
}

int DmPipeLazy::Fetch(char* r, Error* e) {
  // Nothing was positioned yet, or the row names no archive file.
  if (!probedFile.Length()) return 0;
  if (cacheIndex < 0) NewArchiveFile(e);
  if (e->Test()) return 0;
  while (cacheIndex < cache->Count()) {
    const char* row = cache->Get(cacheIndex++);
    if (Matches(row)) {
      layout->Copy(r, row);
      ++rows;
      return 1;
    }
  }
  for (; current < sourceCount; ++current) {
    Source& s = sources[current];
    while (s.check->Fetch(r, e)) {
      const StrBuf& afile = *fileField->type->GetStr(r + fileField->offset);
      // The scan map names files that may use the archive; the row's own archive path decides.
      if (afile != probedFile) continue;
      // Shelved copies of another file's archive came from the index.
      if (s.table == kDmtTabRevsh && afile != *depotField->type->GetStr(r + depotField->offset))
        continue;
      // Every row of the file is kept, the returned ones too, so that a
      // later probe of the same archive revision finds them again.
      if (!cache->Put(r, e)) return 0;
      // This row is tested right here, so the replay index moves past it; otherwise the next Fetch
      // would return it again.
      cacheIndex = cache->Count();
      if (Matches(r)) {
        ++rows;
        return 1;
      }
    }
    // After an error, current stays on this source, which has not been read to its end.
    if (e->Test()) return 0;
  }
  return 0;
}
