// DmpLabSync decides how a label's rows must change to match a set of
// revisions: the revisions the argument names (always for tag), or else
// the client's have list. It only decides; the command writes the rows.
// The query runs in the constructor under one read lock set, gone before
// it returns; the two inputs stay for the empty-result reason. Owns its
// rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPLABSYNC_H
#define QX_SERVER_DM_PROC_DMPLABSYNC_H

#include <memory>
#include <vector>

#include "server/dm/dmrows.h"
#include "support/strbuf.h"

class DbPipe;
class DbPipeJoin;
class DmFileMapper;
class Error;
class MapTable;

// One planned change of the label: the row to write (action add) or to
// delete (action delete), and what it does to the label.
struct DmpLabSyncResult {
  enum Kind { kAdded = 0, kDeleted = 1, kReplaced = 2, kUpdated = 3 };
  DmrLabel row;
  int action = 0;  // DmtActAdd or DmtActDelete
  int kind = kAdded;
};

class DmpLabSync {
 public:
  // Sync makes the label match; add never deletes; delete only removes.
  enum Mode { kSync = 0, kAdd = 1, kDelete = 2 };

  // Requires: the mapper holds the argument.
  DmpLabSync(DmFileMapper* fm, const StrPtr& label, int mode, int isTag, Error* e);
  ~DmpLabSync();
  DmpLabSync(const DmpLabSync&) = delete;
  DmpLabSync& operator=(const DmpLabSync&) = delete;

  const DmpLabSyncResult* Next() { return cursor < rows.size() ? &rows[cursor++] : nullptr; }
  void Rewind() { cursor = 0; }
  int Count() const { return static_cast<int>(rows.size()); }
  // "%depotFile%%haveRev% - added" (deleted, replaced, updated).
  static void FormatRow(const DmpLabSyncResult& row, Error* e);
  // The tagged "action" word of a row.
  static const char* ActionWord(const DmpLabSyncResult& row);
  // With no rows: "[arg - label|Label] in sync." or the query's own reason.
  void EmptyResult(const StrPtr* arg, Error* e);

 private:
  // The maps outlive the pipes that check against them.
  std::unique_ptr<MapTable> labelView;
  std::unique_ptr<MapTable> newMap;
  std::unique_ptr<DbPipeJoin> join;
  DbPipe* emptySide = nullptr;  // within join
  std::vector<DmpLabSyncResult> rows;
  size_t cursor = 0;
};

#endif
