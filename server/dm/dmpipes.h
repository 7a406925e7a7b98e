// Pipe builders that start a file-argument query: a client's have rows,
// opened files and pending resolves limited by a file-argument mapper, and
// the revision pipe with the mapper's revision limits applied. Each builder
// returns a new chain, the caller's; the mapper's maps and limits stay the
// mapper's and must outlive the chain. Tables are opened through the given
// lock set, which the caller locks before the first Fetch. One thread.

#ifndef QX_SERVER_DM_DMPIPES_H
#define QX_SERVER_DM_DMPIPES_H

#include "server/db/dbpipefilter.h"
#include "server/db/dbpipemap.h"

class DbPipe;
class DbQuery;
class DmFileMapper;
class DmLimitRev;
class MapTable;
struct ErrorId;

// Flags of DmPipeRevisions.
enum : int {
  kDmRevNoRemote = 0x1,      // handed to the per-depot revision sources
  kDmRevLocalOnly = 0x2,     // likewise
  kDmRevNoAccess = 0x4,      // no check against the access map
  kDmRevNoFinalCheck = 0x8,  // no final check against the mapping
  kDmRevHiddenMissing = 0x10,  // files the access map hides are reported as missing
  kDmRevRemoteRange = 0x100, // handed to the per-depot revision sources
  kDmRevReleasePerRow = 0x1000,  // with head mode 3: db.rev unlocked per row
};

// Head modes of DmPipeRevisions.
enum : int {
  kDmHeadAll = 0,       // every revision, with the limits
  kDmHeadWithDeleted = 1,
  kDmHeadExisting = 2,
  kDmHeadRaw = 3,       // every revision, no limit processing
};

// Keeps a row when its depot path lies in the left side of the limit map
// or its client path in the right side of the client map.
class DmPipeSync : public DbPipeSelector {
 public:
  // Requires: both columns are path columns of the layout.
  DmPipeSync(const DbRecord* layout, const char* depotField, const char* clientField,
             MapTable* limitMap, MapTable* clientMap);
  int Select(const char* record) override;

 private:
  const DbField* depotField;
  const DbField* clientField;
  MapTable* limitMap;
  MapTable* clientMap;
};

// The access check of a revision pipe over "REdfile". It owns the joined
// mapping it may check against instead of the access map.
class DmPipeAccess : public DbPipeMapCheck {
 public:
  // joined (owned, may be null) is used when it is the narrower filter;
  // access (the mapper's) gives the reason for the rows either refuses.
  // With hiddenMissing, rows the map drops leave the empty reason of rows
  // that were never there.
  DmPipeAccess(DbPipe* in, MapTable* access, MapTable* joined, bool hiddenMissing = false);
  ~DmPipeAccess() override;
  const ErrorId* EmptyReason(int wanted) override;

 private:
  MapTable* access;
  MapTable* joined;
  bool hiddenMissing;
};

// Mode 0: depot column checked against the limit and access maps; 1: rows
// the sync selector keeps; 2: depot column checked against the limit map.
DbPipe* DmPipeMappedFiles(DbPipe* in, DmFileMapper* fm, int mode, const ErrorId* empty,
                          const char* clientField, const char* depotField);
DbPipe* DmPipeHave(DbQuery* q, DmFileMapper* fm, int mode);
DbPipe* DmPipeWorking(DbQuery* q, DmFileMapper* fm, int mode);
DbPipe* DmPipeResolves(DbQuery* q, DmFileMapper* fm);

// map (may be null) limits the files; limitsOf supplies the revision limits.
DbPipe* DmPipeRevisions(DbQuery* q, DmFileMapper* fm, DmFileMapper* limitsOf, MapTable* map,
                        int flags, int headMode);
DbPipe* DmPipeRevisionsOf(DbQuery* q, DmFileMapper* fm, DmLimitRev* limits, MapTable* map,
                          MapTable* map2, int flags, int headMode);
DbPipe* DmPipeRevLimits(DbPipe* in, DbQuery* q, DmFileMapper* fm, DmLimitRev* limits,
                        MapTable* map, int headMode);
// Narrows a revision pipe to the revisions of the change limits through
// the change index; returns in unchanged when no limit can use it.
DbPipe* DmPipeChangeLimit(DbPipe* in, DbQuery* q, DmLimitRev* limits, MapTable* map);

#endif
