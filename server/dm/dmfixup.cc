#include "server/dm/dmfixup.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbjournal.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbpipejoin.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbpipesort.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/db/dbvtype.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "support/charsetvalid.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/errorlog.h"
#include "support/maptable.h"
#include "support/msgdm.h"

namespace {

// Texts of the maintenance fix-ups; only these operations give them.
const ErrorId kUsage18362 = {ErrorCode(E_FAILED, 0, GenericUsage, 0, 0),
                             "Usage: qxd -xf 18362 \"runcommand %%args%%\""};
const ErrorId kUsage12904 = {ErrorCode(E_FAILED, 0, GenericUsage, 0, 0), "Usage: qxd -xf 12904"};
const ErrorId kUsage4164 = {ErrorCode(E_FAILED, 0, GenericUsage, 0, 0), "Usage: qxd -xf 4164"};
const ErrorId kUsage3104 = {ErrorCode(E_FAILED, 0, GenericUsage, 0, 0),
                            "Usage: qxd -xf 3104 startChange"};
const ErrorId kNoTargetRev = {ErrorCode(E_WARN, 2, GenericNone, 0, 0),
                              "No target rev for %toFile%%toRev%"};
const ErrorId kNoSourceRev = {ErrorCode(E_WARN, 2, GenericNone, 0, 0),
                              "No source rev for %fromFile%%fromRev%"};
const ErrorId kInconsistent = {ErrorCode(E_FAILED, 2, GenericNone, 0, 0),
                               "%table%/%table2% inconsistencies found."};

// Depot types whose files the revision table does not hold.
constexpr int kDepotRemote = 1;
constexpr int kDepotSpec = 2;

// The header type that starts a journal, and the mark of one written by
// the cross-table check.
constexpr int kHeaderJournalStart = 2;
constexpr int kHeaderFromCheck = 3;

// The reverse of each integration how code ("merge from" and "merge
// into" and so on).
int ReverseHow(int how) {
  static const int kReverse[] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 12, 13, 10, 11, 15, 14, 17, 16, 19, 18};
  return how >= 0 && how < 20 ? kReverse[how] : how;
}

bool IsIntoHow(int how) { return how == 1 || how == 3 || how == 5 || how == 7 || how == 9; }

void Log(Error* e) {
  AssertLog.Report(e);
  e->Clear();
}

}  // namespace

void DmFixAuthTriggers(DbTables* t, int argc, const char* const* argv, Error* e) {
  if (argc != 2) {
    e->Set(kUsage18362);
    return;
  }
  for (int type : {kTriggerAuthCheck, kTriggerAuthCheckSso, kTriggerServiceCheck}) {
    DbQuery q(t);
    DbTable* triggers = q.GetDb(kDmtTabTrigger, 2);
    if (!q.LockAll(e)) return;
    DmrTrigger probe;
    probe.TRdfile = "auth";
    probe.TRtrigger = type;
    probe.TRmapflag = 0;
    DbPipeRestrict rows(new DbPipeDb(&q, kDmtTabTrigger), CRec(&probe),
                        "TRdfile,TRtrigger,TRmapflag");
    DmrTrigger r;
    if (!rows.Fetch(Rec(&r), e)) {
      if (e->Test()) return;
      continue;
    }
    r.TRaction = argv[1];
    triggers->Put(CRec(&r), e);
    if (e->Test()) return;
    qxdebug.printf("External authentication trigger replaced successfully.\n");
  }
}

void DmFixClientSlashes(DbTables* t, int argc, const char* const*, Error* e) {
  if (argc != 1) {
    e->Set(kUsage12904);
    return;
  }
  DbQuery q(t);
  DbTable* domain = q.GetDb(kDmtTabDomain, 2);
  DbTable* have = q.GetDb(kDmtTabHave, 2);
  DbTable* view = q.GetDb(kDmtTabView, 2);
  DbTable* working = q.GetDb(kDmtTabWorking, 2);
  DbTable* changex = q.GetDb(kDmtTabChangex, 2);
  if (!q.LockAll(e)) return;

  std::vector<DmrDomain> clients;
  {
    DbPipeDb rows(&q, kDmtTabDomain);
    DmrDomain d;
    while (rows.Fetch(Rec(&d), e))
      if (d.DOtype == 'c' && std::strchr(d.DOname.Text(), '/')) clients.push_back(d);
    if (e->Test()) return;
  }

  for (DmrDomain& client : clients) {
    StrBuf oldName(client.DOname), newName(client.DOname);
    for (char* c = newName.Text(); *c; ++c)
      if (*c == '/') *c = '_';
    StrBuf oldRoot, newRoot;
    DmtMakeDepotWildPath(oldRoot, oldName);
    DmtMakeDepotWildPath(newRoot, newName);
    MapTable move;
    move.Insert(oldRoot, newRoot, MapFlagMap);
    qxdebug.printf("Replacing %s with %s\n", oldName.Text(), newName.Text());

    if (!domain->Del(CRec(&client), e) && e->Test()) return;
    client.DOname = newName;
    domain->Put(CRec(&client), e);
    if (e->Test()) return;

    // Rows are collected before they are moved: each move deletes and
    // writes rows of the table being read.
    std::vector<DmrView> views;
    {
      DmrView probe;
      probe.VIname = oldName;
      DbPipeProbe rows(q.Tables()->Info(kDmtTabView)->schema, new DbPipeDb(&q, kDmtTabView),
                       "VIname", CRec(&probe));
      DmrView v;
      while (rows.Fetch(Rec(&v), e)) views.push_back(v);
      if (e->Test()) return;
    }
    for (DmrView& v : views) {
      view->Del(CRec(&v), e);
      if (e->Test()) return;
      StrBuf moved;
      if (move.Translate(LHS, v.VIvfile, moved)) v.VIvfile = moved;
      v.VIname = newName;
      view->Put(CRec(&v), e);
      if (e->Test()) return;
    }

    std::vector<DmrHave> haves;
    {
      DbPipeMapScan rows(new DbPipeDb(&q, kDmtTabHave), "HAcfile", &move, LHS);
      DmrHave h;
      while (rows.Fetch(Rec(&h), e)) haves.push_back(h);
      if (e->Test()) return;
    }
    for (DmrHave& h : haves) {
      have->Del(CRec(&h), e);
      if (e->Test()) return;
      StrBuf moved;
      if (move.Translate(LHS, h.HAcfile, moved)) h.HAcfile = moved;
      have->Put(CRec(&h), e);
      if (e->Test()) return;
    }

    std::vector<DmrWorking> opened;
    {
      DbPipeMapScan rows(new DbPipeDb(&q, kDmtTabWorking), "WOcfile", &move, LHS);
      DmrWorking w;
      while (rows.Fetch(Rec(&w), e)) opened.push_back(w);
      if (e->Test()) return;
    }
    for (DmrWorking& w : opened) {
      working->Del(CRec(&w), e);
      if (e->Test()) return;
      StrBuf moved;
      if (move.Translate(LHS, w.WOcfile, moved)) w.WOcfile = moved;
      w.WOclient = newName;
      working->Put(CRec(&w), e);
      if (e->Test()) return;
    }

    DbPipeDb rows(&q, kDmtTabChangex);
    DmrChange c;
    while (rows.Fetch(Rec(&c), e)) {
      if (c.CHclient != oldName) continue;
      c.CHclient = newName;
      changex->Put(CRec(&c), e);
      if (e->Test()) return;
    }
    if (e->Test()) return;
  }
}

void DmFixLazyCopies(DbTables* t, int argc, const char* const*, Error* e) {
  if (argc != 1) {
    e->Set(kUsage4164);
    return;
  }
  DbQuery q(t);
  DbTable* rev = q.GetDb(kDmtTabRev, 2);
  q.GetDb(kDmtTabInteged, 1);
  if (!q.LockAll(e)) return;

  DmrInteged probe;
  probe.INchange = 1;
  probe.INhow = DmtHowCopyFrom;
  DbPipeSort copies(
      new DbPipeRestrict(new DbPipeDb(&q, kDmtTabInteged), CRec(&probe), "INchange=g,INhow"),
      "INtfile,INetrev=d");
  int updated = 0, ignored = 0;
  DmrInteged in;
  while (copies.Fetch(Rec(&in), e)) {
    DmrRev target, source;
    target.REdfile = in.INtfile;
    target.RErev = in.INetrev;
    source.REdfile = in.INffile;
    source.RErev = in.INefrev;
    bool haveTarget = rev->Get(Rec(&target), e);
    if (e->Test()) return;
    if (!haveTarget) {
      Error w;
      w.Set(kNoTargetRev) << in.INtfile << DmtFmtRev(&in.INetrev);
      Log(&w);
      continue;
    }
    bool haveSource = rev->Get(Rec(&source), e);
    if (e->Test()) return;
    if (!haveSource) {
      Error w;
      w.Set(kNoSourceRev) << in.INffile << DmtFmtRev(&in.INefrev);
      Log(&w);
      continue;
    }
    if (target.REafile == source.REafile && target.REarev == source.REarev &&
        target.REatype == source.REatype)
      continue;
    if (target.REalazy) {
      target.REalazy = 1;
      target.REafile = source.REafile;
      target.REarev = source.REarev;
      target.REatype = source.REatype;
      rev->Put(CRec(&target), e);
      if (e->Test()) return;
      ++updated;
    } else if (target.REaction >= DmtActBranch && target.REaction <= DmtActImport) {
      ++ignored;
    }
  }
  if (e->Test()) return;
  qxdebug.printf("Updated %d revision records affected by bug 4164.\n", updated);
  qxdebug.printf("Ignored %d pre-2000.1 not-so-lazy copies.\n", ignored);
}

void DmFixReverseIntegs(DbTables* t, int argc, const char* const* argv, Error* e) {
  if (argc != 2) {
    e->Set(kUsage3104);
    return;
  }
  int start = 0;
  DmtScanChange(start, StrRef(argv[1]), e);
  if (e->Test()) return;
  DbQuery q(t);
  DbTable* integed = q.GetDb(kDmtTabInteged, 2);
  if (!q.LockAll(e)) return;

  DmrInteged probe;
  probe.INchange = start;
  auto from = [&](const char* order) {
    return new DbPipeSort(
        new DbPipeRestrict(new DbPipeDb(&q, kDmtTabInteged), CRec(&probe), "INchange=g"), order);
  };
  DbPipeJoin pairs(from("INtfile,INffile,INchange,INefrev"),
                   from("INffile,INtfile,INchange,INetrev"),
                   "INtfile/INffile,INffile/INtfile,INchange", DbPipeJoin::Full);
  // A row and its reverse side by side, as the join combines them.
  struct Pair {
    DmrInteged row;
    DmrInteged reverse;
  };
  pairs.Layout()->CheckSize(sizeof(Pair), "CheckInteg");
  int updated = 0;
  Pair p;
  while (pairs.Fetch(Rec(&p), e)) {
    if (pairs.LastWhich() != 3) continue;
    if (!IsIntoHow(p.reverse.INhow) || p.row.INhow == p.reverse.INhow - 1) continue;
    p.reverse.INhow = static_cast<unsigned char>(ReverseHow(p.row.INhow));
    integed->Put(CRec(&p.reverse), e);
    if (e->Test()) return;
    ++updated;
  }
  if (e->Test()) return;
  qxdebug.printf("Updated %d integration records affected by bug 3104.\n", updated);
}

void DmFixLockRows(DbTables* t, int, const char* const*, Error* e) {
  DbQuery q(t);
  DbTable* locks = q.GetDb(kDmtTabLocks, 2);
  q.GetDb(kDmtTabWorking, 1);
  if (!q.LockAll(e)) return;

  DbPipeJoin rows(new DbPipeSort(new DbPipeDb(&q, kDmtTabWorking), "WOdfile,WOclient"),
                  new DbPipeDb(&q, kDmtTabLocks), "WOdfile/LOdfile,WOclient/LOclient",
                  DbPipeJoin::Full);
  struct Pair {
    DmrWorking opened;
    DmrLocks lock;
  };
  rows.Layout()->CheckSize(sizeof(Pair), "CheckLocks");
  DbArray missing(q.Tables()->Info(kDmtTabLocks)->schema);
  int extra = 0;
  Pair p;
  while (rows.Fetch(Rec(&p), e)) {
    if (rows.LastWhich() == 1) {
      DmrLocks l;
      l.SetFromWorking(p.opened);
      missing.Add(CRec(&l));
    } else if (rows.LastWhich() == 2) {
      locks->Del(CRec(&p.lock), e);
      if (e->Test()) return;
      ++extra;
    }
  }
  if (e->Test()) return;
  for (int i = 0; i < missing.Count(); ++i) {
    locks->Put(missing.Get(i), e);
    if (e->Test()) return;
  }
  qxdebug.printf("Deleted %d extra and synthesized %d missing lock records.\n", extra,
                 missing.Count());
}

void DmFixTinyDump(int argc, const char* const* argv, Error* e) {
  DbTableInfo info[2] = {*DbTinyTable(), {nullptr, nullptr, nullptr, 0, 0, 0, 0}};
  DbTables tiny(info);
  DbQuery q(&tiny);
  if (argc < 2) {
    DbJournalFile out(StrRef("-"), FileText);
    out.Open(OpenWrite, e);
    if (e->Test()) return;
    if (q.LockAllTables(1, e)) tiny.Checkpoint(&out, 0, e);
    out.Flush(e);
    Error ce;
    out.Close(e->Test() ? &ce : e);
    return;
  }
  DbJournalFile in(StrRef(argv[1]), FileText);
  in.Open(OpenRead, e);
  if (e->Test()) return;
  if (q.LockAllTables(2, e)) {
    std::printf("Recovering from %s...\n", argv[1]);
    std::fflush(stdout);
    tiny.Replay(&in, 0, 5000, nullptr, e);
  }
  Error ce;
  in.Close(&ce);
}

namespace {

// One row of the cross-table check. Row actions get raw records of the
// layout of the table they are named for.
struct CheckRow;

struct CheckRun {
  DbTables* tables;
  const DmDepotTypeOf* depotType;
  DbJournal* journal;  // null: the repairs are counted, not written
};

typedef bool (*SkipFn)(const CheckRun& run, const char* row);
typedef bool (*OwnedFn)(const char* row);
// table: the table the repair is for; pass 1 or 2.
typedef bool (*RepairFn)(const CheckRun& run, int table, const char* row, int pass, Error* e);

struct CheckRow {
  const char* a;
  const char* keyAB;
  const char* b;
  const char* keyBA;
  const char* reduceA;
  SkipFn skip;
  OwnedFn owned;
  RepairFn missing;
  RepairFn extra;
};

void Write(const CheckRun& run, int op, int table, const char* row, Error* e) {
  if (!run.journal) return;
  DbTableInfo* info = run.tables->Info(table);
  run.journal->PutRecord(info->name, info->schema, op, row, e);
}

bool InRemoteOrSpecDepot(const CheckRun& run, const StrPtr& file) {
  int type = (*run.depotType)(file);
  return type == kDepotRemote || type == kDepotSpec;
}

bool HaveSkip(const CheckRun& run, const char* row) {
  return InRemoteOrSpecDepot(run, reinterpret_cast<const DmrHave*>(row)->HAdfile);
}
bool SourceSkip(const CheckRun& run, const char* row) {
  return InRemoteOrSpecDepot(run, reinterpret_cast<const DmrInteged*>(row)->INffile);
}
bool TargetSkip(const CheckRun& run, const char* row) {
  return InRemoteOrSpecDepot(run, reinterpret_cast<const DmrInteged*>(row)->INtfile);
}

bool Submitted(const char* row) { return reinterpret_cast<const DmrChange*>(row)->CHstatus & 1; }
bool HeadDeleted(const char* row) {
  return DmtIsDeleting(reinterpret_cast<const DmrRev*>(row)->REaction);
}
bool HeadLive(const char* row) { return !HeadDeleted(row); }

bool WriteDescription(const CheckRun& run, int, const char* row, int pass, Error* e) {
  if (pass != 1) return false;
  const DmrChange* c = reinterpret_cast<const DmrChange*>(row);
  DmrDesc d;
  d.DEkey = c->CHkey;
  d.DEdesc = c->CHdesc;
  Write(run, DbJnlPv, kDmtTabDesc, CRec(&d), e);
  return true;
}

bool WriteChangeIndex(const CheckRun& run, int, const char* row, int pass, Error* e) {
  if (pass != 1) return false;
  DmrRevCx x;
  x.SetFromFileRev(DmtFileRevOf(*reinterpret_cast<const DmrRev*>(row)));
  if (!x.RXchange) return false;
  Write(run, DbJnlPv, kDmtTabRevcx, CRec(&x), e);
  return true;
}

bool WriteLockRow(const CheckRun& run, int, const char* row, int pass, Error* e) {
  if (pass != 1) return false;
  DmrLocks l;
  l.SetFromWorking(*reinterpret_cast<const DmrWorking*>(row));
  Write(run, DbJnlPv, kDmtTabLocks, CRec(&l), e);
  return true;
}

bool WriteRow(const CheckRun& run, int table, const char* row, int pass, Error* e) {
  if (pass != 1) return false;
  Write(run, DbJnlPv, table, row, e);
  return true;
}

bool Delete(const CheckRun& run, int table, const char* row, int, Error* e) {
  Write(run, DbJnlDv, table, row, e);
  return true;
}

bool DeleteSecondPass(const CheckRun& run, int table, const char* row, int pass, Error* e) {
  return pass == 2 && Delete(run, table, row, pass, e);
}

bool DeleteOpened(const CheckRun& run, int table, const char* row, int pass, Error* e) {
  if (pass != 1) return false;
  const DmrWorking* w = reinterpret_cast<const DmrWorking*>(row);
  switch (w->WOaction) {
    case DmtActAdd:
    case DmtActBranch:
    case DmtActImport:
    case DmtActMoveAdd: return false;
  }
  if (!w->WOhrev) return false;
  return Delete(run, table, row, pass, e);
}

const CheckRow kCheckRows[] = {
    {"db.change", "CHkey/DEkey", "db.desc", nullptr, nullptr, nullptr, nullptr, WriteDescription,
     DeleteSecondPass},
    {"db.fix", "FXjob/JOjob", "db.job", nullptr, nullptr, nullptr, nullptr, nullptr, Delete},
    {"db.have", "HAdfile/REdfile,HArev/RErev", "db.rev", nullptr, nullptr, HaveSkip, nullptr,
     nullptr, Delete},
    {"db.integed", "INffile/REdfile,INefrev/RErev", "db.rev", nullptr, nullptr, SourceSkip,
     nullptr, nullptr, Delete},
    {"db.integed", "INtfile/REdfile,INetrev/RErev", "db.rev", nullptr, nullptr, TargetSkip,
     nullptr, nullptr, Delete},
    {"db.resolve", "RStfile/WOcfile", "db.working", nullptr, nullptr, nullptr, nullptr, nullptr,
     Delete},
    {"db.working", "WOcfile/HAcfile,WOhrev/HArev", "db.have", nullptr, nullptr, nullptr, nullptr,
     nullptr, DeleteOpened},
    {"db.working", "WOdfile/REdfile,WOhrev/RErev", "db.rev", nullptr, nullptr, nullptr, nullptr,
     nullptr, DeleteOpened},
    {"db.rev", "REchange/RXchange,REdfile/RXdfile", "db.revcx", "RXdfile/REdfile,RXrev/RErev",
     nullptr, nullptr, nullptr, WriteChangeIndex, DeleteSecondPass},
    {"db.working", "WOdfile/LOdfile,WOclient/LOclient", "db.locks", nullptr, nullptr, nullptr,
     nullptr, WriteLockRow, DeleteSecondPass},
    {"db.change", "CHchange,CHstatus", "db.changex", "CHchange,CHstatus", nullptr, nullptr,
     Submitted, WriteRow, DeleteSecondPass},
    {"db.rev", "REdfile/REdfile,RErev/RErev", "db.revhx", "REdfile/REdfile", "REdfile", nullptr,
     HeadDeleted, WriteRow, DeleteSecondPass},
    {"db.rev", "REdfile/REdfile,RErev/RErev", "db.revdx", "REdfile/REdfile", "REdfile", nullptr,
     HeadLive, WriteRow, DeleteSecondPass},
};

DbPipe* Reduced(DbQuery* q, int table, const char* reduce) {
  DbPipe* p = new DbPipeDb(q, table);
  return reduce ? new DbPipeUniq(p, reduce) : p;
}

// One pass: rows of `own` probed in `other`. Returns the repairs written.
int RunPass(const CheckRun& run, DbQuery* q, const CheckRow& c, int pass, int a, int b, Error* e) {
  int own = pass == 1 ? a : b;
  int other = pass == 1 ? b : a;
  DbSchema* ownLayout = run.tables->Info(own)->schema;
  DbSchema* otherLayout = run.tables->Info(other)->schema;
  DbPipe* source = pass == 1 ? Reduced(q, a, c.reduceA) : new DbPipeDb(q, b);
  DbPipe* target = pass == 1 ? new DbPipeDb(q, b) : Reduced(q, a, c.reduceA);
  DbPipeProbe probe(ownLayout, target, pass == 1 ? c.keyAB : c.keyBA);
  char* r = ownLayout->New();
  char* p = otherLayout->New();
  ownLayout->Reset(r);
  otherLayout->Reset(p);
  int repairs = 0;
  while (source->Fetch(r, e)) {
    bool o = false;
    if (pass == 1) {
      if (c.skip && c.skip(run, r)) continue;
      o = c.owned && c.owned(r);
    }
    probe.Probe(r);
    bool partner = probe.Fetch(p, e);
    if (e->Test()) break;
    bool wrote = false;
    if (!partner) {
      if (!o) {
        wrote = c.missing && c.missing(run, other, r, pass, e);
        if (!wrote && !e->Test()) wrote = c.extra(run, own, r, pass, e);
      }
    } else if (pass == 1 && o) {
      wrote = c.extra(run, b, p, pass, e);
    } else if (pass == 2 && c.owned && c.owned(p)) {
      wrote = c.extra(run, b, r, pass, e);
    }
    if (e->Test()) break;
    repairs += wrote;
  }
  ownLayout->Free(r);
  otherLayout->Free(p);
  delete source;
  return repairs;
}

int RunCheckRow(const CheckRun& run, const CheckRow& c, Error* e) {
  if (run.journal) qxdebug.printf("Check %s/%s...\n", c.a, c.b);
  int a = run.tables->Find(c.a, e);
  int b = e->Test() ? 0 : run.tables->Find(c.b, e);
  if (e->Test()) return 0;
  DbQuery q(run.tables);
  q.GetDb(a, 1);
  q.GetDb(b, 1);
  if (!q.LockAll(e)) return 0;
  int repairs = RunPass(run, &q, c, 1, a, b, e);
  if (!e->Test() && c.keyBA) repairs += RunPass(run, &q, c, 2, a, b, e);
  Error fe;
  if (run.journal) run.journal->Flush(e->Test() ? &fe : e);
  if (repairs && !e->Test()) e->Set(kInconsistent) << c.a << c.b;
  return repairs;
}

}  // namespace

int DmCheckTables(DbTables* t, const DmDepotTypeOf& depotType, const DmCheckHeader* header,
                  int argc, const char* const* argv, Error* e) {
  DbJournalFile journal(StrRef(kDmFixJournal), FileText);
  journal.OpenPrivate(e);
  if (e->Test()) return 0;
  if (header) {
    DbJournalHeader h;
    h.type = kHeaderJournalStart;
    h.i1 = header->flags;
    h.i2 = kHeaderFromCheck;
    h.s1 = header->root;
    h.s2 = kDmFixJournal;
    journal.PutHeader(&h, e);
    if (e->Test()) return 0;
  }
  CheckRun run{t, &depotType, &journal};
  int repairs = 0;
  for (const CheckRow& c : kCheckRows) {
    if (argc >= 1 && std::strcmp(c.a, argv[0])) continue;
    if (argc >= 2 && std::strcmp(c.b, argv[1])) continue;
    Error rowError;
    repairs += RunCheckRow(run, c, &rowError);
    if (rowError.Test()) Log(&rowError);
  }
  journal.Flush(e);
  // The repairs are made: their record is kept even after a failed write.
  Error ce;
  journal.ClosePrivate(&ce);
  if (ce.Test() && !e->Test()) *e = ce;
  return repairs;
}

int DmCountRevIndexFaults(DbTables* t, const DmDepotTypeOf& depotType, Error* e) {
  CheckRun run{t, &depotType, nullptr};
  int faults = 0;
  for (const CheckRow& c : kCheckRows) {
    if (std::strcmp(c.a, "db.rev") || !c.keyBA) continue;
    const int a = t->Find(c.a, e);
    const int b = e->Test() ? 0 : t->Find(c.b, e);
    if (e->Test()) return faults;
    DbQuery q(t);
    q.GetDb(a, 1);
    q.GetDb(b, 1);
    if (!q.LockAll(e)) return faults;
    // The index's rows probed in db.rev: what the index holds and the
    // table lost. (db.rev rows an index misses are mended by -xx.)
    faults += RunPass(run, &q, c, 2, a, b, e);
    if (e->Test()) return faults;
  }
  return faults;
}

int DmCheckUtf8(DbTables* t, Error* e) {
  int badTables = 0;
  CharSetUTF8Valid valid;
  for (int i = 0; i < t->Count(); ++i) {
    DbQuery q(t);
    DbTable* table = q.GetDb(i, 1);
    if (!q.LockAll(e)) return badTables;
    DbSchema* layout = table->Schema();
    char* row = layout->New();
    layout->Reset(row);
    int badRows = 0;
    DbCursor rows(table);
    while (rows.Scan(row, e)) {
      for (int f = 0; f < layout->Count(); ++f) {
        const DbField& field = layout->GetField(f);
        StrBuf* s = field.type->GetStr(row + field.offset);
        if (!s) continue;
        valid.Reset();
        if (valid.Valid(s->Text(), s->Length()) != 1) {
          ++badRows;
          break;
        }
      }
    }
    layout->Free(row);
    if (e->Test()) return badTables;
    if (badRows) {
      qxdebug.printf("Table %s has %d rows with invalid UTF8.\n", table->Name(), badRows);
      ++badTables;
    }
  }
  if (badTables) e->Set(MsgDm::Unicode) << badTables;
  return badTables;
}
