// DmIntegPipe3: the third-generation history stage of the integration
// engine. For each candidate it loads the integration records of the files
// involved into a revision graph, walks it from the source range and the
// target, and from the marks decides what the target still lacks, how far
// the range narrows, whether the target moved (the row then follows it),
// and which revision is the base; it may split one candidate into several
// rows. Owns its input and probes; the mappings, the keep-alive and the
// copy stage's target row stay the caller's. One thread.

#ifndef QX_SERVER_DM_PROC_INTEG_DMINTEGPIPE3_H
#define QX_SERVER_DM_PROC_INTEG_DMINTEGPIPE3_H

#include <memory>

#include "server/dm/proc/integ/dminteg.h"

class DbKeepAlive;
class DmIntegPipe3Work;
class MapTable;

class DmIntegPipe3 : public DmIntegHistory {
 public:
  // deleteFlags: the -D letters (i 1, s 2, t 4); resolveFlags: the -R
  // letters (s 1, b 2, d 4, o 8, old client 16). tweaks < 0 takes the
  // dm.integ.tweaks tunable. indirect and findBase are taken for the
  // callers' sake: this stage always follows third files and finds a base.
  DmIntegPipe3(DbPipe* in, DbPipe* integedPipe, DbPipe* resolvePipe, MapTable* integMap,
               MapTable* targetMap, int indirect, int findBase, int deleteFlags, int resolveFlags,
               int copyMode, int changeLimit, int tweaks, DbKeepAlive* keepAlive);
  ~DmIntegPipe3() override;
  int Fetch(char* row, Error* e) override;

  // The copy stage's current target revision (DmIntegCopy::CurrentTarget).
  void SetCopyTarget(const DmrRev* target);

 private:
  std::unique_ptr<DmIntegPipe3Work> work;
};

#endif
