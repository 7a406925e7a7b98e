// DmCommandEnv: the per-connection companion of the data-manager object.
// It knows the depots and how depot paths map to archive files, keeps the
// trigger table as first read on the connection, allocates change numbers
// (locally or from a central change server), checks free disk space,
// builds the revision source across local, spec and remote depots, and
// holds the connection's named file-revision lists. Owned by the request
// handler (or a maintenance run); owns its maps, rows and lists, not the
// data-manager object or the server state. One thread.

#ifndef QX_SERVER_DM_DMCOMMANDENV_H
#define QX_SERVER_DM_DMCOMMANDENV_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "server/db/dbpipe.h"
#include "support/strbuf.h"

class DbArray;
class DbQuery;
class DbRecord;
class DiskSpace;
class DmContext;
class DmLoggable;
class DmRemoteDepotSet;
class DmServer;
class Error;
class Lbr;
class MapTable;
class StrArray;
struct DmrDepot;
struct DmrRev;

// Depot types of db.depot.
enum : int {
  kDmDepotLocal = 0,
  kDmDepotRemote = 1,
  kDmDepotSpec = 2,
  kDmDepotStream = 3,
  kDmDepotArchive = 4,
};

// Filesystems that CheckDiskSpace looks at.
enum : int {
  kDmFsRoot = 0x01,
  kDmFsJournal = 0x02,
  kDmFsLog = 0x04,
  kDmFsTemp = 0x08,
  kDmFsDepots = 0x10,
  kDmFsAll = -1,
};

// A pipe that gives nothing and owns nothing; its layout is the one it
// stands in for.
class DbPipeDummy : public DbPipe {
 public:
  explicit DbPipeDummy(const DbRecord* rows = nullptr) { layout = rows; }
  int Fetch(char*, Error*) override { return 0; }
  void Position(const char*) override {}
  void Probe(const char*) override {}
  void Release() override {}
  int PreFill(Error*) override { return 0; }
  const ErrorId* EmptyReason(int) override { return nullptr; }
};

// A row of a named revision list.
struct DmrListRow {
  StrBuf LLfile;
  int LLrev = 0;
};

// Named lists of file revisions, found by key under the server's case
// handling. The first entry exists from the start with an empty key.
class DmRevList {
 public:
  DmRevList();
  ~DmRevList();
  DmRevList(const DmRevList&) = delete;
  DmRevList& operator=(const DmRevList&) = delete;

  // The list's rows (DmrListRow), or null.
  DbArray* Find(const StrPtr& key);
  // The list of that key, made when absent.
  DbArray* Add(const StrPtr& key);
  // A list under a new random key, returned in key.
  DbArray* AddUnique(StrBuf& key);
  // By LLfile ascending and LLrev descending, keeping each file's first
  // row: the highest revision of each file.
  static void SortUnique(DbArray* rows);
  static const DbRecord* Layout();

 private:
  struct Entry {
    StrBuf key;
    DbArray* rows;
    Entry* next;
  };
  Entry* head;
};

class DmCommandEnv {
 public:
  DmCommandEnv(DmContext* dm, DmServer* server, Error* e);
  ~DmCommandEnv();
  DmCommandEnv(const DmCommandEnv&) = delete;
  DmCommandEnv& operator=(const DmCommandEnv&) = delete;

  // (Re)builds the depot maps from db.depot.
  void LoadDepots(Error* e);
  // The trigger table's rows (DmrTrigger), as it is now: kept while the
  // table is unchanged, read again once another changed it. Valid until the
  // next call.
  DbArray* Triggers(Error* e);

  // The depot whose pattern covers the path, or null.
  const DmrDepot* FindDepot(const StrPtr& depotPath);
  int DepotTypeOf(const StrPtr& depotPath);
  // A lazy copy in a local depot resolves to the depot of its archive.
  const DmrDepot* FindArchiveDepot(const DmrRev& rev);

  // A new archive object for the depot file, the caller's; null on error.
  Lbr* MapToArchive(const StrPtr& depotFile, const StrPtr& lbrRev, int lbrType, Error* e);
  // The archive path MapToArchive would use, without making the object.
  bool ArchiveFileOf(const StrPtr& depotFile, StrBuf& archive, Error* e);
  Lbr* ArchivePathOf(const DmrRev& rev, Error* e);
  // The revision's archive will soon be read through ArchivePathOf: one of
  // a remote depot may be fetched ahead. Nothing for other depots.
  void PrefetchArchive(const DmrRev& rev);
  // False, with an error naming the file, when the archive of a new depot
  // file could not be made: a name of its archive path, with the longest
  // suffix any storage kind adds, past what the file system holding the
  // depot takes. True for a file whose archive lives elsewhere.
  bool ArchiveNameFits(const StrPtr& depotFile, Error* e);
  // False, with the error, when a depot file that a mapping names may not
  // be created: a relative or null part in its path, or an archive name
  // that would not fit (ArchiveNameFits).
  bool NewMappedFileFits(const StrPtr& depotFile, Error* e);
  // Folders whose limits ArchiveNameFits holds (for tests).
  size_t NameLimitsHeld() const { return nameLimits.size(); }

  // Over a user-related table: from the authentication server when there
  // is one, else the table through the lock set. The caller's.
  DbPipe* AuthTablePipe(DbQuery* q, int table, Error* e);

  // 0 on failure.
  int NextChangeNumber(int increment, Error* e);

  void CheckDiskSpace(int flags, long long estimate, Error* e);
  void FilesystemNames(StrArray& names);
  bool FilesystemPath(const StrPtr& name, StrBuf& path, Error* e);
  bool FilesystemSpace(DiskSpace& space, const StrPtr& name, Error* e);

  // The revision source across depot kinds, keyed by "REdfile"; takes
  // over local (it may be the result itself). map (may be null) limits it.
  DbPipe* RevisionPipe(DbQuery* q, DbPipe* local, int noRemote, int localOnly, int range,
                       int dirs, MapTable* map);

  void LogEvent(DmLoggable& event);
  void RemoteStats(int kind, StrBuf& text);
  int RemoteKilled(int kind);
  void RemoteClear();

  DmRevList& Lists() { return lists; }
  // Each depot's pattern to itself (a remote depot's to its Map).
  MapTable* DepotMap() { return depotMap; }
  // Depot paths to their archive paths under the server root; the depot
  // path escaped first (DmEscapeArchivePath) when EscapesArchiveNames.
  MapTable* ArchiveMap() { return archiveMap; }
  bool EscapesArchiveNames() const { return escapeArchiveNames; }
  DbArray* Depots() { return depots; }
  const DmrDepot* SpecDepot() const { return specDepot; }
  MapTable* SpecDepotView() { return specView; }
  DmRemoteDepotSet* RemoteDepots() { return remotes; }
  DmServer* Server() { return server; }

 private:
  void FreeDepots();
  void ResolveSpaceMinimums();
  // The depot row of a depot-map line.
  const DmrDepot* DepotAt(int slot) const;
  int RemoteIndexOf(int slot) const;

  MapTable* archiveMap;
  // The root's archive names are escaped (DmEscapeArchivePath).
  bool escapeArchiveNames = false;
  MapTable* depotMap;
  DbArray* depots;
  DmRemoteDepotSet* remotes;
  const DmrDepot* specDepot;
  MapTable* specView;
  DbArray* triggers;
  // The trigger table's generation when triggers was read (0: unknown).
  uint32_t triggersGeneration = 0;
  DmRevList lists;
  DmContext* dm;
  DmServer* server;
  // What ArchiveNameFits asked the file system, once per folder while
  // no more than kNameLimitsHeld folders are held: a large add asks for
  // the same few folders, a branch of a whole tree for each of its own.
  static constexpr size_t kNameLimitsHeld = 256;
  std::map<std::string, std::pair<long, long>> nameLimits;
  std::string workingDir;
};

#endif
