/*
 * Feeds the pending resolve rows and one opened file into an integration pipe and copies out each
 * row the pipe yields. The query must be locked and PreFill called before Collect fetches.
 */
#include "server/dm/proc/dmpresolves.h"

#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbpipefilter.h"
#include "server/dm/dmtables.h"
#include "server/dm/proc/integ/dmintegpipe3.h"
#include "server/dm/proc/integ/dmintegsource.h"
#include "support/error.h"

DmpPendingResolves::DmpPendingResolves(DbQuery* q) {
  DbPipe* pending = new DbPipeDb(q, kDmtTabResolve);
  pending = new DbPipeProbe(pending->layout, pending, "RStfile/RStfile,RSffile/RSffile");
  open = new DmIntegOpen;
  open->layout = pending->layout;
  resolver = new DmIntegPipe3(open, nullptr, pending, nullptr, nullptr, 0, 1, 0, 0, 0, 0, -1,
                              nullptr);
  layout = resolver->layout ? resolver->layout : pending->layout;
  row = layout->New();
}

DmpPendingResolves::~DmpPendingResolves() {
  delete resolver;
  layout->Free(row);
}

void DmpPendingResolves::PreFill(Error* e) { resolver->PreFill(e); }

void DmpPendingResolves::Collect(const DmrWorking* working, int from, int to,
                                 std::vector<DmrResolve>& out, Error* e) {
  // The resolver was built over this same open object, so setting it here is what aims the fetches
  // below at the given file and revisions.
  open->Set(working, from, to);
  while (resolver->Fetch(row, e)) out.push_back(*reinterpret_cast<DmrResolve*>(row));
}
