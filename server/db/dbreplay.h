// The state a journal replay keeps in its table set: per table a buffer of
// rows read but not yet applied, and the tracker of open transactions.
// Owned by the table set (DbTables::ClearReplay frees it). One thread.

#ifndef QX_SERVER_DB_DBREPLAY_H
#define QX_SERVER_DB_DBREPLAY_H

#include <vector>

#include "server/db/dbarray.h"

class DbTable;

// Replay flags.
enum {
  DbReplayForce = 1,     // a delete that finds nothing is no error
  DbReplayLockAll = 2,   // write-lock every table for the whole replay
  DbReplayXact = 4,      // batches end only where no transaction is open
  DbReplayContinue = 8,  // the state survives the call
};

// The writers whose transaction (mx ... ex) is open.
class DbXactTracker {
 public:
  // True when an end marker leaves no transaction open.
  bool Mark(int writer, int end);
  int Open() const { return static_cast<int>(open.size()); }
  void Reset() { open.clear(); }

 private:
  std::vector<int> open;
};

struct DbReplayTable {
  DbReplayTable(DbTable* t, const DbRecord* newest, const DbRecord* key);
  ~DbReplayTable();

  DbTable* table;
  // The newest layout followed by these three columns.
  const DbField* keyField;  // sequence number within the batch
  const DbField* lineField;
  const DbField* opField;
  DbArray* rows;
  DbRecord sortKeys;  // table key, then sequence
  DbRecord tableKey;
};

struct DbReplayState {
  explicit DbReplayState(int tables) : buffers(tables, nullptr), batch(0) {}
  ~DbReplayState();

  std::vector<DbReplayTable*> buffers;
  DbXactTracker tracker;
  int batch;
};

#endif
