// DmRemoteRows: the serving side of a remote depot's row query. Collects,
// under one read lock set, every row of the asked table from the start key
// while its first key column keeps the start key's as a prefix; revision
// rows only where the requester's protections and the remote map reach
// (noting those it may list but not read), user rows without their
// secrets. Owns the rows, records and pipes. One request, one thread.

#ifndef QX_SERVER_LBR_DMREMOTEROWS_H
#define QX_SERVER_LBR_DMREMOTEROWS_H

#include "support/strbuf.h"

class DbArray;
class DbPipe;
class DbSchema;
class DmFileMapper;
class Error;
class MapTable;

class DmRemoteRows {
 public:
  DmRemoteRows();
  ~DmRemoteRows();
  DmRemoteRows(const DmRemoteRows&) = delete;
  DmRemoteRows& operator=(const DmRemoteRows&) = delete;

  // version, map and func may be null; map is the remote map (its lines
  // both sides equal), func "dirs" for one row per subdirectory.
  void Open(DmFileMapper* mapper, const StrPtr& table, const StrPtr& startKey,
            const StrPtr* version, int range, MapTable* map, const StrPtr* func, Error* e);
  // The next row packed in the wire version; false after the last.
  bool Next(StrBuf& out);
  // The schema version the rows are packed in.
  int Version() const { return version; }
  // No revision row was collected, and some in the asked range were left
  // out only because the requester may list them but not read them.
  bool Refused() const;

 private:
  int next;
  DbArray* rows;
  DbPipe* pipe;
  MapTable* dirsMap;
  MapTable* scanMap;
  int version;
  DbSchema* wire;
  bool refused;
};

#endif
