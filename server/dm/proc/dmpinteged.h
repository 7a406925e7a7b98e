// DmpInteged: the integration records (db.integed) stored on the files of
// one argument, optionally only those a branch view relates (its target
// side on the argument's file, its source side on the other). Reads only,
// under one lock set that is gone before the constructor returns. Owns its
// rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPINTEGED_H
#define QX_SERVER_DM_PROC_DMPINTEGED_H

#include "server/dm/dmrows.h"
#include "server/dm/proc/dmprows.h"

class DmFileMapper;
class Error;
struct ErrorId;

class DmpInteged {
 public:
  // branch may be null; reverse swaps the view's sides.
  DmpInteged(DmFileMapper* fm, const StrPtr* branch, int reverse, Error* e);

  const DmrInteged* Next() { return rows.Next(); }
  int Count() const { return rows.Count(); }
  // "moved from" and "moved into" read "add from" and "add into" unless
  // newHowNames.
  static void FormatRow(const DmrInteged& r, int newHowNames, Error* e);
  void EmptyResult(const StrPtr* arg, Error* e);

 private:
  DmpRows<DmrInteged> rows;
  const ErrorId* emptyReason;
};

#endif
