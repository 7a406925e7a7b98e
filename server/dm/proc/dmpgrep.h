// DmpGrep: the revisions one argument of grep searches - the head of each
// file, or with allRevs every revision in the argument's range, text types
// only unless allTypes, deleted revisions never. Read under one lock set
// that is gone before the constructor returns; the handler reads the
// archives afterwards. Owns its rows and the pipe that found them. One
// thread.

#ifndef QX_SERVER_DM_PROC_DMPGREP_H
#define QX_SERVER_DM_PROC_DMPGREP_H

#include "server/db/dbpipefilter.h"
#include "server/dm/dmrows.h"
#include "server/dm/proc/dmprows.h"

class DbPipe;
class DmFileMapper;
class Error;

// Keeps the revisions whose type compares as text.
class TextFinder : public DbPipeSelector {
 public:
  int Select(const char* record) override;
  const ErrorId* Reason() override;
};

class DmpGrep {
 public:
  // The outcome is in e: a lock failure, or more revisions than
  // dm.grep.maxrevs (the rows found stay).
  DmpGrep(DmFileMapper* fm, int allRevs, int allTypes, Error* e);
  ~DmpGrep();
  DmpGrep(const DmpGrep&) = delete;
  DmpGrep& operator=(const DmpGrep&) = delete;

  DmrRev* Next() { return rows.Next(); }
  int Count() const { return rows.Count(); }
  // When nothing was found: the filter's reason, else "no such file(s)".
  void EmptyResult(const StrPtr* arg, Error* e);

 private:
  DbPipe* pipe;
  DmpRows<DmrRev> rows;
};

#endif
