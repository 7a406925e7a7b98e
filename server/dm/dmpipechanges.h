// Pipe stages over changes and integration history: the joins that follow
// integration records from target revisions to their source revisions
// (and so the closure over integration sources), the range join of rows
// that name a source revision range, and the stage that keeps changes
// touching files of a mapping. Each stage owns its inputs; mappings and
// probe pipes named "not owned" stay the caller's. One thread.

#ifndef QX_SERVER_DM_DMPIPECHANGES_H
#define QX_SERVER_DM_DMPIPECHANGES_H

#include "server/db/dbpipejoin.h"
#include "support/maptable.h"

class DbKeepAlive;
class DbPipeMapCheck;
class DbPipeMapScan;
class DbPipeProbe;
class DbQuery;
class DmFileMapper;

// Revisions (first) joined with db.integed on "REdfile/INtfile": the
// integration records through which content came into each revision.
class DmPipeChanges1 : public DbPipeJoin {
 public:
  DmPipeChanges1(DbPipe* revisions, DbPipe* integed, const char* keySpec);
  int Fetch(char* record, Error* e) override;

 private:
  const DbField* revField;
  const DbField* howField;
  const DbField* endTargetField;
};

// Integration records (first) joined with db.rev on "INffile/REdfile":
// the source revisions inside each record's range.
class DmPipeChanges2 : public DbPipeJoin {
 public:
  DmPipeChanges2(DbPipe* integs, DbPipe* revisions, const char* keySpec);
  int Fetch(char* record, Error* e) override;

 private:
  const DbField* startField;
  const DbField* endField;
  const DbField* revField;
};

// Rows naming a source range (RSsfrev, RSefrev) and an action (first)
// joined with the source's revisions (kind 0): the revisions inside each
// range. A range whose first row deletes its file keeps its end revision
// only when the probe pipe, probed with that row, yields a row that does
// not delete; otherwise none of that range's revisions is returned.
class DmPipeChanges3 : public DbPipeJoin {
 public:
  // Requires: probe outlives the stage; the caller frees it with the chain.
  DmPipeChanges3(DbPipe* first, DbPipe* second, DbPipe* probe, const char* keySpec);
  ~DmPipeChanges3() override;
  int Fetch(char* record, Error* e) override;

 private:
  DbPipe* probe;
  int skippedDeletion;
  const DbField* startField;
  const DbField* endField;
  const DbField* actionField;
  const DbField* revField;
  const DbField* probeAction;
  const DbRecord* firstLayout;
  char* probeRow;
  char* skippedRow;  // the first row whose range ended in a deletion
};

// Changes (rows of db.change) that touched at least one file of the
// mapping, found through db.revcx and rejected by their root first.
class DmPipeChanges4 : public DbPipeThru {
 public:
  // Requires: mapping outlives the stage; revcx is a pipe over db.revcx.
  DmPipeChanges4(DbPipe* changes, DbPipe* revcx, MapTable* mapping);
  ~DmPipeChanges4() override;
  int Fetch(char* record, Error* e) override;

 private:
  DbPipe* changeInput;
  DbPipeMapScan* scan;
  DbPipeProbe* revcxProbe;
  DbPipeMapCheck* check;
  MapTable* mapping;
  MapTable* narrowed;
  const DbField* rootField;
  char* revcxRow;
};

// The revisions of the input and every revision that reached them through
// integrations, transitively, each once, ordered by "REdfile,RErev=d".
// projection (may be null) names the revision columns to carry; the
// revision pipe's tables and db.integed and db.rev are requested from q.
DbPipe* DmPipeIntegSources(DbPipe* revisions, DbQuery* q, const char* projection,
                           DbKeepAlive* keepAlive);

// The changes that touched the mapper's files (and, withIntegrations, the
// changes of the revisions their content came from): distinct change
// numbers ("REchange"), newest first. The tables are requested from q.
DbPipe* DmPipeChangesOfFiles(DbQuery* q, DmFileMapper* fm, int withIntegrations);

#endif
