// DmpHave: the have rows (client file, depot file, revision, type) of the
// mapper's argument in the have table's key order. The query runs in the
// constructor under one read lock set, gone before it returns; the have
// input stays for the empty-result reason. Owns its rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPHAVE_H
#define QX_SERVER_DM_PROC_DMPHAVE_H

#include "server/dm/dmrows.h"
#include "server/dm/proc/dmprows.h"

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

  DmrHave* Next() { return rows.Next(); }
  int Count() const { return rows.Count(); }
  // "%depotFile%%haveRev% - %lp%", lp the client file in local syntax.
  static void FormatRow(const DmrHave& row, const StrPtr& local, Error* e);
  // "[arg - file(s)|File(s)] not on client." or the have input's reason.
  void EmptyResult(const StrPtr* arg, Error* e);

 private:
  DbPipe* have;
  DmpRows<DmrHave> rows;
};

#endif
