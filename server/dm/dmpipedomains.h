// Stages that run one query for every label or every client: for each
// domain of the type, the rows of its label or client files that the
// file-argument mapping selects (for a client: through the client's view),
// one domain after another. Each stage owns its pipes, rows and the
// per-client mapping; the file-argument mapping and the data-manager
// object stay the caller's and must outlive it. One thread.

#ifndef QX_SERVER_DM_DMPIPEDOMAINS_H
#define QX_SERVER_DM_DMPIPEDOMAINS_H

#include "server/db/dbpipe.h"
#include "server/dm/dmrows.h"
#include "support/maptable.h"

class DbPipeMapCheck;
class DbPipeMapScan;
class DmContext;
class DmFileMapper;

// Rows of db.label of every label, by label.
class DmPipeAllLabels : public DbPipeThru {
 public:
  // Requests db.domain, db.view and db.label from q.
  DmPipeAllLabels(DbQuery* q, DmContext* dm, MapTable* fileMap);
  // The data-manager object of the command's mapper.
  DmPipeAllLabels(DbQuery* q, DmFileMapper* fm, MapTable* fileMap);
  ~DmPipeAllLabels() override;
  int Fetch(char* record, Error* e) override;
  int PreFill(Error* e) override;

 private:
  DmContext* dm;
  DbPipe* domains;
  DbPipeMapScan* scan;
  DbPipeMapCheck* check;
  int started;
  MapTable* fileMap;
  DmrDomain keyRow;
  DmrDomain current;
};

// Rows of the have table or db.working of every client, by client. Over
// db.working only clients that hold lock rows of the mapped files are
// visited (with lockedOnly, only those with files locked).
class DmPipeAllClients : public DbPipeThru {
 public:
  // table: the have table in use or db.working. Requests db.domain, the
  // view table in use, the table and, for db.working, db.locks from q.
  DmPipeAllClients(DbQuery* q, DmContext* dm, int table, MapTable* fileMap, int lockedOnly);
  DmPipeAllClients(DbQuery* q, DmFileMapper* fm, int table, MapTable* fileMap, int lockedOnly);
  ~DmPipeAllClients() override;
  int Fetch(char* record, Error* e) override;
  int PreFill(Error* e) override;

 private:
  DmContext* dm;
  DbPipe* domains;
  DbPipeMapScan* scan;
  DbPipeMapCheck* check;
  int started;
  MapTable* joined;
  MapTable* fileMap;
  DmrDomain keyRow;
  DmrDomain current;
  DmrLocks lockKey;
};

#endif
