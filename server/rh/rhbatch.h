// The per-file batches of a connection: the rows that the acknowledgement
// callbacks of a command ("dm-OpenFile", "dm-TookFile" ...) carry, held
// under a fixed name in the connection's handle table until a flush writes
// a batch in one short lock set. A batch belongs to the handle table and
// outlives single commands; a flush empties it. One thread.

#ifndef QX_SERVER_RH_RHBATCH_H
#define QX_SERVER_RH_RHBATCH_H

#include <vector>

#include "server/dm/dmrows.h"
#include "support/handler.h"

class Error;
class Rh;

// Record kinds of the batches.
struct RhOpenRec {
  DmrWorking work;
};
struct RhIntegRec {
  DmrWorking work;
  DmrResolve resolve;
  DmrResolve resolve2;
  bool hasResolve2 = false;
};
struct RhMoveRec {
  DmrWorking work;   // the old opened file
  DmrWorking work2;  // the new one
  DmrResolve resolve;
  DmrHave have;
  StrBuf clientFile;
  StrBuf depotFile;
  StrBuf action;
  bool hasHave = false;
  DmrResolve resolve2;  // the layout's defaults when none came
  bool hasResolve2 = false;
};
struct RhSyncRec {
  DmrHave have;
  int action = 0;
};
struct RhSubmitRec {
  DmrWorking work;
};
struct RhUnshelveRec {
  DmrWorking shelved;  // as the client received it
  DmrWorking work;     // the client's new opened file
  DmrResolve resolve;  // scratch for the shelved file's resolves
  DmrHave have;
  bool hasHave = false;
};
struct RhReleaseRec {
  DmrWorking work;
  bool hasWork2 = false;
  DmrWorking work2;
  bool hasHave = false;
  DmrHave have;
};

template <class Rec>
class RhBatch : public LastChance {
 public:
  std::vector<Rec> recs;
};

// Names of the batches in the handle table.
extern const char kRhOpenBatch[];
extern const char kRhIntegBatch[];
extern const char kRhMoveBatch[];
extern const char kRhSyncBatch[];
extern const char kRhSubmitBatch[];
extern const char kRhUnshelveBatch[];
extern const char kRhReleaseBatch[];

// The flush an append makes at a batch's count: 0 none, 1 one that only
// tries the locks (every dm.flushtry records), 2 one that waits for them
// (from dm.flushforce records on).
int RhBatchFlushMode(int count);

// The named batch, made and installed when create is set and it is not
// there; null when it is not, or with e set when the name holds another
// kind of object or the table is full.
template <class Rec>
RhBatch<Rec>* RhFindBatch(Rh* rh, const char* name, int create, Error* e);

#endif
