/*
 * Reads a revision's archive through the expanding open and hashes that stream to refresh the
 * record's digest fields.
 */
#include "server/rh/rhrevfix.h"

#include <memory>

#include "server/dm/dmrows.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhdeliver.h"
#include "server/rh/rhloggable.h"
#include "support/error.h"

// Results gather in locals and are copied only after the error test, so a failed read cannot leave
// a partial digest or mismatched size in rev.
void RhExpandedDigest(Rh* rh, DmrRev& rev, Error* e) {
  std::unique_ptr<Lbr> a(rh->OpenRevArchive(rev, kRhArchiveExpanded, kAuditDigest, e));
  if (!a) return;
  unsigned char digest[kDmtDigestSize];
  long long size = 0;
  Lbr::Digest(a.get(), nullptr, digest, e, &size);
  if (e->Test()) return;
  memcpy(rev.REdigest, digest, sizeof rev.REdigest);
  rev.REsize = size;
}
