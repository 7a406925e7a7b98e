// DmpResolved: for one file argument of "resolved", the resolves already
// accepted on the client's opened files, one row per resolved kind (in kind
// order), and the message of each row. Read under one lock set that is gone
// before the constructor returns. One thread.

#ifndef QX_SERVER_DM_PROC_DMPRESOLVED_H
#define QX_SERVER_DM_PROC_DMPRESOLVED_H

#include <vector>

#include "server/dm/dmrows.h"

class DmFileMapper;
class Error;

struct DmResolvedRow {
  DmrResolve resolve;
  int kind = 0;
};

class DmpResolved {
 public:
  DmpResolved(DmFileMapper* fm, Error* e);

  const DmResolvedRow* Next();
  // "no file(s) resolved" when there is no row.
  void EmptyResult(const StrPtr* arg, Error* e) const;
  // showBase: -o; protocolFlag: the how words that name moves.
  static void FormatRow(const DmResolvedRow& row, const StrPtr& localPath, int showBase,
                        int protocolFlag, Error* e);

 private:
  std::vector<DmResolvedRow> rows;
  size_t cursor;
};

#endif
