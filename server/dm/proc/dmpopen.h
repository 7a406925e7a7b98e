// The verdicts of opening one file for add, edit or delete: which state a
// file ends in, given what the client has, what it already has open and
// what the depot holds. Pure decisions over actions and rows; the open
// procedure feeds them the joined rows.

#ifndef QX_SERVER_DM_PROC_DMPOPEN_H
#define QX_SERVER_DM_PROC_DMPOPEN_H

#include <memory>
#include <vector>

#include "server/dm/dmrows.h"
#include "server/dm/proc/dmppacked.h"
#include "support/strbuf.h"

class DbCursor;
class DbQuery;
class DbTable;
class DmFileMapper;
class Error;
class MapTable;
struct ErrorId;

// Open states (the verdict of one file).
enum DmpOpenState {
  DmpOpenOtherAction = 0,
  DmpOpenOtherClient = 1,
  DmpOpenOtherUser = 2,
  DmpOpenOtherChange = 3,
  DmpOpenOtherType = 4,
  DmpOpenExists = 5,
  DmpOpenDeleted = 6,
  DmpOpenDeletedDelete = 7,
  DmpOpenExistsBranch = 8,
  DmpOpenDeletedInteg = 9,
  DmpOpenThisClient = 10,
  DmpOpenNotLocal = 11,
  DmpOpenExclusive = 12,
  DmpOpenLinkRetype = 13,  // -t would turn the workspace's link into a file or back
  DmpOpenAdd = 24,
  DmpOpenEdit = 26,
  DmpOpenInteg = 27,
  DmpOpenDelete = 28,
  DmpOpenSame = 32,
  DmpOpenReAdd = 34,
  DmpOpenReEdit = 35,
  DmpOpenReDelete = 36,
};

// Not a state: the joined row yields no result row.
constexpr int kDmpOpenDrop = -1;
// Not a state: the have row has no revision in a local depot (fatal).
constexpr int kDmpOpenNoRevision = -2;

// Bits of the joined row telling which sides were present.
enum { DmpOpenHave = 1, DmpOpenOpened = 2, DmpOpenRev = 4 };

// Move/delete counts as delete and move/add as add.
int DmpOpenFold(int action);

int DmpOpenAlreadyOpened(int working, int requested);
int DmpOpenNotOpened(bool headDeleted, int requested);
int DmpOpenWarningOf(bool headDeleted, int requested);

struct DmpOpenVerdict {
  int state = DmpOpenOtherAction;
  // Equal to DmpOpenSame when it would repeat the state.
  int warn = DmpOpenSame;
};

struct DmpOpenInput {
  int which = 0;          // DmpOpenHave | DmpOpenOpened | DmpOpenRev
  int requested = 0;      // 0 add, 1 edit, 2 delete
  int workingAction = 0;  // of the opened row
  int headAction = 0;     // of the head revision
  bool virtualDelete = false;
  bool readdMoved = false;
  bool localDepot = true;  // the file's depot is local or stream
  bool specDepot = false;  // the server has a spec depot
};

// The first verdict of one joined row, before ownership and locks.
DmpOpenVerdict DmpOpenDecide(const DmpOpenInput& in);

// An already-opened row may still belong to someone else: checked in this
// order, another client, user, named change, then a -t type that differs.
// Returns the state unchanged when the row is this client's own.
int DmpOpenOwnership(int state, const DmrWorking& row, const StrPtr& client, const StrPtr& user,
                     bool changeGiven, int change, int fileType);

// The -t type of no type.
constexpr int kDmpOpenNoType = 0xffff;

// One file's verdict: the opened-file row it would write and why.
struct DmpOpenRow {
  DmrWorking work;
  int state = DmpOpenOtherAction;
  int warn = DmpOpenSame;
  int oldAction = 0;  // what the file was already opened for
  int headAction = 0;
  int workingAction = 0;
  int outOfDate = 0;
  int headRev = 0;
  // This file's rows in the lock-row array: [firstLock, endLock).
  int firstLock = 0;
  int endLock = 0;
  // Set by Next: the type was unset or partial before the type map.
  int typeUndetermined = 0;
  int oldType = kDmpOpenNoType;  // the type the workspace has the file as
  int headType = kDmpOpenNoType;  // the live head's type
};

// What the command asked for, as the filling of a row needs it.
struct DmpOpenSettings {
  StrBuf client;
  StrBuf user;
  bool changeGiven = false;
  int change = 0;
  int action = 0;
  int fileType = kDmpOpenNoType;
  int clientTypeLevel = 0;  // passed to DmtMergeFileType
  bool virtualDelete = false;
};

// Fills the row of a decided state from the joined sides (null when
// absent): have is the client's have row, working its opened row, head the
// head revision and haveRev the revision the client has. clientMap maps
// depot to client syntax. A state no row can be built for is fatal: the
// error is set and 0 returned.
int DmpOpenFill(DmpOpenRow& row, const DmrHave* have, const DmrWorking* working,
                const DmrRev* head, const DmrRev* haveRev, MapTable* clientMap,
                const DmpOpenSettings& s, Error* e);

// Whether a type (kDmpOpenNoType: none) is exclusive (+l).
bool DmpExclusiveType(int type);
// The type a head gives its file's opens: kDmpOpenNoType when it is a
// deletion.
int DmpLiveHeadType(const DmrRev& head);

// The lock step of a new open (states 24 to 28; others are returned as they
// are): another client's lock of an exclusive file gives 12, a lock of this
// client's under another name gives 10. typeMap, when loaded, supplies the
// exclusive bit of files being added, branched or imported. A file is
// exclusive when the open's type or its live head's (headType, unset when
// none) has the bit: a type asked for does not lift the head's.
int DmpOpenLockState(int state, const DmrWorking& row, const DmrLocks& lock,
                     const StrPtr& client, MapTable* typeMap, int headType = kDmpOpenNoType);

// An add argument that matched no file and names more than one: the
// ellipsis has its own refusal.
void DmpOpenAddWildcardError(const StrPtr& arg, Error* e);

// The message of the row's state, nothing for warning-only states; the
// action names follow the client's naming level. Returns 1 when one was set.
int DmpOpenStateMessage(const DmpOpenRow& row, int actionLevel, Error* e);
// The warning of opening an existing, deleted, moved or purged file.
int DmpOpenStateWarning(const DmpOpenRow& row, int actionLevel, Error* e);
// An edit or integrate of a file the client does not have at its head.
int DmpOpenOutOfDateWarning(const DmpOpenRow& row, Error* e);
// Another client that has the file open or locked.
void DmpOpenLockMessage(const DmrLocks& lock, Error* e);
// A file that a submit from this client could not take: outside the
// client's stream (stream not empty), or in a stream depot while the client
// has no stream. streamDepot tells whether the file lies in a stream depot.
int DmpOpenStreamWarning(const DmpOpenRow& row, const StrPtr& stream, bool streamDepot, Error* e);
// How and state of the pending resolve of a re-add.
constexpr int kDmpOpenReaddHow = 13;
constexpr int kDmpOpenReaddState = 2;
// The pending resolve a re-add over a file the client still has records.
void DmpOpenResolveOfReadd(const DmpOpenRow& row, DmrResolve& out);

// The head revision of dfile: db.rev holds a file's revisions newest
// first. Requires: rev is locked.
bool DmpHeadRevision(DbTable* rev, const StrPtr& dfile, DmrRev& out, Error* e);
// The same through a cursor of db.rev kept across lookups: one that stays
// where the last lookup left it finds a nearby file without descending
// the tree again.
bool DmpHeadRevision(DbCursor& revs, const StrPtr& dfile, DmrRev& out, Error* e);

// DmOpenData: the open procedure for one file argument. The constructor
// reads every input under one lock set, released before it returns unless
// a group keeps it, and keeps one verdict row per file; it writes no table.
// The inputs and the rows wait packed, past a spill list's bound in its
// file while the inputs come in depot-file order, so that an open of a
// whole workspace holds a bounded part of them.
// The argument's mapper is read by the constructor only (it may take the
// next argument then); the one over the whole workspace (searched for the
// partner of a moved file) must outlive the object. One thread.
//
// DmOpenGroup: arguments decided one after another with the same settings.
// The type map is read once, and the first argument's table locks are kept
// until End (or until an argument names other tables), so the lock sets of
// the next arguments only count further uses instead of locking each file
// again. While it holds them nothing else may lock tables, and it must end
// before the command waits on its client or writes.
class DmOpenGroup {
 public:
  DmOpenGroup();
  ~DmOpenGroup();
  DmOpenGroup(const DmOpenGroup&) = delete;
  DmOpenGroup& operator=(const DmOpenGroup&) = delete;
  // Gives the kept locks back; the type map stays for the next arguments.
  void End();

 private:
  friend class DmOpenData;
  bool typeMapRead = false;
  std::shared_ptr<MapTable> typeMap;
  std::unique_ptr<DbQuery> held;
};

class DmOpenData {
 public:
  // action: 0 add, 1 edit, 2 delete; fileType kDmpOpenNoType when none.
  // On failure e is set and there are no rows.
  DmOpenData(DmFileMapper* fm, DmFileMapper* whole, int changeGiven, int virtualDelete,
             int action, int change, int fileType, int clientTypeLevel, int readdMoved,
             const StrPtr* arg, Error* e, DmOpenGroup* group = nullptr);
  ~DmOpenData();
  DmOpenData(const DmOpenData&) = delete;
  DmOpenData& operator=(const DmOpenData&) = delete;

  // The next row with its type settled by the type map where it can be;
  // null past the end. Makes the row's lock rows current.
  DmpOpenRow* Next(Error* e);
  // The next lock row of the current row, null when they are used up.
  const DmrLocks* NextLock();
  int Count() const { return static_cast<int>(rows.Count()); }
  // Rows and joined inputs held in memory, not in a spill file (for tests).
  size_t RowsInMemory() const { return rows.InMemory() + inputsInMemory; }
  // The message of an argument that yielded no row.
  void EmptyResult(const StrPtr* arg, Error* e);

 private:
  class Query;
  void Decide(Query& q, const DmrHave* have, const DmrWorking* working, const DmrRev* head,
              Error* e);
  void LockStep(Query& q, DmpOpenRow& row, const StrPtr& dfile, Error* e);
  void NewFile(Query& q, Error* e);
  bool PartnerOf(Query& q, const DmrWorking& moved, DmrWorking& partner);
  void Keep(const DmpOpenRow& row);

  DmFileMapper* fm;
  DmpOpenSettings s;
  int readdMoved;
  std::shared_ptr<MapTable> typeMap;
  DmpPackedRows rows{"open.spill"};
  DmpOpenRow current;  // the row Next gave last
  size_t inputsInMemory = 0;
  std::vector<DmrLocks> locks;
  size_t cursor;
  int lockCursor;
  int lockEnd;
  const ErrorId* emptyReason;  // the query's own, when it has one
};

#endif
