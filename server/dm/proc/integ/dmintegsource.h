// The integration engine's source stages: the candidate rows that its
// history stages narrow. DmIntegBranch makes one candidate per source file
// from its revisions, DmIntegCopy one per source/target pair whose contents
// differ, DmIntegOpen one from an opened file. Each owns its inputs; the
// mappings and the opened row stay the caller's and must outlive the use.
// One thread.

#ifndef QX_SERVER_DM_PROC_INTEG_DMINTEGSOURCE_H
#define QX_SERVER_DM_PROC_INTEG_DMINTEGSOURCE_H

#include "server/dm/proc/integ/dminteg.h"

class DbPipeJoin;
class MapTable;

// Rows "DmpBranchOut": for each source file (input: db.rev rows by file,
// newest revision first) the target the mapping gives it and the range of
// the source's current life, or of all its lives with throughDeletes.
class DmIntegBranch : public DbPipeThru {
 public:
  // highChange (may be null) receives the highest change of the revisions
  // that start candidates.
  DmIntegBranch(DbPipe* revisions, MapTable* integMap, int rangeGiven, int throughDeletes,
                int* highChange);
  ~DmIntegBranch() override;
  int Fetch(char* row, Error* e) override;

 private:
  int Read(Error* e);

  int rangeGiven;
  int throughDeletes;
  int* highChange;
  int state;  // 0 need a row, 1 a row waits, 2 collecting, 3 input ended
  char* current;
  const DbField* targetField;
};

// Rows "DmpBranchOut" for copy: a branch for a source without target, a
// copy for a pair whose contents differ, a delete for a target without
// source. sourceRevs and targetRevs give one db.rev row per file, by file.
class DmIntegCopy : public DbPipeThru {
 public:
  DmIntegCopy(DbPipe* sourceRevs, DbPipe* targetRevs, MapTable* integMap, int force);
  ~DmIntegCopy() override;
  int Fetch(char* row, Error* e) override;

  // The target's revision of the candidate last returned; its depot file is
  // empty when that target has no revision.
  const DmrRev* CurrentTarget() const { return &target; }

 private:
  DbPipeJoin* join;
  MapTable* integMap;
  int force;
  int targetOffset;
  char* joined;
  DmrRev target;
};

// One "DmrResolve" candidate from one opened file: the depot revisions
// between the given ones, to be resolved into it. Re-armed by Set.
class DmIntegOpen : public DbPipe {
 public:
  DmIntegOpen();
  // Requires: working outlives the next Fetch.
  void Set(const DmrWorking* working, int startRev, int endRev);
  int Fetch(char* row, Error* e) override;
  void Release() override {}
  int PreFill(Error*) override { return 0; }
  const ErrorId* EmptyReason(int) override { return nullptr; }

 private:
  const DmrWorking* working;
  int startRev;
  int endRev;
};

#endif
