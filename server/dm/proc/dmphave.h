// DmpHave: the have rows (client file, depot file, revision, type) of the
// mapper's argument in the have table's key order. The query runs in the
// constructor under one read lock set, gone before it returns; the have
// input stays for the empty-result reason. Its rows wait in a spill list,
// so that a workspace of any size holds a bounded part of them. Owns its
// rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPHAVE_H
#define QX_SERVER_DM_PROC_DMPHAVE_H

#include "server/dm/dmrows.h"
#include "server/dm/proc/dmpspillrows.h"

class DbPipe;
class DmFileMapper;
class Error;

class DmpHave {
 public:
  // Requires: the mapper holds the argument.
  DmpHave(DmFileMapper* fm, Error* e);
  ~DmpHave();
  DmpHave(const DmpHave&) = delete;
  DmpHave& operator=(const DmpHave&) = delete;

  // Valid until the next call; null at the end, or with e set when the
  // row cannot be read back.
  DmrHave* Next(Error* e) { return rows.Next(e); }
  int Count() const { return rows.Count(); }
  size_t RowsInMemory() const { return rows.InMemory(); }
  // "%depotFile%%haveRev% - %lp%", lp the client file in local syntax.
  static void FormatRow(const DmrHave& row, const StrPtr& local, Error* e);
  // "[arg - file(s)|File(s)] not on client." or the have input's reason.
  void EmptyResult(const StrPtr* arg, Error* e);

 private:
  DbPipe* have;
  DmpSpillRows<DmrHave> rows;
};

#endif
