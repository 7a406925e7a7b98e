// DepotMgr: the manager of depot specs. A depot is a domain row of type
// 'd' (owner, dates, description) and its db.depot row (type, address or
// suffix, archive map); a spec depot also keeps its SpecMap lines as view
// rows. The manager shows the three as one form, writes back what changed,
// and deletes only depots that hold no revisions, locks or archive files.
// DepotSpecData holds the rows of one form. One manager per command;
// borrows the data-manager object; one thread.

#ifndef QX_SERVER_DM_DMSPECDEPOTMGR_H
#define QX_SERVER_DM_DMSPECDEPOTMGR_H

#include "server/db/dbarray.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmspecmgr.h"
#include "support/specdata.h"
#include "support/strbuf.h"

class DbQuery;

class DepotSpecData : public SpecData {
 public:
  DepotSpecData(const DbRecord* viewLayout);

  int Get(SpecElem* sd, int x, char** wv, char** cmt) override;
  void Set(SpecElem* sd, int x, char** wv, Error* e) override;

  DmrDomain domain;
  DmrDepot depot;
  DbArray specMap;  // DmrView rows: flag and path on both sides
  int isNew;

 private:
  StrBuf word;
};

class DepotMgr : public DmSpecMgr {
 public:
  // force: -f, a depot's type may change.
  DepotMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, int force, Error* e);

  SpecData* NewData(int force, int showAll, Error* e) override;
  void Load(const StrPtr& name, SpecData* data, Error* e) override;
  void Validate(SpecData* data, Error* e) override;
  int Save(SpecData* data, Error* e) override;
  // Its view, its depot row and its form go together or not at all.
  void WholeSaveTables(std::vector<int>* tables) override;
  int Exists(const StrPtr& name, Error* e) override;
  int Delete(const StrPtr& name, int force, Error* e) override;

  // Whether a regular file (or anything but a directory) lies anywhere
  // below dir; a missing directory holds none. Links are not followed.
  static int HoldsFiles(const StrPtr& dir);
  // The archive directory of a depot map holds files; a map not ending
  // in "/..." counts as holding them.
  static int ArchivesPresent(const StrPtr& map);

 private:
  // Revisions, shelved or spec revisions, or locks under the depot; q
  // holds them locked.
  int HasRows(DbQuery& q, const StrPtr& depot, Error* e);

  int force;
};

#endif
