// Remote depots: depots of this server whose files live on another server.
// DmRemoteDepots is one command's table of them, sharing one connection per
// address; DmRemoteLbr fetches one remote revision (into memory, or past a
// limit a temporary file);
// DmRemotePipe reads rows of the remote's table through the connection.
// The table owns the connections it created; archives and pipes borrow
// theirs. One command, one thread.

#ifndef QX_SERVER_LBR_DMREMOTEDEPOTS_H
#define QX_SERVER_LBR_DMREMOTEDEPOTS_H

#include <vector>

#include "server/db/dbpipe.h"
#include "server/dm/dmexternal.h"
#include "server/lbr/dmremote.h"
#include "server/lbr/lbr.h"
#include "support/strbuf.h"

class DbArray;
class DbRecordDb;
class DbSchema;
class DmRemoteServer;
class FileSys;
class MapTable;
struct DbTableInfo;

class DmRemoteDepots : public DmRemoteDepotSet {
 public:
  DmRemoteDepots(int capacity, int unicode, DmServer* settings);
  ~DmRemoteDepots() override;

  // Depots of one address (compared byte for byte) share its connection.
  void Add(const StrPtr& depot, const StrPtr& address) override;
  Lbr* NewLbr(int index, const StrPtr& kind, const StrPtr& file, const StrPtr& rev) override;
  void Prefetch(int index, const StrPtr& kind, const StrPtr& file, const StrPtr& rev) override;
  DbPipe* NewPipe(int index, int range, int dirs, const MapTable* map,
                  const DbRecord* layout) override;
  // Over the connections the table owns, so a shared one counts once.
  void Stats(int level, StrBuf& text) override;
  int Killed(int level) override;
  void Reset() override;

  int Count() const { return static_cast<int>(entries.size()); }
  DmRemoteServer* Server(int index) { return entries[index].server; }

 private:
  struct Entry {
    int owner;
    StrBuf address;
    DmRemoteServer* server;
  };
  std::vector<Entry> entries;
  int unicode;
  DmServer* settings;
};

class DmRemoteLbr : public Lbr {
 public:
  DmRemoteLbr(DmRemoteServer* server, const StrPtr& kind, const StrPtr& file, const StrPtr& rev);
  ~DmRemoteLbr() override;

  // Reading fetches the revision; writing is refused with nothing sent.
  void Open(int mode, Error* e) override;
  void Write(const char*, int, Error*) override {}
  int Read(char* buf, int len, Error* e) override;
  void Close(Error* e) override;
  void Checkin(Error*) override {}
  void Delete(Error* e) override;

  const StrPtr& Path() const { return file; }
  const StrPtr& Rev() const { return lbrRev; }

 private:
  StrBuf kind;
  DmRemoteServer* server;
  DmFetchSink fetched;
};

class DmRemotePipe : public DbPipe {
 public:
  // map (may be null) is copied.
  DmRemotePipe(DmRemoteServer* server, const DbTableInfo* table, int range, int dirs,
               const MapTable* map);
  ~DmRemotePipe() override;

  int Fetch(char* record, Error* e) override;
  void Position(const char* key) override;
  void Release() override {}
  int PreFill(Error*) override { return 0; }
  const ErrorId* EmptyReason(int wanted) override;

 private:
  int Query(Error* e);
  // One query for every row of a map of several lines: true when the
  // remote answered them all, and the scan's positions need no more.
  bool QueryWhole(Error* e);
  // Keeps the remote's refusal of the last query as the empty reason.
  void NoteRefusal();

  DmRemoteServer* server;
  const DbTableInfo* table;
  DbRecord firstKey;  // the first key column alone
  int next;
  int positioned;
  char* startKey;
  DbArray* buffer;
  int valid;
  int range;
  int dirs;
  MapTable* map;
  int wholeTried = 0;
  int whole = 0;  // the buffer holds every row of the map
  // A query the remote answered with no row the user may read.
  const ErrorId* refusal = nullptr;
};

#endif
