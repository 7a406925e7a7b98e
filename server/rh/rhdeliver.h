// What a revision's archive looks like to a client: the keyword wrapping
// of file delivery. The wrapper owns what it is given. One thread.

#ifndef QX_SERVER_RH_RHDELIVER_H
#define QX_SERVER_RH_RHDELIVER_H

class DmContext;
class Lbr;
class StrDict;
struct DmrRev;

// How an archive is opened for a client.
enum {
  kRhArchiveAsStored = 0,
  // Expanded keywords contracted to $Name$, as content arrives or compares.
  kRhArchiveContracted = 1,
  // Keywords expanded with the revision's values.
  kRhArchiveExpanded = 2,
};

// archive wrapped for kind when the revision's type has keywords, else
// archive itself. The expansion takes keywords when given, else the
// revision's own values with "Author" and "tzoffset" of vars (which may be
// null). Takes archive and keywords.
Lbr* RhKeywordArchive(Lbr* archive, const DmrRev& rev, int kind, DmContext* dm, StrDict* vars,
                      StrDict* keywords);

#endif
