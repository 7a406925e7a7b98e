// DmPipeLazy: positioned at a revision row, it returns the revisions of
// db.rev that share that row's archive revision (REafile, REarev): the
// file's own and those of lazy copies, found through the archive map. The
// revisions of one archive file are read once and kept for further probes
// of the same file. Owns its input chain, maps and cache. One thread.

#ifndef QX_SERVER_DM_DMPIPELAZY_H
#define QX_SERVER_DM_DMPIPELAZY_H

#include "server/db/dbpipe.h"
#include "support/maptable.h"
#include "support/strbuf.h"

class DbPipeMapCheck;
class DbPipeMapScan;
class DmContext;

class DmPipeLazy : public DbPipeThru {
 public:
  // Requires: built before q is locked (it reads the archive map under a
  // lock set of its own); db.rev is requested from q.
  DmPipeLazy(DbQuery* q, DmContext* dm, Error* e);
  ~DmPipeLazy() override;
  int Fetch(char* record, Error* e) override;
  // key: a row of db.rev.
  void Position(const char* key) override;

 private:
  void NewArchiveFile();

  MapTable* archMap;
  DbArray* cache;
  MapTable* scanMap;
  DbPipeMapScan* scan;
  DbPipeMapCheck* check;
  int cacheIndex;  // -1: rebuild for a new archive file
  StrBuf probedFile;
  StrBuf probedRev;
  const DbField* fileField;
  const DbField* revField;
};

#endif
