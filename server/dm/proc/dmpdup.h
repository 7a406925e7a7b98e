// DmpDup: the revisions of one set of depot files copied, number for
// number, onto the files a second argument names, as lazy copies that keep
// their source's change and archive and inherit its integration records.
// The constructor relates the arguments and classifies each source
// revision under one read lock set; Duplicate writes one revision in a
// write lock set of its own, checking there that its target is still
// absent; ChangeRoot widens a touched change's root over its files. Owns
// its rows and the relation. One thread.

#ifndef QX_SERVER_DM_PROC_DMPDUP_H
#define QX_SERVER_DM_PROC_DMPDUP_H

#include <memory>
#include <vector>

#include "server/dm/dmrows.h"
#include "support/strbuf.h"

class DbPipe;
class DmFileMapper;
class Error;
class MapTable;

enum DmDupState {
  kDupWrite = 0,     // to be duplicated
  kDupExists = 1,    // the target revision is there already
  kDupOpened = 2,    // the target file is opened on a client
  kDupReadOnly = 3,  // the target is in neither a local nor a stream depot
};

struct DmDupRow {
  DmrRev source;
  StrBuf d2file;  // the source's file in the target argument's namespace
  DmrRev target;
  DmrLocks lock;  // the target's lock row (LOdfile empty: none)
  int state = kDupWrite;
};

struct DmDupChange {
  int change = 0;
  StrBuf root;
};

class DmpDup {
 public:
  // Requires: both mappers hold their argument. quiet drops the rows
  // whose target revision exists. A failed relation or query leaves its
  // error in e and no rows.
  DmpDup(DmFileMapper* source, DmFileMapper* target, int quiet, Error* e);
  ~DmpDup();
  DmpDup(const DmpDup&) = delete;
  DmpDup& operator=(const DmpDup&) = delete;

  DmDupRow* Next();
  DmDupChange* NextChange();
  int Count() const { return static_cast<int>(rows.size()); }

  // The row's message by its state.
  void FormatRow(const DmDupRow& row, Error* e) const;
  // "[arg - no|No] such file(s)." (or the pipe's reason) when no source
  // revision matched.
  void EmptyResult(const StrPtr* arg, Error* e);
  // Writes the row's revision, head index, change index, integration
  // records, archive-map line and attribute reference in one lock set. A
  // target revision written meanwhile turns the row into kDupExists and
  // nothing is written.
  void Duplicate(DmDupRow& row, Error* e);
  // The change's root: the common path of its files, then "..." (or "*"
  // when they all lie in one directory).
  void ChangeRoot(DmDupChange& change, DmFileMapper* source, Error* e);

 private:
  DmFileMapper* source;
  DmFileMapper* target;
  std::unique_ptr<MapTable> relation;
  DbPipe* pipe;
  std::vector<DmDupRow> rows;
  std::vector<DmDupChange> changes;
  size_t cursor = 0;
  size_t changeCursor = 0;
  int sourceCount = 0;
};

#endif
