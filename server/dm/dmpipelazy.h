// DmPipeLazy: positioned at a revision row, it returns the revisions that
// share that row's archive revision (REafile, REarev): the file's own and
// those of lazy copies, found through the archive map. Unless asked for
// db.rev alone it also returns the shelved (db.revsh), spec depot
// (db.revsx) and archived (db.revbx) revisions that use it, so that a
// count of the rows tells whether anything else still needs the archive.
// The revisions of one archive file are read once and kept for further
// probes of the same file. Owns its input chains, maps and caches. One
// thread.

#ifndef QX_SERVER_DM_DMPIPELAZY_H
#define QX_SERVER_DM_DMPIPELAZY_H

#include <string>
#include <unordered_map>

#include "server/db/dbpipe.h"
#include "support/maptable.h"
#include "support/strbuf.h"

class DbPipeMapCheck;
class DbPipeMapScan;
class DmContext;

// The tables DmPipeLazy reads.
enum : int {
  kDmLazyRev = 0x1,       // db.rev
  kDmLazyShelved = 0x2,   // db.revsh
  kDmLazySpec = 0x4,      // db.revsx
  kDmLazyArchived = 0x8,  // db.revbx
  kDmLazyAll = 0xf,
};

class DmPipeLazy : public DbPipeThru {
 public:
  // Requires: built before q is locked (it reads the archive map under a
  // lock set of its own); the tables are requested from q for reading.
  DmPipeLazy(DbQuery* q, DmContext* dm, Error* e, int tables = kDmLazyAll);
  ~DmPipeLazy() override;
  int Fetch(char* record, Error* e) override;
  // key: a row of db.rev.
  void Position(const char* key) override;
  void Release() override;

 private:
  enum { kSources = 4 };
  struct Source {
    DbPipeMapScan* scan = nullptr;
    DbPipeMapCheck* check = nullptr;  // the chain's top, owned
    int table = 0;
  };

  void NewArchiveFile(Error* e);
  // Shelved revisions whose archive is another file's, indexed by archive
  // file; shelves record no archive map lines, so these are read once.
  void LoadShelvedCopies(Error* e);
  bool Matches(const char* row) const;

  MapTable* archMap;
  DbArray* cache;
  MapTable* scanMap;
  Source sources[kSources];
  int sourceCount;
  int current;     // the source being read
  int cacheIndex;  // -1: rebuild for a new archive file
  StrBuf probedFile;
  StrBuf probedRev;
  const DbField* fileField;
  const DbField* revField;
  const DbField* depotField;
  DbPipe* shelvedScan;  // owned; null when shelves are not read
  DbArray* shelvedCopies;
  std::unordered_multimap<std::string, int> shelvedIndex;
};

#endif
