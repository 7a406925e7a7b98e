// DmpOpened: the opened files of this client, of another client, of a
// user, of a change or of every client, each with its lock row; in the
// journal mode also each file's have rows and pending resolves. The query
// runs in the constructor under one read lock set, gone before it
// returns. Owns its rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPOPENED_H
#define QX_SERVER_DM_PROC_DMPOPENED_H

#include <vector>

#include "server/dm/dmrows.h"
#include "support/strbuf.h"

class DmFileMapper;
class Error;

struct DmpOpenedRow {
  DmrWorking work;
  DmrLocks lock;  // empty (no client) when the file has no lock row
  bool exclusive = false;  // its type or its head's has +l
  int firstHave = 0, endHave = 0;
  int firstResolve = 0, endResolve = 0;
};

class DmpOpened {
 public:
  // client: the -C client or null; user, change: with their has-flags;
  // max 0 for no limit. Requires: the mapper holds the argument.
  DmpOpened(DmFileMapper* fm, int all, int hasFileArg, const StrPtr* client, int hasUser,
            const StrPtr& user, int hasChange, int change, int max, int journal, Error* e);

  // The next row; the have and resolve cursors move to its side rows.
  DmpOpenedRow* Next();
  DmrHave* NextHave();
  DmrResolve* NextResolve();
  int Count() const { return static_cast<int>(rows.size()); }

  void FormatRow(const DmpOpenedRow& row, int actionLevel, Error* e) const;
  void EmptyResult(const StrPtr* arg, Error* e) const;

 private:
  std::vector<DmpOpenedRow> rows;
  std::vector<DmrHave> haves;
  std::vector<DmrResolve> resolves;
  size_t cursor = 0;
  int haveCursor = 0, haveEnd = 0;
  int resolveCursor = 0, resolveEnd = 0;
  // The own-file forms are used only for the connection's own rows.
  StrBuf ownClient, ownUser;
  int ownListing = 0;
  int anywhere = 0;  // the empty reason: not opened anywhere
  int noInput = 0;   // the change named has nothing to list
};

#endif
