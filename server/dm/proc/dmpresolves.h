// DmpPendingResolves: the integration engine set up to work out the
// resolves an opened file needs to catch up with a later revision, over the
// client's pending resolves (which credit what the file already has). The
// procedures that find opened files behind their head (sync, submit) build
// one inside their lock set. Owns its pipes. One thread.

#ifndef QX_SERVER_DM_PROC_DMPRESOLVES_H
#define QX_SERVER_DM_PROC_DMPRESOLVES_H

#include <vector>

#include "server/dm/dmrows.h"

class DbPipe;
class DbQuery;
class DbRecord;
class DmIntegOpen;
class Error;

class DmpPendingResolves {
 public:
  // Names db.resolve for reading in q; call PreFill once q is locked.
  explicit DmpPendingResolves(DbQuery* q);
  ~DmpPendingResolves();
  DmpPendingResolves(const DmpPendingResolves&) = delete;
  DmpPendingResolves& operator=(const DmpPendingResolves&) = delete;

  void PreFill(Error* e);
  // Appends the resolves that bring working from revision from to to;
  // working must outlive the call.
  void Collect(const DmrWorking* working, int from, int to, std::vector<DmrResolve>& out,
               Error* e);

 private:
  DmIntegOpen* open;
  DbPipe* resolver;
  const DbRecord* layout;
  char* row;
};

#endif
