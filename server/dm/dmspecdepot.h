// DmSpecDepotScan: finds, for one spec type, the names of the specs whose
// spec depot file has no revision yet, so that the spec depot update can
// archive them; then hands the names out one by one and forms their spec
// depot paths. Created and destroyed by the administration command; owns
// its names; the data-manager object, keep-alive and spec depot row stay
// the caller's. One thread.

#ifndef QX_SERVER_DM_DMSPECDEPOT_H
#define QX_SERVER_DM_DMSPECDEPOT_H

#include "server/dm/dmrows.h"
#include "support/strbuf.h"

class DbKeepAlive;
class DbPipe;
class DbPipeProbe;
class DmContext;
class Error;
class StrArray;

// The spec depot file of a spec: "//" depot "/" kind, then "/" key (its
// leading slashes dropped) unless that leaves nothing, then the depot's
// suffix.
void DmSpecDepotPath(const DmrDepot& depot, const StrPtr& kind, const StrPtr& key, StrBuf& out);

class DmSpecDepotScan {
 public:
  DmSpecDepotScan();
  ~DmSpecDepotScan();
  DmSpecDepotScan(const DmSpecDepotScan&) = delete;
  DmSpecDepotScan& operator=(const DmSpecDepotScan&) = delete;

  // Collects the names of the type (table and letter of the spec type
  // list) under one lock set. specDepot must outlive the scanner.
  void Start(DmContext* dm, DbKeepAlive* keepAlive, int table, char type,
             const DmrDepot* specDepot, Error* e);
  // The collections Start runs, under its lock set: one spec per row,
  // one spec for the whole table, and the job spec.
  void ScanNames(Error* e);
  void ScanSingle(Error* e);
  void ScanJobspec(Error* e);

  // The next name collected, or null after the last.
  const StrPtr* NextName();
  int Count() const;
  // "//" depot, the kind of spec, "/" key unless empty, the depot suffix.
  void SpecPath(StrBuf& out, const StrPtr& key) const;
  // The info message "path - created".
  void ReportCreated(const StrPtr& key, Error* e) const;

 private:
  // Whether db.revsx holds a revision of the key's spec depot file.
  bool Archived(const StrPtr& key, Error* e);
  void Add(const StrPtr& name);

  DbPipe* source;
  DbPipeProbe* probe;
  StrArray* names;
  int next;
  int table;
  char type;
  const DmrDepot* specDepot;
  DmrDomain domainProbe;
};

#endif
