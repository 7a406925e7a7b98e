// DmpPop: the plan of a populate, which branches the head revisions of a
// source into a target that holds no revision yet, straight into submitted
// revisions without a workspace. It maps source onto target as integrate
// does (a branch view, a stream and its parent, or two arguments) and
// gives each target file one row: the new revision (a lazy copy of the
// source's archive where the source allows it), the integration record and
// the source revision. The query runs in the constructor under one read
// lock set, gone before it returns; it writes nothing. Owns its rows and
// maps; the mappers must outlive it. One thread.
//
// A populate may plan a whole depot's worth of rows, so they are kept
// packed (the source revision and the target name, the rest follows from
// them) and built again as they are walked.

#ifndef QX_SERVER_DM_PROC_DMPPOPULATE_H
#define QX_SERVER_DM_PROC_DMPPOPULATE_H

#include <memory>
#include <vector>

#include "server/dm/dmrows.h"
#include "server/dm/proc/dmppacked.h"

class DbPipe;
class DmFileMapper;
class Error;
class MapTable;

struct DmpPopRow {
  DmrInteged integ;  // on the target; its change is the handler's
  DmrRev rev;        // the new target revision #1
  DmrRev source;
};

struct DmpPopArgs {
  const StrPtr* branch = nullptr;
  const StrPtr* stream = nullptr;
  const StrPtr* parent = nullptr;
  int forward = 1;
  int reverse = 0;
  int includeDeleted = 0;  // deleted source heads become deleted targets
  const StrPtr* description = nullptr;
  int maxFiles = 0;        // 0: no limit
};

class DmpPop {
 public:
  // argsMapper maps the first argument (the whole source side with a view
  // and no source path), limitsMapper carries the revision limits,
  // targetMapper the target argument.
  DmpPop(DmFileMapper* argsMapper, DmFileMapper* limitsMapper, DmFileMapper* targetMapper,
         const DmpPopArgs& args, Error* e);
  ~DmpPop();
  DmpPop(const DmpPop&) = delete;
  DmpPop& operator=(const DmpPop&) = delete;

  // Every row; the rows that need an archive copy of their own; the rows
  // of keyword types, whose digest depends on the new revision. Each walk
  // has a position and a row of its own, valid until its next call.
  DmpPopRow* Next();
  DmpPopRow* NextToCopy();
  DmpPopRow* NextTyped();
  // Next (NextToCopy) starts again from the first row.
  void Rewind() { next = 0; }
  void RewindCopies() { nextCopy = 0; }

  // The rows given after these calls carry what the handler decided: the
  // archive revision its own copies were written under, and the change
  // and date the rows were submitted with.
  void SetCopyChange(int change) { copyChange = change; }
  void SetSubmitted(int change, int date) {
    submitChange = change;
    submitDate = date;
  }
  // The trait lot the row Next gave last was submitted with.
  void SetTraitLot(int lot);

  // "Can't populate target path when files already exist." when any
  // revision lies on the target side of the mapping. Runs a lock set of
  // its own, so a caller holding db.rev for writing checks under its lock.
  void CheckTargetEmpty(Error* e);
  // Only when no row came: why.
  void EmptyResult(const StrPtr* from, const StrPtr* to, Error* e);

  int Count() const { return static_cast<int>(rows.Count()); }
  int TraitRows() const { return traitRows; }
  int CopyRows() const { return copyRows; }
  int TypedRows() const { return typedRows; }
  // The common path of the targets, ending in "..." or "*".
  const StrBuf& PathPattern() const { return pathPattern; }
  const StrBuf& User() const { return user; }
  const StrBuf& Client() const { return client; }
  const StrBuf& Description() const { return description; }

 private:
  void Describe(DmFileMapper* argsMapper, DmFileMapper* targetMapper, const DmpPopArgs& a);
  // A row's packed form: its flags, the integration's source range, the
  // target name and the source revision.
  void Keep(const DmpPopRow& row);
  void Unpack(size_t i, DmpPopRow& row) const;
  int TargetHasRevisions(DbPipe* targets, Error* e);

  DmFileMapper* targetMapper;
  std::unique_ptr<MapTable> integMap;
  std::unique_ptr<MapTable> reverseMap;
  std::unique_ptr<DbPipe> chain;  // kept for its empty reason
  DmpPackedRows rows;
  std::vector<unsigned char> flags;  // per row: lazy, deleting, keyword type
  std::vector<int> lots;             // per row once set: its submitted trait lot
  DmpPopRow nextRow, copyRow, typedRow;
  size_t next = 0, nextCopy = 0, nextTyped = 0;
  int copyChange = 0;
  int submitChange = 0, submitDate = 0;
  int traitRows = 0;
  int copyRows = 0;
  int typedRows = 0;
  int refusedDepot = 0;
  int refusedAccess = 0;
  StrBuf pathPattern;
  StrBuf user;
  StrBuf client;
  StrBuf description;
};

#endif
