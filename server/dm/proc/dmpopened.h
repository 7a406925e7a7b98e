// DmpOpened: the opened files of this client, of another client, of a
// user, of a change or of every client, each with its lock row; in the
// journal mode also each file's have rows and pending resolves. The query
// runs in the constructor under one read lock set, gone before it
// returns. The rows wait packed in spill lists, so that a listing of any
// number of files holds a bounded part of them (rows that come out of the
// depot's order are sorted in memory). Owns its rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPOPENED_H
#define QX_SERVER_DM_PROC_DMPOPENED_H

#include <cstddef>
#include <vector>

#include "server/dm/dmrows.h"
#include "server/dm/proc/dmppacked.h"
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

  // The next row, valid until the next call; the have and resolve
  // cursors move to its side rows. Null at the end, or with e set when a
  // row cannot be read back.
  DmpOpenedRow* Next(Error* e);
  DmrHave* NextHave();
  DmrResolve* NextResolve();
  int Count() const { return static_cast<int>(rows.Count()); }
  // Rows held in memory, not in spill files, and the opened rows the
  // query held (for tests).
  size_t RowsInMemory() const { return rows.InMemory() + foundInMemory; }

  void FormatRow(const DmpOpenedRow& row, int actionLevel, Error* e) const;
  void EmptyResult(const StrPtr* arg, Error* e) const;

 private:
  // Each row: its opened and lock rows, whether exclusive, its resolve and
  // have rows.
  DmpPackedRows rows{"opened.spill"};
  int haveTable = 0;
  size_t foundInMemory = 0;
  DmpOpenedRow current;
  std::vector<DmrHave> haves;  // the current row's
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
