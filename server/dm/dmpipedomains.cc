/*
 * Runs one file query per label or client as a nested loop: an outer pipe yields domain rows, and
 * for each one the inner chain is aimed anew and read until it is dry. The started flag keeps the
 * place between calls: while it is set, Fetch continues with the current domain's rows. The inner
 * chain is a map scan under a map check, and both are given the same mapping. Labels share the
 * caller's mapping, while each client gets one joined from its own view.
 */
#include "server/dm/dmpipedomains.h"

#include "server/dm/dmfilemapper.h"

#include "server/db/dbpipefilter.h"
#include "server/db/dbpipejoin.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbpipesort.h"
#include "server/db/dbquery.h"
#include "server/db/dbtables.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "support/error.h"
#include "support/tunable.h"

namespace {

// Domain type codes of labels and clients.
constexpr unsigned char kLabel = 'l';
constexpr unsigned char kClient = 'c';

DbPipe* DomainsOfType(DbQuery* q, const DmrDomain& key) {
  return new DbPipeRestrict(new DbPipeDb(q, kDmtTabDomain), CRec(&key), "DOtype");
}

}  // namespace

// --- DmPipeAllLabels ---

DmPipeAllLabels::DmPipeAllLabels(DbQuery* q, DmContext* d, MapTable* m)
    : DbPipeThru(new DbPipeMapScan(
          new DbPipeProbe(q->Tables()->Info(kDmtTabDomain)->schema, new DbPipeDb(q, kDmtTabLabel),
                          "DOname/LAname"),
          "LAfile", nullptr, LHS)),
      dm(d),
      domains(nullptr),
      scan(nullptr),
      check(nullptr),
      started(0),
      fileMap(m) {
  keyRow.DOtype = kLabel;
  domains = DomainsOfType(q, keyRow);
  q->GetDb(kDmtTabView, 1);
  scan = static_cast<DbPipeMapScan*>(input);
  check = new DbPipeMapCheck(scan, "LAfile", nullptr, LHS);
  // The base class fetches from and deletes input, so it has to point at the top of the chain.
  input = check;
}

DmPipeAllLabels::~DmPipeAllLabels() { delete domains; }

int DmPipeAllLabels::Fetch(char* r, Error* e) {
  for (;;) {
    if (started) {
      if (input->Fetch(r, e)) {
        ++rows;
        return 1;
      }
      // A dry chain ends just this label; an error above information level ends the whole fetch.
      if (e->GetSeverity() > E_INFO) return 0;
      started = 0;
    }
    if (!domains->Fetch(Rec(&current), e)) return 0;
    check->Probe(CRec(&current));
    scan->SetMap(fileMap);
    check->SetMap(fileMap);
    started = 1;
  }
}

int DmPipeAllLabels::PreFill(Error* e) {
  // Two separate calls, not one && expression, so that both sides are filled even when the first
  // does not return 1.
  int outer = domains->PreFill(e);
  int inner = input->PreFill(e);
  return outer == 1 && inner == 1;
}

// --- DmPipeAllClients ---

DmPipeAllLabels::DmPipeAllLabels(DbQuery* q, DmFileMapper* fm, MapTable* m)
    : DmPipeAllLabels(q, fm->Context(), m) {}

DmPipeAllClients::DmPipeAllClients(DbQuery* q, DmFileMapper* fm, int table, MapTable* m,
                                   int lockedOnly)
    : DmPipeAllClients(q, fm->Context(), table, m, lockedOnly) {}

DmPipeAllClients::DmPipeAllClients(DbQuery* q, DmContext* d, int table, MapTable* m,
                                   int lockedOnly)
    : DbPipeThru(new DbPipeMapScan(new DbPipeDb(q, table),
                                   table == kDmtTabWorking ? "WOcfile" : "HAcfile", nullptr, RHS)),
      dm(d),
      domains(nullptr),
      scan(nullptr),
      check(nullptr),
      started(0),
      joined(nullptr),
      fileMap(m) {
  const char* clientFile = table == kDmtTabWorking ? "WOcfile" : "HAcfile";
  scan = static_cast<DbPipeMapScan*>(input);
  check = new DbPipeMapCheck(scan, clientFile, nullptr, RHS);
  input = check;
  // fileMap is joined again for each client, so its left side is prepared once here.
  fileMap->JoinOptimizer(LHS);
  // Fetch asks for views while the query is already running, so their table is requested in
  // advance.
  q->GetDb(dm->ViewTable(), 1);

  keyRow.DOtype = kClient;
  domains = new DbPipeQuickDb(DomainsOfType(q, keyRow), "DOname",
                              qxtunable.Get(TUN_DM_QUICK_CLIENTS));
  if (table != kDmtTabWorking) return;
  // Over opened files, only the clients that hold locks on mapped files.
  DbPipe* locks = new DbPipeMapScan(new DbPipeDb(q, kDmtTabLocks), "LOdfile", fileMap, LHS);
  locks = new DbPipeMapCheck(locks, "LOdfile", fileMap, LHS);
  lockKey.LOislocked = 1;
  if (lockedOnly) locks = new DbPipeRestrict(locks, CRec(&lockKey), "LOislocked");
  locks = new DbPipeProject(locks, "LOclient", nullptr, "LOclient");
  // Sorting lets the uniq see equal names side by side: locks of clients a, b, a give a, b, and
  // each client is visited once. The join then turns the names into domain rows, which is what
  // Fetch reads into current.
  locks = new DbPipeSort(locks, "LOclient");
  locks = new DbPipeUniq(locks, "LOclient");
  domains = new DbPipeJoin(locks, domains, "LOclient/DOname", DbPipeJoin::Subst);
}

DmPipeAllClients::~DmPipeAllClients() {
  delete domains;
  delete joined;
}

int DmPipeAllClients::Fetch(char* r, Error* e) {
  for (;;) {
    if (started) {
      if (input->Fetch(r, e)) {
        ++rows;
        return 1;
      }
      if (e->GetSeverity() > E_INFO) return 0;
      started = 0;
    }
    if (!domains->Fetch(Rec(&current), e)) return 0;
    MapTable* view = dm->GetView(current.DOname, e);
    if (!view) return 0;
    delete joined;
    // Both left sides hold depot paths, so the result is the client's view narrowed to the files
    // asked for. It stays allocated until the next client replaces it, because scan and check read
    // through it.
    joined = view->Join(LHS, fileMap, LHS);
    delete view;
    scan->SetMap(joined);
    check->SetMap(joined);
    started = 1;
  }
}

int DmPipeAllClients::PreFill(Error* e) {
  int outer = domains->PreFill(e);
  int inner = input->PreFill(e);
  return outer == 1 && inner == 1;
}
