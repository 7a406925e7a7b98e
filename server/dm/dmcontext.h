// DmContext: the data-manager object, a connection's (or maintenance run's)
// one gateway to the database. It owns the table set, the optional journal
// file and the queued logger entries; every table operation of the data
// manager is a method that locks what it needs for its own duration, so
// the object holds no lock between calls. One thread.

#ifndef QX_SERVER_DM_DMCONTEXT_H
#define QX_SERVER_DM_DMCONTEXT_H

#include <vector>

#include "server/dm/dmrows.h"
#include "support/strbuf.h"

class DbArray;
class DbCursor;
class DbJournalFile;
class DbQuery;
class DbTable;
class DbTables;
class Error;
class HostMatch;
class MapTable;
struct DbTableInfo;

class DmContext {
 public:
  // Option bits.
  enum { OptReplica = 1 };

  explicit DmContext(DbTableInfo* descriptors);
  ~DmContext();
  DmContext(const DmContext&) = delete;
  DmContext& operator=(const DmContext&) = delete;

  // Any nonzero word of the server's replica flags turns replica mode on.
  DmContext& SetReplicaMode(int flags);
  int Options() const { return options; }
  bool IsReplica() const { return options & OptReplica; }

  void SetHaveTable(int table) { haveTable = table; }
  int HaveTable() const { return haveTable; }
  void SetViewTable(int table) { viewTable = table; }
  int ViewTable() const { return viewTable; }

  // A null path leaves the object unjournalled. The journal is installed
  // even when it fails to open: the caller then runs no command.
  void OpenJournal(const StrPtr* path, Error* e);
  // A table-set error, else the journal pushed to its file.
  void Flush(Error* e);

  DbTables* Tables() { return tables; }
  DbJournalFile* Journal() { return journal; }

  // Logger entries, written by WriteLogger at the end of each command.
  void LogKey(const StrPtr& kind, const StrPtr& name);
  void LogJob(const DmrJob& job);
  void LogChange(int change);
  int QueuedLogEntries() const;
  void WriteLogger(Error* e);
  void ClearLogger(Error* e);

  // Group membership rows and protection lines. Arrays hold rows of the
  // table's layout (DmrGroup, DmrProtect) and stay the caller's.
  int GetGroupRow(DmrGroup& row, Error* e);
  int GetGroupRow(const StrPtr& member, const StrPtr& group, DmrGroup& row, Error* e);
  void PutGroup(DbArray& oldRows, DbArray& newRows, Error* e);
  void GetProtections(DbArray& out, Error* e);
  // Renumbers the rows 0..n-1 and writes from the first changed line on;
  // 1 when the stored table changed.
  int PutProtections(DbArray& rows, Error* e);
  // groupKind: whether name is a group; groups: the user's group rows.
  static int ProtectLineApplies(const DmrProtect& line, const StrPtr& name, int groupKind,
                                const DbArray* groups);
  // Whether the line's host holds the client address (host: its matcher).
  // A host that cannot be read matches no address, but an exclusion with
  // one, saved before such hosts were refused, excludes every address.
  static bool ProtectHostApplies(const DmrProtect& line, const StrPtr& address,
                                 const HostMatch& host);
  // The lines for this user and client address, then the extra rows
  // (moved, leaving extra empty); refuses a user no line admits.
  void CheckProtections(DbArray& out, const StrPtr& address, const StrPtr& user,
                        const DbArray* groups, DbArray* extra, Error* e);

  // Domains (db.domain) and depots (db.depot). Getter modes: 0 the name
  // may be new, 1 the row must exist, 2 it must exist and is being used
  // (for domains: refresh its access time).
  int GetDomain(char type, const StrPtr& name, DmrDomain& row, int mode, Error* e);
  int PutDomain(DmrDomain& row, int force, Error* e);
  void DeleteDomain(const DmrDomain& row, Error* e);
  int TouchClientOrLabel(const StrPtr& name, DmrDomain& row, Error* e);
  void TouchDomainUpdate(const StrPtr& name, Error* e);
  int GetDepot(const StrPtr& name, DmrDepot& row, int mode, Error* e);
  int PutDepot(const DmrDepot& row, Error* e);
  void DeleteDepot(const DmrDepot& row, Error* e);
  // Every depot row, the caller's to delete; null when locking failed.
  DbArray* GetAllDepots(Error* e);

  // Groups, users, reviews and servers. Arrays hold rows of the table's
  // layout and stay the caller's.
  // Every group the name belongs to, through nested groups too: each
  // (member, group) row once, in key order.
  void GetUserGroups(const StrPtr& name, int isGroup, DbArray& rows, Error* e);
  void GetGroupRows(const StrPtr& group, DbArray& rows, Error* e);
  int GetUser(const StrPtr& name, DmrUser& row, Error* e);
  // Stamps the access time of the command's user, creating the user where
  // allowed; protections: the user's protection rows (DmrProtect), or null.
  void TouchUser(DmrUser& row, const StrPtr& host, const DbArray* protections,
                 int createAllowed, Error* e);
  int PutUser(DmrUser& row, int force, int keepAuth, Error* e);
  static void SetUserDefaults(DmrUser& row, const StrPtr& host);
  void DeleteUser(const DmrUser& row, Error* e);
  void GetReviews(const StrPtr& user, DbArray& rows, Error* e);
  int PutReviews(const StrPtr& user, DbArray& rows, Error* e);
  void DeleteReviews(const StrPtr& user, Error* e);
  static void CheckReviewPaths(const StrPtr& prefix, const DbArray& rows, Error* e);
  int GetServer(const StrPtr& id, DmrServer& row, int mode, Error* e);
  int PutServer(const DmrServer& row, Error* e);
  void DeleteServer(const DmrServer& row, Error* e);

  // Counters (db.counters, or db.nameval with nameval set) and the
  // configurables of db.config; a few counters live in db.config.
  static int IsConfigCounter(const StrPtr& name, int nameval);
  static int IsProtectedCounter(const StrPtr& name, int nameval);
  void SetCounter(const StrPtr& name, const StrPtr& value, int force, int nameval, Error* e);
  void SetCounterInt(const StrPtr& name, int value, int force, int nameval, Error* e);
  void GetCounter(const StrPtr& name, StrBuf& value, int nameval, Error* e);
  int GetCounterInt(const StrPtr& name, int nameval, Error* e);
  // expected: a number allocated earlier and now confirmed, or 0.
  int NextCounter(const StrPtr& name, int expected, Error* e);
  void DeleteCounter(const StrPtr& name, int force, int nameval, Error* e);
  void JournalCounter(const StrPtr& name, Error* e);

  static int IsKnownConfig(const StrPtr& var);
  void SetConfig(const StrPtr& server, const StrPtr& var, const StrPtr& value, Error* e);
  // fallback: try server "any" next; a value found nowhere then reads "0".
  int GetConfig(const StrPtr& server, const StrPtr& var, StrBuf& value, int fallback, Error* e);
  void UnsetConfig(const StrPtr& server, const StrPtr& var, Error* e);
  // config: db.config, locked for writing by the caller.
  void BumpConfigVersion(const StrPtr& server, DbTable* config, Error* e);
  DbTable* LockConfigRow(DbQuery& q, const StrPtr& server, const StrPtr& var, DmrConfig& row,
                         Error* e);

  // Changes (db.change, the pending index db.changex) and their
  // descriptions (db.desc). Reads return 1 when found.
  int GetDesc(DmrDesc& desc, Error* e);
  int GetChange(int change, DmrChange& row, Error* e);
  // Also finds a change renumbered at submit by its original number.
  int GetChangeChecked(int change, DmrChange& row, Error* e);
  void PutChange(DmrChange& row, DmrDesc& desc, Error* e);
  void DeleteChange(const DmrChange& row, Error* e);
  void CommitChange(int change, int newChange, int date, const StrPtr& root, Error* e);
  void SetChangeRoot(int change, const StrPtr& root, Error* e);
  // 0 refused, 1 pending, 2 pending with shelved files.
  int GetOwnPendingChange(int change, const StrPtr& client, const StrPtr& user, Error* e);
  // 0 unknown or submitted, 1 pending, 2 pending with shelved files.
  int ChangeState(int change, Error* e);
  void SetChangeShelved(int change, int clear, Error* e);

  // Streams (db.stream) and their path sets (db.template), one version per
  // "change" counter value. Arrays hold rows of the table's layout
  // (DmrTemplate, DmrView) and stay the caller's; mappings returned are the
  // caller's to delete. Hierarchy walks give up after 1000 steps.
  int GetStream(const StrPtr& name, DmrStream& row, int mode, Error* e);
  // Follows virtual streams up to the first real one.
  int GetNonVirtualStream(const StrPtr& name, DmrStream& row, Error* e);
  // Keeps the stored status fields unless the type changed; 0 when an
  // equal spec is stored and force is not set.
  int PutStream(DmrStream& row, int force, Error* e);
  void DeleteStream(const DmrStream& row, Error* e);
  static int IsDepotSyntax(const StrPtr& path, int full);
  // 1 when a path line failed its checks; depots: the accessible depots.
  int CheckStreamPaths(DbArray& rows, MapTable& depots, Error* e);
  // Refuses a parent whose hierarchy is broken or contains stream.
  void CheckStreamParent(const StrPtr& stream, const StrPtr& parent, Error* e);
  // The version in force at change (0: the newest).
  void GetStreamPaths(const StrPtr& stream, DbArray& rows, int change, Error* e);
  void PutStreamPaths(const StrPtr& stream, const StrPtr& parent, int type, DbArray& rows,
                      Error* e);
  int StreamPathsChanged(const StrPtr& stream, const StrPtr& parent, int type, DbArray& rows,
                         Error* e);
  void DeleteStreamPaths(const StrPtr& stream, Error* e);
  // The client's stored view when no stream of the hierarchy changed its
  // paths since date; null without a date.
  MapTable* GetCachedStreamView(const StrPtr& client, const StrPtr& stream, const int* date,
                                Error* e);
  // streamSpec: //depot/name or //depot/name@change. Only a view of the
  // newest paths generated with a date is compared, stored and stamped.
  MapTable* GenerateClientView(const StrPtr& client, const StrPtr& streamSpec, const int* date,
                               int change, int& changed, Error* e);
  MapTable* GetClientStreamView(const StrPtr& client, const StrPtr& streamSpec, const int* date,
                                Error* e);
  int UpdateClientStreamView(const StrPtr& client, const StrPtr& streamSpec, const int* date,
                             Error* e);
  // parent: replaces the stream's own parent, or null; option goes to the
  // builder.
  MapTable* GenerateStreamView(const StrPtr& stream, const StrPtr* parent, int option, Error* e);
  // A stored view with an empty stream, else the generated one, as rows.
  void GetDomainViewRows(char type, const StrPtr& name, const StrPtr& stream,
                         const StrPtr* parent, const int* date, int changeOrOption,
                         DbArray& rows, Error* e);
  // Integration status fields.
  void SetStreamChange(const StrPtr& stream, int change, Error* e);
  void ResetStreamStatus(const StrPtr& stream, int alsoHigh, Error* e);
  // Dropped when the stored row's STchange differs from row's.
  void PutStreamStatus(const DmrStream& row, Error* e);

  // Database upgrades. CheckUpgrade: whether the stored level is below
  // this server's (an error as well when the database is large or ahead).
  bool CheckUpgrade(Error* e);
  // Every step from the stored level on; quiet prints and journals nothing.
  void Upgrade(int quiet, Error* e);
  // One step by name, leaving the level alone; an unknown name lists them.
  void RunUpgradeStep(const StrPtr& name, Error* e);
  // Deletes every row of the table.
  void ClearTable(int table, Error* e);

  // Opened files (db.working) and their lock rows (db.locks), always
  // written and deleted together; shelved opened files (db.workingx);
  // pending resolves (db.resolve, shelved ones in db.resolvex).
  void PutWorking(const DmrWorking& row, Error* e);
  void PutWorkingLocked(DmrWorking& row, Error* e);
  void PutWorkingUnlocked(DmrWorking& row, Error* e);
  // Refuses a row whose stored copy went missing or was reopened, retyped
  // or re-actioned meanwhile.
  void PutWorkingIfUnaltered(const DmrWorking& row, Error* e);
  // Whether the row's file is exclusive (+l: the row's type, or its live
  // head's) and another workspace has it open (its lock row in *holder).
  // Requires: db.revhx is locked in q, and db.locks and db.working for
  // writing until the row is put, so that the look and the open are one
  // step and two opening the file at once do not both hold it.
  bool ExclusiveElsewhere(DbQuery& q, const DmrWorking& row, DmrLocks* holder, Error* e);
  // The lock rows of a depot file, in key order. Requires: db.locks is
  // locked in the caller's query. A cursor of it may be given, to be moved
  // from file to file.
  static std::vector<DmrLocks> LocksOf(DbTable* locks, const StrPtr& dfile, Error* e);
  static std::vector<DmrLocks> LocksOf(DbCursor& locks, const StrPtr& dfile, Error* e);
  // Also removes the file's pending resolves and, with shelvedResolves,
  // the client's shelved resolves of shelf sources.
  void DeleteWorking(const DmrWorking& row, int shelvedResolves, Error* e);
  // For a pending resolve from a shelf, the shelf's rows that track its
  // target's workspace: the shelf's owner may remove it once they are gone.
  // Requires: db.resolvex is locked for writing in q.
  void DeleteShelfTracking(DbQuery& q, const DmrResolve& r, Error* e);
  void PutWorkingX(const DmrWorking& row, Error* e);
  // keep: shelved resolves with no end revision stay.
  void DeleteWorkingX(const DmrWorking& row, int keep, Error* e);
  // A row with end revision 0 is not written.
  void PutResolve(const DmrResolve& row, Error* e);
  void PutResolveX(const DmrResolve& row, Error* e);
  void DeleteResolve(const DmrResolve& row, Error* e);
  void DeleteResolveX(const DmrResolve& row, Error* e);
  // Writes row, first making the how codes of the target's other pending
  // resolves agree with it; force: the client's "force" word, or null.
  void MergeResolve(DmrResolve& row, const char* force, Error* e);
  // "moved from" resolves of the file become "branch from".
  void ResolveMovedToBranch(const DmrWorking& row, Error* e);
  // Moves the file's pending resolves to target; merge (may be null) is
  // the resolve the move itself records.
  void RetargetResolves(const DmrWorking& row, const StrPtr& target, int dropMoved,
                        int dropSelf, const DmrResolve* merge, Error* e);

  // Views in the view table in use (ViewTable()). Arrays hold rows of the
  // view layout (DmrView) and stay the caller's; a view read back as rows
  // comes in its stored order.
  // The caller's to delete; null on error, empty for an unknown name.
  MapTable* GetView(const StrPtr& name, Error* e);
  // With newName, the client side moves from //name/... to //newName/...
  // and havemap lines are left out.
  void GetViewRows(const StrPtr& name, const StrPtr* newName, DbArray& rows, Error* e);
  static void MapToViewRows(MapTable& map, DbArray& rows);
  // 1 when the stored view is not rows followed only by havemap rows;
  // those havemap rows are appended to havemaps when it is given.
  int ViewChanged(const StrPtr& name, DbArray& rows, DbArray* havemaps, Error* e);
  // Renumbers rows 0..n-1 and drops stored rows from n on.
  void PutView(const StrPtr& name, DbArray& rows, Error* e);
  void DeleteView(const StrPtr& name, Error* e);
  void DeleteHaveMaps(const StrPtr& name, Error* e);
  // Adds a havemap line for every have and opened-file row under the
  // client side of view.
  void BuildHaveMaps(MapTable& view, MapTable& out, Error* e);
  // Lines a user submits must lie in allowed (the depot side only with
  // depotSideOnly) and be well formed.
  static void CheckViewRows(MapTable& allowed, int depotSideOnly, DbArray& rows, Error* e);

  // Revisions and their indexes: db.revhx holds the head of each file whose
  // head lives, db.revdx of each whose head is deleted, db.revcx every
  // revision by change. Rows passed by pointer may be rewritten.
  // Submits one revision; with an opened file (and its lock row, derived
  // from it when null) that file is closed, or with reopen left open for
  // edit at the new revision in the default change.
  void SubmitRev(DmrWorking* working, DmrLocks* lock, DmrRev& rev, int reopen, Error* e);
  // Rewrites a stored revision (the head index too when it is the head);
  // with specDepot the row is a spec depot revision in db.revsx.
  void PutRev(const DmrRev& rev, int specDepot, Error* e);
  // Marks the revision purged; the head indexes keep their rows.
  void PurgeRev(DmrRev& rev, Error* e);
  // Reads by REdfile and RErev; the caller tests the row.
  void GetRev(DmrRev& rev, Error* e);
  void PutRevPx(const DmrRev& rev, Error* e);
  void DeleteRevPx(const DmrRev& rev, Error* e);
  void PutRevSh(const DmrRev& rev, Error* e);
  void DeleteRevSh(const DmrRev& rev, Error* e);
  void PutInteged(const DmrInteged& row, Error* e);
  // The next spec depot revision of depotFile, written to db.revsx and
  // returned in rev; digest (null: zeros) and size describe the spec text.
  // 0 when nothing was written: an error, or a delete of a spec whose
  // latest revision is already deleted (or that has none).
  int NextSpecRev(int action, const StrPtr& depotFile, const StrPtr& archiveFile, DmrRev& rev,
                  const unsigned char* digest, long long size, Error* e);
  // A deleting action removes the row, any other writes it.
  void UpdateHave(int action, const DmrHave& row, Error* e);
  // The same under held, a lock set the caller holds with the have table
  // locked for writing: a batch of rows pays for one lock set.
  void UpdateHave(int action, const DmrHave& row, DbQuery& held, Error* e);
  void UpdateLabel(int action, const DmrLabel& row, Error* e);

  // Jobs (db.job), their body texts (db.bodtext, arrays of DmrBodText in
  // attribute order, the caller's) and the word index of those texts
  // (db.ixtext); descriptions of the older layout (db.jobdesc); fixes
  // (db.fix by job, db.fixrev by change). Job and fix writers queue logger
  // entries. GetJob modes: 0 the job may be new, 1 it must exist, 2 it must
  // exist and the message says how to create it.
  int GetJob(const StrPtr& name, DmrJob& row, int mode, Error* e);
  // Without force a stored row of the same user and status is left alone
  // (0); 1 when written.
  int PutJob(DmrJob& row, int force, Error* e);
  void DeleteJob(const DmrJob& row, Error* e);
  void GetJobText(const StrPtr& name, DbArray& rows, Error* e);
  // Replaces the body rows and moves the index by the words that changed;
  // bulk rows are stored but not indexed.
  void PutJobText(DbArray& oldRows, DbArray& newRows, Error* e);
  // Indexes the words of newText missing from oldText under (attr, name)
  // and drops those of oldText missing from newText (either may be null);
  // a word too long for a key is skipped. The number of words handled.
  int UpdateWordIndex(const StrPtr* newText, const StrPtr* oldText, int attr,
                      const StrPtr& name, Error* e);
  int GetJobDesc(const StrPtr& name, DmrJobDesc& row, Error* e);
  void DeleteJobDesc(const DmrJob& job, Error* e);
  // The job must exist; the fix is dated now.
  void PutFix(const DmrChange& change, const DmrJob& job, const StrPtr& user,
              const StrPtr& client, const StrPtr& status, Error* e);
  void DeleteFix(const DmrChange& change, const DmrJob& job, Error* e);
  // Moves the fix to newChange in both tables; row then carries it.
  void RenumberFix(DmrFix& row, int newChange, Error* e);

  // Trait sets: attributes shared by the revisions and opened files whose
  // trait-set column names them, counted by the set's "refs" row and
  // copied when a holder of a shared set changes it.
  enum { TraitsPropagate = 0, TraitsShare = 1, TraitsRelease = 2, TraitsModify = 3 };
  // For op on *lot, which may change; nonzero when a new set was made.
  int PutTraits(int* lot, int op, Error* e);
  // The set's rows (its count row too) into rows, emptied first; names, when
  // it selects anything, keeps only the attributes on its left side.
  void GetTraits(const int* lot, DbArray& rows, MapTable* names, Error* e);
  // Puts (or with remove deletes) rows, all of one holder's set, for the
  // opened file (client path) or revision (file and *rev); 1 when done,
  // 0 when refused or when the holder could not be repointed.
  int SetRevTraits(DbArray& rows, int opened, int remove, int specDepot, const StrPtr& file,
                   const int* rev, Error* e);

  // Archive maps. Put takes depot paths to archive paths and only adds;
  // Get returns archive paths to depot paths, the caller's, null on error.
  void PutArchMap(MapTable& map, Error* e);
  MapTable* GetArchMap(Error* e);

  // The trigger table, replaced whole: PutTriggers renumbers rows 0..n-1,
  // writes from the first changed line and returns 1 when anything changed.
  void GetTriggers(DbArray& rows, Error* e);
  int PutTriggers(DbArray& rows, Error* e);
  // Bits of the "auth" path's trigger types: 1 auth-check, 2
  // auth-check-sso, 4 service-check.
  int AuthTriggerKinds(Error* e);

 private:
  int RefreshAccess(DmrDomain& row, Error* e);

  DbTables* tables;
  DbArray* logger;
  DbJournalFile* journal;
  int options;
  int haveTable;
  int viewTable;
};

#endif
