// Name-check rules for domain names (clients, labels, branches, depots,
// streams, typemaps) and the path that names every file of every depot.
// Constants only; the domain and depot operations are DmContext methods.

#ifndef QX_SERVER_DM_DMDOMAINS_H
#define QX_SERVER_DM_DMDOMAINS_H

#include "server/dm/dmtcheck.h"
#include "support/strbuf.h"

// Looking up an existing domain: '/', an initial '-' and numbers pass.
constexpr int kDmtDomainLookupName = kDmtNameBlanksToUnderscore | kDmtNameAllowSlash |
                                     kDmtNameNoPathChecks | kDmtNameAllowDashAndNumber;
// A new client, depot or typemap.
constexpr int kDmtDomainNewName =
    kDmtNameBlanksToUnderscore | kDmtNameNoPathChecks | kDmtNameNoDoublePercent | kDmtNameNoComma;
// A new branch, label or stream: as above, with '/' allowed.
constexpr int kDmtDomainNewPathName = kDmtDomainNewName | kDmtNameAllowSlash;

// "//...".
const StrPtr& DmtAllFilesPath();

#endif
