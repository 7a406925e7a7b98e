// DmSpecDepotScan: the names of one spec type's specs that have no
// revision in the spec depot yet, collected by the spec-depot update and
// handed out one at a time, with the spec depot file name of each. The
// scanner owns its pipes and its names; the spec depot row stays the
// caller's. One thread.

#ifndef QX_SERVER_DM_DMSPECDEPOTSCAN_H
#define QX_SERVER_DM_DMSPECDEPOTSCAN_H

#include "support/strbuf.h"

class DbPipe;
class Error;
class StrArray;
struct DmrDepot;

class DmSpecDepotScan {
 public:
  DmSpecDepotScan() = default;
  ~DmSpecDepotScan();
  DmSpecDepotScan(const DmSpecDepotScan&) = delete;
  DmSpecDepotScan& operator=(const DmSpecDepotScan&) = delete;

  // The next collected name; null after the last.
  const StrPtr* NextName();
  // The spec depot file of a spec of this scanner's type; an empty key
  // (after any leading "/") names the type's single spec.
  void SpecPath(StrBuf& out, const StrPtr& key) const;
  // Sets the info message that the key's spec depot file was created.
  void ReportCreated(const StrPtr& key, Error* e) const;

  DbPipe* source = nullptr;
  DbPipe* probe = nullptr;
  StrArray* names = nullptr;
  int next = 0;
  int table = 0;
  char type = 0;
  const DmrDepot* specDepot = nullptr;
};

#endif
