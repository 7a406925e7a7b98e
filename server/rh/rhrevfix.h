// The steps the revision-repair commands (duplicate, retype, snap) share:
// a revision's digest and size taken again from its keyword-expanded
// content. One thread.

#ifndef QX_SERVER_RH_RHREVFIX_H
#define QX_SERVER_RH_RHREVFIX_H

class Error;
class Rh;
struct DmrRev;

// The digest and size of rev's content as delivered, keywords expanded,
// into rev; rev is left as it was on failure.
void RhExpandedDigest(Rh* rh, DmrRev& rev, Error* e);

#endif
