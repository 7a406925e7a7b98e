// DmpFstat: the state of each file of one argument for fstat: its depot
// revision (head, every one, or those of a change), the client's have
// and opened rows, other clients' opens and locks, pending resolves and
// lazy copies of its archive. The query runs in the constructor under one
// read lock set, gone before it returns; Sort and Next only reorder and
// hand out the rows. The query reads the revisions one file at a time in
// file order, and the rows wait in a spill list; a sort orders them in
// runs of a bounded size merged a few at a time: a listing of the whole
// depot, sorted or not, holds a bounded part of itself (and of the
// client's own have and opened rows). Owns its rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPFSTAT_H
#define QX_SERVER_DM_PROC_DMPFSTAT_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/dm/proc/dmppacked.h"
#include "server/dm/dmrows.h"
#include "support/strbuf.h"

class DmFileMapper;
class Error;
struct ErrorId;

struct DmpFstatSwitches {
  int changesFrom = 0;   // -c: revisions of changes at or after change
  int changeExact = 0;   // -e: revisions (or opened files) of change only
  int change = 0;
  int clientMapped = 0;  // -Rc
  int haveOnly = 0;      // -Rh
  int openedOnly = 0;    // -Ro, -Rn, -Rr, -Ru
  int shelved = 0;       // -Rs with -e
  int notAtHead = 0;     // -Rn
  int resolvedOnly = 0;  // -Rr
  int unresolvedOnly = 0;  // -Ru
  int keepResolves = 0;  // -Or
  int lazyCopies = 0;    // -Oz
  int allRevisions = 0;  // -Of
  int haveDetails = 0;   // -Oh
  int max = 0;           // 0: no limit
  StrBuf sort;           // key spec; empty for procedure order
  int noLocks = 0;       // other opens and locks not wanted
};

struct DmpFstatRow {
  DmrRev rev;
  int hasRev = 0;
  int hasHave = 0;
  int isOpen = 0;
  int isMapped = 0;
  StrBuf clientFile;
  StrBuf movedFile;
  int movedRev = 0;  // head revision of the moved-from file
  int haveRev = 0;
  StrBuf typeName;   // filled when sorting
  unsigned char openAction = 0;
  int openChange = 0;
  int openType = 0;
  StrBuf openUser;
  int openTraitlot = 0;
  int openModtime = 0;
  int firstLock = 0, endLock = 0;
  int firstResolve = 0, endResolve = 0;
  int firstLazy = 0, endLazy = 0;
  int resolved = 0;
  int unresolved = 0;
  int reresolvable = 0;
  int lockState = 0;  // 1 this client holds the lock, 2 another does
  StrBuf attr[2];     // attribute values the sort keys name
};

class DmpFstat {
 public:
  // Requires: the mapper holds the argument.
  DmpFstat(DmFileMapper* fm, const DmpFstatSwitches& s, Error* e);
  ~DmpFstat();

  // The next row, or null at the end or, after a sort, past max rows, or
  // with e set when a row waiting in the spill file cannot be read back;
  // positions the lock, resolve and lazy cursors on the row's ranges. The
  // row is valid until the next call.
  DmpFstatRow* Next(Error* e);
  DmrLocks* NextLock();
  DmrResolve* NextResolve();
  DmrRev* NextLazyCopy();
  // keys: a key spec over REdfile, RErev, REsize, REdate, NEhrev, NEtype
  // and attribute names (the row's attr columns, in order), each with an
  // optional "=a" or "=d"; fill, when given, sets a row's attr columns
  // before it is placed. Starts the reading again; e set when a row cannot
  // be read back or fill fails.
  void Sort(const StrPtr& keys, const std::function<void(DmpFstatRow&, Error*)>& fill, Error* e);
  // The rows made.
  int Count() const { return static_cast<int>(kept); }
  // Rows held in memory, not in spill files, the most a sort held at once,
  // and the have and opened rows the query held (for tests).
  size_t RowsInMemory() const;
  int Handed() const { return handed; }

  void EmptyResult(const StrPtr* arg, Error* e) const;
  // The change of -e and its full description, once a row was handed out.
  int ChangeDescription(DmrChange& change, StrBuf& desc, Error* e);

 private:
  class Merge;
  // A row made, packed into the spill list with its lock, resolve and
  // lazy rows.
  void Keep(DmpFstatRow& row);
  // A packed row into current and the sub-row arrays.
  void Unpack(StrRef packed);

  DmFileMapper* fm;
  int change;
  int max;
  int sorted = 0;
  size_t inputsInMemory = 0;
  size_t kept = 0;
  DmpPackedRows spilled{"fstat.spill"};
  std::unique_ptr<Merge> merge;  // after a sort: the sorted runs being read
  DmpFstatRow current;
  std::string bytes;
  std::vector<DmrLocks> locks;
  std::vector<DmrResolve> resolves;
  std::vector<DmrRev> lazies;
  size_t cursor = 0;
  int handed = 0;
  int lockAt = 0, lockEnd = 0;
  int resolveAt = 0, resolveEnd = 0;
  int lazyAt = 0, lazyEnd = 0;
  const ErrorId* reason = nullptr;
};

// Whether every name of a key-list sort is one fstat sorts by: the six
// columns, or at most two "attr-" or "openattr-" names. Sets e otherwise.
void DmpFstatCheckSortKeys(const StrPtr& keys, Error* e);

#endif
